/*
 * Builds a throwaway installation under a temporary directory for the web-service tests: a program
 * folder with web pages and one file beside them, a data folder holding a copy of the template
 * database, one unit with two categories, six records, their attachment files, a full-text index
 * and three users. build() must run once before anything else: it sets the database and the logger
 * that the static helpers exec() and logLines() rely on. It also fills columns1 and columns2,
 * which addRecord needs to turn column names into ids. Each step that fails makes build() return
 * false, and the test case then stops at its first check.
 */
#include "porticofixture.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/busyscompany.h"
#include "business/busysuser.h"
#include "journal/filelogger.h"
#include "sqlaide/dbhelper.h"
#include "tallystore/dbuser.h"
#include "testsupport/categorylookup.h"
#include "textfind/fullsearchtext.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTextStream>

// Fixed ids, so that tests can name the unit and the categories in requests and in SQL without
// looking them up first.
const QString PorticoFixture::unitId = QStringLiteral("11111111-0000-0000-0000-000000000001");
const QString PorticoFixture::categoryId = QStringLiteral("22222222-0000-0000-0000-000000000001");
const QString PorticoFixture::otherCategoryId = QStringLiteral("22222222-0000-0000-0000-000000000002");
const QString PorticoFixture::categoryName = QStringLiteral("文书档案");
const QString PorticoFixture::password = QStringLiteral("Pass@2026");
const QString PorticoFixture::adminPassword = QStringLiteral("Fixture@2026");

namespace {

// Template and category-row pairs passed to BuSysArchivesCategory::add: the box pair is used for
// the granted category and the volume pair for the other one.
const QString boxTemplate = QStringLiteral("00000001-0001-0000-0000-000000000000");
const QString boxCategory = QStringLiteral("00000002-0001-0000-0000-000000000000");
const QString volumeTemplate = QStringLiteral("00000001-0002-0000-0000-000000000000");
const QString volumeCategory = QStringLiteral("00000002-0002-0000-0000-000000000000");

// Creates the parent folders first, so nested names such as "sub/x.pdf" work. It returns false
// when the file cannot be opened or when fewer bytes were written than given.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Adds a user with the shared fixture password and then grants privileges through two parallel
// lists: one (unit, category) pair for each category, followed by the menu-privilege key paired
// with the menu string. With no categories only the menu row is written, so the user gets menus
// but no data. The first non-empty error message makes it return false.
bool addUser(Business* admin, const QString& loginName, const QString& name, const QString& menus,
             const QStringList& categories)
{
    BuSysUser users(admin->session());
    BuSysUserData user;
    user.loginName = loginName;
    user.pwd = PorticoFixture::password;
    user.name = name;
    if (!users.add(user).isEmpty())
        return false;
    QStringList units;
    QStringList ids;
    for (const QString& category : categories) {
        units.append(PorticoFixture::unitId);
        ids.append(category);
    }
    units.append(DbUser::menuPrivilegeKey());
    ids.append(menus);
    return users.setPrivilege(user.sysId, units, ids).isEmpty();
}

} // namespace

// Returns whatever DBHelper::update returns. The tests compare it with 1 after changing a single
// user row, so it reads as the count of changed rows.
int PorticoFixture::exec(const QString& sql)
{
    DBHelper db;
    return db.update(sql);
}

// Reads every file matching "*.log*" in the logger's folder in name order and splits them into
// non-empty lines. A file that cannot be opened is skipped and adds nothing.
QStringList PorticoFixture::logLines()
{
    QStringList lines;
    const QDir dir(FileLogger::logDirectory());
    for (const QString& name : dir.entryList({QStringLiteral("*.log*")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

// Saves one record through the business layer. The display names in values become column ids
// through columns1 or columns2, so this only works after build() has filled those maps; an unknown
// name maps to an empty id. The stored names come back in place of the given ones, and a dummy
// file "file <name>" is written for each, which is the body the download tests expect.
bool PorticoFixture::addRecord(Business* admin, int level, const QMap<QString, QString>& values,
                               const QStringList& files, int zone, Record& out)
{
    // getLevelData takes a non-const QString reference, hence the const_cast on the static id.
    BuVeskArchiveCategoryLevelData* levelData = admin->getLevelData(const_cast<QString&>(categoryId), level);
    if (!levelData)
        return false;
    const QMap<QString, QString>& ids = level == 1 ? columns1 : columns2;
    QStringList columnIds;
    QStringList texts;
    // QMap iterates in key order, so the columns are passed sorted by name rather than in the
    // order they were written in the initializer.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        columnIds.append(ids.value(it.key()));
        texts.append(it.value());
    }
    BuArchiveCategoryLevel op(admin->session(), levelData);
    VeskArchiveLevelRecordData record;
    QStringList names = files;
    // saveArchives may replace the names in the list, which is why a copy is passed. zone is
    // passed through unchanged: 0 for ordinary records, and the value build() gives for the
    // "collected" record.
    const QString error = op.saveArchives(columnIds, texts, record, names, zone);
    if (!error.isEmpty()) {
        qWarning() << "fixture record:" << error;
        return false;
    }
    out.id = record.sysId;
    out.files = names;
    for (const QString& name : qAsConst(names)) {
        if (!writeFile(categoryFolder() + name, "file " + name.toUtf8()))
            return false;
    }
    return true;
}

bool PorticoFixture::build()
{
    // QTemporaryDir can fail to create its folder; nothing can be built without it.
    if (!m_root.isValid())
        return false;
    // The web root with its pages, and a file beside it that must never be served.
    if (!writeFile(programDir() + QStringLiteral("web/index.html"), "<html><body>vesk index</body></html>")
        || !writeFile(programDir() + QStringLiteral("web/css/site.css"), "body{}")
        || !writeFile(programDir() + QStringLiteral("secret.txt"), "secret"))
        return false;
    // Folders the data directory is expected to have before the database is opened.
    QDir().mkpath(dataDir() + QStringLiteral("db"));
    QDir().mkpath(dataDir() + QStringLiteral("temp"));
    QDir().mkpath(categoryFolder());
    // Static so that a second call to build() in the same process reuses the first logger instead
    // of creating another one. It is never deleted.
    static FileLogger* logger = nullptr;
    if (!logger)
        logger = new FileLogger(dataDir() + QStringLiteral("log/")); // lives for the whole run

    // The template database comes from the folder named by VESK_PROGRAM_DIR. QFile::copy fails
    // when the source is missing or the target already exists.
    const QString templateDb = qEnvironmentVariable("VESK_PROGRAM_DIR") + QStringLiteral("/adb");
    QString dbFile = dataDir() + QStringLiteral("db/adb.db");
    if (!QFile::copy(templateDb, dbFile))
        return false;
    // Makes the copy writable by its owner whatever permissions the template file carried over.
    QFile::setPermissions(dbFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The data path is set before setDatabase, so the business layer resolves its folders under
    // the temporary tree.
    Business::m_dataPath = dataDir();
    if (!Business::setDatabase(dbFile, QString(), QString()).isEmpty())
        return false;
    Business::dbUpgrade();
    // A clear password is accepted once and then stored hashed.
    exec(QStringLiteral("update [sys_user] set [pwd]='%1' where [sys_id]='%2'")
             .arg(adminPassword, DbUser::adminSysId()));

    QString adminName = QStringLiteral("admin");
    QString adminPwd = adminPassword;
    Business* admin = nullptr;
    // login takes the name and password by non-const reference and leaves admin null on failure.
    // From the next line the unique_ptr owns it, so every early return below frees it.
    Business::login(&admin, adminName, adminPwd, QString());
    if (!admin)
        return false;
    std::unique_ptr<Business> owner(admin);
    admin->init();

    BuSysCompanyData unit;
    unit.sysId = unitId;
    unit.name = QStringLiteral("测试单位");
    unit.code = QStringLiteral("Z001");
    // The unit gets two departments with names and codes. The getarchives tests later filter by
    // the code "CWK" and the name "办公室".
    if (!BuSysCompany(admin->session()).add(unit, {"办公室", "财务科"}, {"BGS", "CWK"}).isEmpty())
        return false;
    // Refreshes so the new unit is known before categories are added under it.
    admin->refresh();
    BuSysArchivesCategory categories(admin->session(), unitId);
    BuSysArchiveCategoryData category;
    category.sysId = categoryId;
    category.name = categoryName;
    category.templateId = boxTemplate;
    // Each category copies the rows of its template. The tests rely on the box template giving two
    // levels with the names 盒 and the file level.
    if (!categories.add(category, CategoryLookup::templateRows(admin->archiveData, boxTemplate), boxCategory).isEmpty())
        return false;
    BuSysArchiveCategoryData other;
    other.sysId = otherCategoryId;
    other.name = QStringLiteral("另一门类");
    other.templateId = volumeTemplate;
    if (!categories.add(other, CategoryLookup::templateRows(admin->archiveData, volumeTemplate), volumeCategory)
             .isEmpty())
        return false;
    // The box level gets no searchable column at all.
    exec(QStringLiteral("update [sys_archives_column] set [isSearch]=0 where [archiveid]='%1' and [level]=1")
             .arg(categoryId));
    // Refreshes again after the direct SQL change, so that the cached level data see isSearch=0 on
    // level 1.
    admin->refresh();

    // Collects the column ids of both levels by column name. addRecord and every test that builds
    // request arguments read them from columns1 and columns2.
    for (int level = 1; level <= 2; ++level) {
        BuVeskArchiveCategoryLevelData* data = admin->getLevelData(const_cast<QString&>(categoryId), level);
        if (!data)
            return false;
        for (const BuSysArchiveColumnData& column : qAsConst(data->columns))
            (level == 1 ? columns1 : columns2).insert(column.name, column.sysId);
    }

    // The columns shared by all file-level records. Only the title, department and retention term
    // vary, which are the values the filter and sort tests check.
    auto fileRecord = [](const QString& title, const QString& org, const QString& term) {
        return QMap<QString, QString>{{"全宗号", "Z001"},  {"年度", "2024"}, {"保管期限", term},
                                      {"机构(问题)", org}, {"题名", title},  {"责任者", "档案室"},
                                      {"日期", "20240105"}};
    };
    // A note with every character JSON must escape.
    auto withNote = [](QMap<QString, QString> values) {
        // Quote, backslash, newline, tab, a control character and a slash, so that getarchives
        // must escape each of them when it writes JSON.
        values.insert(QStringLiteral("备注"), QStringLiteral("引号\"反斜杠\\换行\n制表\t控制\x01/结束"));
        return values;
    };
    // The order matters only for the ids kept. r1 gets two files, r3 one, and r2 none. "collected"
    // is saved in another zone. "deleted" is saved normally and then removed below. "box" is on
    // level 1 with the box number "1".
    if (!addRecord(admin, 2, fileRecord("关于档案工作的通知", "办公室", "永久"), {"a.pdf", "b.PNG"}, 0, r1)
        || !addRecord(admin, 2, withNote(fileRecord("财务报表汇总", "财务科", "30年")), {}, 0, r2)
        || !addRecord(admin, 2, fileRecord("人事任免决定", "人事科", "10年"), {"c.txt"}, 0, r3)
        || !addRecord(admin, 2, fileRecord("收集中的通知", "办公室", "永久"), {}, 1000000000, collected)
        || !addRecord(admin, 2, fileRecord("已删除的通知", "办公室", "永久"), {}, 0, deleted)
        || !addRecord(admin, 1, {{"全宗号", "Z001"}, {"年度", "2024"}, {"盒号", "1"}}, {}, 0, box))
        return false;
    // The record is removed after it was saved, so it exists in the table as a removed row.
    // getarchive is then expected to report that no record exists.
    BuArchiveCategoryLevel level2(admin->session(), admin->getLevelData(const_cast<QString&>(categoryId), 2));
    if (!level2.remove(deleted.id).isEmpty())
        return false;

    // The full-text index of r1, under the names the desktop's indexing writes.
    r1Text = QStringLiteral("本文件是一份测试用的全文内容，其中提到了档案工作的要求。") + QString(60, QLatin1Char('x'))
             + QStringLiteral("末尾再次出现通知两字");
    // Writes the index directly under the field names the desktop uses. The second document
    // belongs to otherCategoryId with a made-up AID, so a search over both categories can show
    // that ungranted categories are left out.
    FullSearchText index(programDir(), dataDir());
    const QStringList fields = {"CATID", "AID", "DH", "ND", "BGQX", "JQWT", "ZTM", "ZRZ", "RQ", "TEXT"};
    if (!index.beginIndexWrite()
        || !index.indexWrite(fields, {categoryId, r1.id, "Z001-2024-Y-0001", "2024", "永久", "办公室",
                                      "关于档案工作的通知", "档案室", "20240105", r1Text})
        || !index.indexWrite(fields, {otherCategoryId, "33333333-0000-0000-0000-000000000001", "", "2024", "", "",
                                      "他类", "", "", QStringLiteral("另一门类里的档案工作")})
        || !index.endIndexWrite(true))
        return false;
    // Marks r1 as indexed. The tests expect fj 5 for r1, described as "two files, indexed",
    // against 2 for r3 with one file.
    if (!level2.updateFullSearchIndex({r1.id}, true).isEmpty())
        return false;

    // zhang gets the menus dazl, dajs and dajsfull plus the granted category. li gets only dasj
    // plus the category. wang gets daly and no category at all. The && stops at the first user
    // that cannot be added.
    return addUser(admin, QStringLiteral("zhang"), QStringLiteral("张三"), QStringLiteral("dazl|dajs|dajsfull|"),
                   {categoryId})
           && addUser(admin, QStringLiteral("li"), QString(), QStringLiteral("dasj|"), {categoryId})
           && addUser(admin, QStringLiteral("wang"), QStringLiteral("王五"), QStringLiteral("daly|"), {});
}
