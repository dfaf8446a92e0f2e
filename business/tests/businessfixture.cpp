/*
 * Builds the test databases that the business tests run against. open() makes a fresh database
 * file in the fixture's temporary folder, upgrades it and inserts the administrator row.
 * addTestCategory() then writes a unit, a three-row template and its column types by SQL, and
 * creates the test category through the category service. It then fills in the configuration of
 * the category's two levels and saves it. openWithTestCategory() chains these with a cheap
 * password hash and the administrator's login. The static helpers find the category and its levels
 * by name in a Business's loaded data, and read this month's log file so a test can compare the
 * entries written after a mark.
 */
#include "businessfixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QPasswordDigestor>

#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/busysarchivestemplate.h"
#include "journal/filelogger.h"
#include "tallystore/dbuser.h"
#include "testsupport/categorylookup.h"

namespace Fx {
// Fixed ids that makeColumn gives to the test columns, so a test can name a column directly
// instead of looking it up.
const QString unitId = QStringLiteral("11111111-0000-0000-0000-000000000001");
const QString templateId = QStringLiteral("00000001-0009-0000-0000-000000000000");
const QString categoryName = QStringLiteral("文书档案");
const QString qzh = QStringLiteral("C0000000-0000-0002-0001-000000000000");
const QString nd = QStringLiteral("C0000000-0000-0002-0002-000000000000");
const QString bgqx = QStringLiteral("C0000000-0000-0002-0003-000000000000");
const QString jgwt = QStringLiteral("C0000000-0000-0002-0004-000000000000");
const QString jh = QStringLiteral("C0000000-0000-0002-0005-000000000000");
const QString dh = QStringLiteral("C0000000-0000-0002-0006-000000000000");
const QString tm = QStringLiteral("C0000000-0000-0002-0007-000000000000");
const QString bz = QStringLiteral("C0000000-0000-0002-0008-000000000000");
const QString ajQzh = QStringLiteral("C0000000-0000-0001-0001-000000000000");
const QString ajNd = QStringLiteral("C0000000-0000-0001-0002-000000000000");
const QString ajTm = QStringLiteral("C0000000-0000-0001-0003-000000000000");
} // namespace Fx

const QString BusinessFixture::adminPassword = QStringLiteral("Test@2026");

namespace {

// The id of a column-type row of the test template, built from a four-character role. The type
// inserts in addTestCategory and makeColumn both call it, so each column's columnTemplateId
// matches an inserted type row. For example, role 0002 gives 00000001-0009-0001-0002-000000000000.
QString typeId(const QString& role)
{
    return QStringLiteral("00000001-0009-0001-%1-000000000000").arg(role);
}

// A column of the test category at the given level with a maximum size of 100. It sets no physical
// column name, so the category save assigns one.
BuSysArchiveColumnData makeColumn(const QString& categoryId, int level, const QString& id, const QString& name,
                                  const QString& role, bool required = false)
{
    BuSysArchiveColumnData c(level);
    c.sysId = id;
    c.archiveId = categoryId;
    c.name = name;
    c.columnTemplateId = typeId(role);
    c.maxSize = 100;
    c.isNotNull = required;
    return c;
}

// One entry of a category-wide option list. list is the list's name, which the level-2 bindings
// refer to through comboxId.
BuSysComboxData option(const QString& categoryId, const QString& list, const QString& name, const QString& code)
{
    BuSysComboxData e;
    e.archiveId = categoryId;
    e.comboxId = list;
    e.name = name;
    e.code = code;
    return e;
}

// The administrator's password hashed with a few iterations: the stored form
// names its count, so a login that verifies it costs next to nothing, where the
// program's own count makes every login of a test take a noticeable time
// under the sanitizers. Made once per process.
QString quickAdminHash()
{
    // Function-static initialisation runs the lambda once. The salt is fixed, so the stored text
    // is the same in every run: scheme, count, base64 salt and base64 key, separated by '$'.
    static const QString stored = []() {
        const QByteArray salt("business-fixture");
        const int iterations = 10;
        const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, BusinessFixture::adminPassword.toUtf8(), salt, iterations, 32);
        return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
            .arg(QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                 QString::fromLatin1(key.toBase64()));
    }();
    return stored;
}

} // namespace

// Fails at once when the temporary folder could not be made. The logger and its folder are
// function statics, so every fixture of one run logs into the same directory, which outlives each
// fixture's own database folder.
bool BusinessFixture::open()
{
    if (!dir.isValid())
        return false;
    static FileLogger* logger = nullptr;
    static QTemporaryDir logDir;
    if (!logger)
        logger = new FileLogger(logDir.path() + QStringLiteral("/log/")); // lives for the whole run
    QDir().mkpath(dir.path() + QStringLiteral("/files"));
    // Business's data path is global, so every open points it at this fixture's folder, ending in
    // '/', where the files subfolder was just made.
    Business::m_dataPath = dataPath();
    QString file = databaseFile();
    // setDatabase takes the file name by non-const reference, hence the local copy. A non-empty
    // result is an error text.
    if (!Business::setDatabase(file, QString(), QString()).isEmpty())
        return false;
    Business::dbUpgrade();
    // The password is written as given. open succeeds only when exactly one row was inserted, so a
    // failed upgrade also shows up here.
    return exec(QStringLiteral("insert into [sys_user]([sys_id],[loginName],[pwd],[name],[createtime],[expiretime])"
                               " values('%1','admin','%2','管理员','2000-01-01','9999-12-31')")
                    .arg(DbUser::adminSysId(), adminPassword))
           == 1;
}

// Business::login takes its strings by non-const reference and writes the new object through the
// pointer. The pointer stays null when the login fails, so init runs only on success. The caller
// owns the result.
Business* BusinessFixture::login(const QString& loginName, const QString& password)
{
    QString name = loginName;
    QString pwd = password;
    Business* business = nullptr;
    Business::login(&business, name, pwd, QString());
    if (business)
        business->init();
    return business;
}

bool BusinessFixture::addTestCategory(Business* business)
{
    // The unit, template and column-type rows go in by plain SQL first, and refresh reloads the
    // business data before the services use it.
    exec(QStringLiteral("insert into [sys_company]([sys_id],[name],[code]) values('%1','测试单位','Z001')")
             .arg(Fx::unitId));
    exec(QStringLiteral("insert into [sys_archives_template]([sys_id],[name],[level],[colcount]) values"
                        "('%1','测试模板',0,10),('%1','案卷',1,10),('%1','卷内',2,12)")
             .arg(Fx::templateId));
    // One type per role that makeColumn uses. Only role 0002 is typed int.
    const QStringList roles = {"0001", "0002", "0003", "0004", "0042", "0010", "0020", "0027"};
    for (const QString& role : roles) {
        exec(QStringLiteral(
                 "insert into [sys_archives_column_type]([sys_id],[tid],[name],[type]) values('%1','%2','%3','%4')")
                 .arg(typeId(role), Fx::templateId, role, role == QLatin1String("0002") ? "int" : "string"));
    }
    business->refresh();

    BuSysArchivesTemplate templates(business->session());
    templates.refresh();
    QList<BuSysArchiveTemplateData> levels;
    // The template's rows by level. add creates the category's levels from them.
    templates.getTemplateLevels(Fx::templateId, levels);
    BuSysArchivesCategory categories(business->session(), Fx::unitId);
    BuSysArchiveCategoryData category;
    category.name = Fx::categoryName;
    category.templateId = Fx::templateId;
    if (!categories.add(category, levels, QString()).isEmpty())
        return false;
    // A category without configuration has no columns yet, but its levels come from the template.
    business->refresh();
    // The new category's id is found by name in the refreshed data. Each of the three lookups must
    // succeed before any configuration is written.
    const QString id = categoryId(business);
    BuVeskArchiveCategoryLevelData* top = level(business, 1);
    BuVeskArchiveCategoryLevelData* bottom = level(business, 2);
    if (id.isEmpty() || !top || !bottom)
        return false;

    // Option lists belong to the category, not to a level, so they are set through top->category.
    // One entry deliberately has an empty code.
    top->category->comboxes = {option(id, "保管期限", "永久", "Y"), option(id, "保管期限", "30年", "D30"),
                               option(id, "保管期限", "10年", ""), option(id, "机构", "办公室", "BGS"),
                               option(id, "机构", "财务科", "CWK")};
    top->columns = {makeColumn(id, 1, Fx::ajQzh, "全宗号", "0001"), makeColumn(id, 1, Fx::ajNd, "年度", "0002"),
                    makeColumn(id, 1, Fx::ajTm, "案卷题名", "0020")};
    // A link from the level-1 column ajQzh to the level-2 column qzh.
    BuSysArchiveLinkData link;
    link.archiveId = id;
    link.level = 1;
    link.columnId = Fx::ajQzh;
    link.nextColumnId = Fx::qzh;
    top->links = {link};
    // Eight level-2 columns, of which only tm is required. The final check expects exactly this
    // count after reloading.
    bottom->columns = {makeColumn(id, 2, Fx::qzh, "全宗号", "0001"),    makeColumn(id, 2, Fx::nd, "年度", "0002"),
                       makeColumn(id, 2, Fx::bgqx, "保管期限", "0003"), makeColumn(id, 2, Fx::jgwt, "机构", "0004"),
                       makeColumn(id, 2, Fx::jh, "件号", "0042"),       makeColumn(id, 2, Fx::dh, "档号", "0010"),
                       makeColumn(id, 2, Fx::tm, "题名", "0020", true), makeColumn(id, 2, Fx::bz, "备注", "0027")};
    // dataType follows the inserted types: int only for role 0002, which is nd here.
    for (BuSysArchiveColumnData& c : bottom->columns)
        c.dataType = c.columnTemplateId == typeId("0002") ? "int" : "string";
    auto binding = [&](const QString& column, const QString& list) {
        BuSysArchiveComboxData b;
        b.archiveId = id;
        b.level = 2;
        b.columnId = column;
        b.comboxId = list;
        return b;
    };
    bottom->archiveComboxes = {binding(Fx::bgqx, "保管期限"), binding(Fx::jgwt, "机构")};
    // Three numbering rules for jh, one for each condition column: qzh, nd and bgqx.
    for (const QString& condition : {Fx::qzh, Fx::nd, Fx::bgqx}) {
        BuSysArchiveIncreasementData rule;
        rule.archiveId = id;
        rule.level = 2;
        rule.columnId = Fx::jh;
        rule.conditionColumnId = condition;
        bottom->increasements.append(rule);
    }
    // jh is zero-filled to four characters, so a stored 5 becomes 0005, as tst_boxing expects.
    BuSysArchiveFillZeroData fill;
    fill.archiveId = id;
    fill.level = 2;
    fill.columnId = Fx::jh;
    fill.length = 4;
    bottom->fillZeros = {fill};
    auto part = [&](const QString& text, bool isColumn) {
        BuSysArchiveCombineData p;
        p.archiveId = id;
        p.level = 2;
        p.columnId = Fx::dh;
        p.conditionString = text;
        p.isColumnId = isColumn;
        return p;
    };
    // dh is joined from qzh, nd, bgqx and jh with "-" between them. For example, Z001, 2021, Y and
    // 0001 give Z001-2021-Y-0001, with bgqx holding the option's code.
    bottom->combines = {part(Fx::qzh, true),  part("-", false), part(Fx::nd, true), part("-", false),
                        part(Fx::bgqx, true), part("-", false), part(Fx::jh, true)};
    // Attachment names of level 2 are taken from the dh column.
    BuSysArchiveAttachmentData name;
    name.archiveId = id;
    name.level = 2;
    name.conditionString = Fx::dh;
    name.isColumnId = true;
    bottom->attachments = {name};

    // The top level is saved first. Because || short-circuits, level 2 is not saved when level 1
    // fails.
    if (!categories.save(top, true).isEmpty() || !categories.save(bottom, false).isEmpty())
        return false;
    business->refresh();
    // Success means the reloaded level 2 has all eight columns.
    return level(business, 2) && level(business, 2)->columns.size() == 8;
}

Business* BusinessFixture::openWithTestCategory()
{
    if (!open()) {
        qWarning("the test database did not open");
        return nullptr;
    }
    // Replaces the password written by open with the cheap hash before the login. Exactly one row
    // must change.
    if (exec(QStringLiteral("update [sys_user] set [pwd]='%1' where [sys_id]='%2'")
                 .arg(quickAdminHash(), DbUser::adminSysId()))
        != 1) {
        qWarning("the administrator's password was not stored");
        return nullptr;
    }
    Business* business = login();
    if (!business) {
        qWarning("the administrator's login failed");
        return nullptr;
    }
    if (!addTestCategory(business)) {
        qWarning("the test category was not added");
        // Deleted here so that only a fully prepared business is handed to the caller.
        delete business;
        return nullptr;
    }
    return business;
}

QString BusinessFixture::table(BuVeskArchiveCategoryLevelData* level, const QString& suffix)
{
    return level->category->category.tableName + suffix;
}

// Looks the category up by Fx::categoryName and returns an empty id when none is loaded, for
// example after the category has been removed.
QString BusinessFixture::categoryId(Business* business)
{
    BuVeskArchiveCategoryData* category = CategoryLookup::categoryNamed(business->archiveData, Fx::categoryName);
    return category ? category->category.sysId : QString();
}

BuVeskArchiveCategoryLevelData* BusinessFixture::level(Business* business, int number)
{
    QString id = categoryId(business);
    return business->getLevelData(id, number);
}

QStringList BusinessFixture::logLines()
{
    // The file name is the current year and month in yyyyMM form, followed by .log, inside
    // FileLogger's directory.
    QFile file(QDir(FileLogger::logDirectory())
                   .filePath(QDate::currentDate().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".log")));
    // A missing log file gives an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The empty piece after the final newline is dropped, so the count equals the number of lines
    // written and can serve as a mark.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// mark is a logLines().size() taken before an operation. A mark at or beyond the current count
// gives an empty list.
QList<QStringList> BusinessFixture::logEntriesSince(int mark)
{
    QList<QStringList> out;
    const QStringList lines = logLines();
    for (int i = mark; i < lines.size(); ++i)
        out.append(lines.at(i).split(QLatin1Char('\t')).mid(1));
    return out;
}
