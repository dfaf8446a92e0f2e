// The template database read through the store, as the program reads it.

#include "datamodel/busysarchivecolumndata.h"
#include "datamodel/busysarchivereportdata.h"
#include "datamodel/busysarchivetemplatedata.h"
#include "datamodel/busyscomboxdata.h"
#include "sqlaide/dbhelper.h"
#include "tallystore/dbsysarchivescategory.h"
#include "tallystore/dbsysarchivescolumn.h"
#include "tallystore/dbsysarchivesreport.h"
#include "tallystore/dbsysarchivestemplate.h"
#include "tallystore/dbsyscombox.h"
#include "tallystore/dbuser.h"
#include "tallystore/tallystore.h"

#include "adminpasswordsetting.h"

#include <QtTest>

#include <QTemporaryDir>

#include <memory>

// Reads the shipped template database through the store classes while logged in as administrator.
// m_admin is created once in initTestCase and passed to every store object, so each slot depends
// on that login.
class TestAdbStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void administratorLogsIn();
    void wrongPasswordIsRefused();
    void templatesAndCategories();
    void rolesOfTheStandardCategories();
    void personnelCatalogueColumns();

private:
    QTemporaryDir m_dir;
    // The logged-in administrator, shared by all slots.
    std::unique_ptr<DbUser> m_admin;
};

void TestAdbStore::initTestCase()
{
    const QString source = qEnvironmentVariable("VESK_PROGRAM_DIR") + QStringLiteral("/adb");
    QString file = m_dir.filePath(QStringLiteral("adb.db"));
    QVERIFY(QFile::copy(source, file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // The copy is opened through DbUser; an empty string means success.
    QCOMPARE(DbUser::setDatabase(file, QString(), QString()), QString());
    // The schema is upgraded before login, so the store reads the upgraded schema.
    DBHelper().upgrade();
    // login returns a DbUser that the caller owns, or null when the name or password is wrong.
    m_admin.reset(Tallystore::login(QStringLiteral("admin"), QStringLiteral(VESK_ADMIN_PASSWORD_SETTING)));
    QVERIFY(m_admin);
}

void TestAdbStore::cleanupTestCase()
{
    // The user is released before the thread's connection is removed.
    m_admin.reset();
    DBHelper::removeDatabase(DBHelper::threadConnectionName());
}

void TestAdbStore::administratorLogsIn()
{
    QCOMPARE(m_admin->sysId, QStringLiteral("00000000-0000-0000-0000-000000000001"));
    QCOMPARE(m_admin->sysId, DbUser::adminSysId());
    QCOMPARE(m_admin->name, QStringLiteral("管理员"));
    // The menu list is pipe-terminated; codes such as xtsz and logg are still granted by
    // checkPrivilege, though absent from it.
    QCOMPARE(m_admin->getMenus(), QStringLiteral("dasj|dazl|daly|dajs|dajsfull|"));
    QVERIFY(m_admin->checkPrivilege(QStringLiteral("xtsz|"), QStringLiteral("menu")));
    QVERIFY(m_admin->checkPrivilege(QStringLiteral("logg|"), QStringLiteral("menu")));
}

void TestAdbStore::wrongPasswordIsRefused()
{
    // A wrong password and an unknown name both give null.
    std::unique_ptr<DbUser> refused(Tallystore::login(QStringLiteral("admin"), QStringLiteral("Admin@1234")));
    QVERIFY(!refused);
    std::unique_ptr<DbUser> nobody(
        Tallystore::login(QStringLiteral("nobody"), QStringLiteral(VESK_ADMIN_PASSWORD_SETTING)));
    QVERIFY(!nobody);
}

void TestAdbStore::templatesAndCategories()
{
    QList<BuSysArchiveTemplateData> templates;
    DbSysArchivesTemplate(m_admin.get()).getList(&templates);
    // Nine template rows in all; the first is level 0 of the box template, and the last has
    // splitWin set.
    QCOMPARE(templates.size(), 9);
    QCOMPARE(templates.first().sysId, QStringLiteral("00000001-0001-0000-0000-000000000000"));
    QCOMPARE(templates.first().level, 0);
    QVERIFY(templates.last().splitWin);

    QList<BuSysArchiveCategoryData> categories;
    QCOMPARE(DbSysArchivesCategory(m_admin.get())
                 .getList(QStringLiteral("00000000-0000-0000-0000-000000000000"), &categories),
             QString());
    QCOMPARE(categories.size(), 3);
    for (const BuSysArchiveCategoryData& c : categories)
        QCOMPARE(c.tableName, c.sysId);
}

void TestAdbStore::rolesOfTheStandardCategories()
{
    QList<BuSysArchiveCategoryData> categories;
    DbSysArchivesCategory(m_admin.get()).getList(QStringLiteral("00000000-0000-0000-0000-000000000000"), &categories);
    for (const BuSysArchiveCategoryData& c : categories) {
        for (int level = 1; level <= 2; ++level) {
            QList<BuSysArchiveColumnData> columns;
            DbSysArchivesColumn(m_admin.get()).getList(c.sysId, level, &columns);
            // Each bool adds as 0 or 1, so each counter counts the matching columns.
            int dh = 0, ztm = 0, numbered = 0;
            for (const BuSysArchiveColumnData& col : columns) {
                dh += col.isDH();
                ztm += col.isZTM();
                numbered += col.isJH() || col.isHH() || col.isAJH();
            }
            const QString where = c.name + QLatin1Char(' ') + QString::number(level);
            // Every level has one archive number and one title, except the boxes.
            const bool boxes = c.templateId == QLatin1String("00000001-0001-0000-0000-000000000000") && level == 1;
            QVERIFY2(dh == (boxes ? 0 : 1), qPrintable(where));
            QVERIFY2(ztm == (boxes ? 0 : 1), qPrintable(where));
            // At least one column per level is numbered.
            QVERIFY2(numbered >= 1, qPrintable(where));
            QList<BuSysArchiveReportData> reports;
            DbSysArchivesReport(m_admin.get()).getList(c.sysId, level, &reports);
            for (const BuSysArchiveReportData& r : reports) {
                QVERIFY(r.xlsFile.endsWith(QStringLiteral(".xlsx")));
                // A report's item count equals its page column count.
                QCOMPARE(r.items.size(), r.pageCol);
            }
        }
        QList<BuSysComboxData> options;
        DbSysCombox(m_admin.get()).getList(c.sysId, &options);
        // Every standard category has options.
        QVERIFY(!options.isEmpty());
    }
}

void TestAdbStore::personnelCatalogueColumns()
{
    // The personnel catalogue finds its columns on the second level by these type ids.
    QList<BuSysArchiveColumnData> columns;
    DbSysArchivesColumn(m_admin.get()).getList(QStringLiteral("00000002-0005-0000-0000-000000000000"), 2, &columns);
    QStringList types;
    for (const BuSysArchiveColumnData& col : columns)
        types << col.columnTemplateId;
    for (const char* id : {"00000001-0005-0001-1004-000000000000", "00000001-0005-0001-0004-000000000000",
                           "00000001-0005-0001-0025-000000000000", "00000001-0005-0001-0020-000000000000"})
        QVERIFY2(types.contains(QLatin1String(id)), id);

    QList<BuSysComboxData> options;
    DbSysCombox(m_admin.get()).getList(QStringLiteral("00000002-0005-0000-0000-000000000000"), &options);
    // The personnel category has ten options.
    QCOMPARE(options.size(), 10);
    // Each option name is the class mark, a space and the class title.
    for (const BuSysComboxData& o : options)
        QCOMPARE(o.name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 2);
}

QTEST_GUILESS_MAIN(TestAdbStore)
#include "tst_adbstore.moc"
