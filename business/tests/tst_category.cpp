/*
 * Tests BuPath's path helpers and BuSysArchivesCategory against the fixture's database. It covers
 * adding categories with and without copying another's configuration, name checks, two
 * simultaneous adds of one name, rollback of a failed add or save, and saving every section of a
 * level. It also covers physical column assignment and its limit, the messages of refused saves,
 * and removal. Each test starts from openWithTestCategory in init, and results are read back by
 * SQL from the system tables and sqlite_master. The concurrency test starts a second add on its
 * own thread and connection from a StatementTrap, at a chosen statement of this add.
 */
#include <QSemaphore>
#include <QtTest>

#include <thread>

#include "business/buarchivecategorylevel.h"
#include "business/bupath.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "businessfixture.h"
#include "sqlaide/dbhelper.h"
#include "testsupport/categorylookup.h"
#include "testsupport/statementtrap.h"

// Creating categories from templates and saving the configuration of a level.
class TestCategory : public QObject
{
    Q_OBJECT

private:
    BusinessFixture* fx = nullptr;
    Business* business = nullptr;
    // The fully configured level 2 of the test category, edited in place and passed to save.
    BuVeskArchiveCategoryLevelData* level2 = nullptr;
    QString categoryId;

    // The fixture template's rows from the loaded data, one for each of levels 0, 1 and 2.
    QList<BuSysArchiveTemplateData> templateLevels()
    {
        return CategoryLookup::templateRows(business->archiveData, Fx::templateId);
    }
    // Rows of the given configuration table for level 2 of the test category.
    int stored(const QString& table)
    {
        return BusinessFixture::count(table, QStringLiteral("[archiveid]='%1' and [level]=2").arg(categoryId));
    }
    // A level-2 column of the same type as bz, with no physical name, so that save assigns one.
    BuSysArchiveColumnData newColumn(const QString& name)
    {
        BuSysArchiveColumnData c(2);
        c.archiveId = categoryId;
        c.name = name;
        c.columnTemplateId = QStringLiteral("00000001-0009-0001-0027-000000000000");
        c.maxSize = 50;
        return c;
    }
    // Level 2 sorted by its file number.
    BuSysArchiveOrderData fileNumberOrder() const
    {
        BuSysArchiveOrderData order;
        order.archiveId = categoryId;
        order.level = 2;
        order.columnId = Fx::dh;
        return order;
    }
    // A type 2 report with 20 rows by 8 columns per page and 3 repeated rows, plus one item at row
    // 4, column b. The column is stored uppercased, and the row is text that saveMessages checks
    // is an integer from 1 to pageRow.
    BuSysArchiveReportData report(const QString& name)
    {
        BuSysArchiveReportData r;
        r.archiveId = categoryId;
        r.level = 2;
        r.name = name;
        r.xlsFile = QStringLiteral("目录.xlsx");
        r.pageRow = 20;
        r.pageCol = 8;
        r.repeatRow = 3;
        r.type = 2;
        BuSysArchiveReportItemData item;
        item.value = Fx::tm;
        item.row = QStringLiteral("4");
        item.col = QStringLiteral("b");
        r.items.append(item);
        return r;
    }

private slots:
    void init()
    {
        fx = new BusinessFixture;
        business = fx->openWithTestCategory();
        QVERIFY(business);
        level2 = BusinessFixture::level(business, 2);
        categoryId = BusinessFixture::categoryId(business);
    }
    void cleanup()
    {
        delete business;
        business = nullptr;
        delete fx;
        fx = nullptr;
    }

    void pathHelper()
    {
        // Backslashes become '/', and ".", ".." and empty segments are dropped rather than
        // resolved. "..", "a", ".", "b", "", "..", "c" therefore leaves a/b/c, with the trailing
        // '/' kept.
        QCOMPARE(BuPath::cleanRelative("..\\a/./b//../c/"), QStringLiteral("a/b/c/"));
        // Names written as the helper writes them come back as they are; the others cleaned.
        const QList<QPair<const char*, const char*>> cleaned{
            {"a/b", "a/b"}, {"a/", "a/"},  {"..a/.b", "..a/.b"}, {"", ""},    {"/", ""},
            {".", ""},      {"a/..", "a"}, {"a/.", "a"},         {"/a", "a"}, {"a\\b", "a/b"}};
        for (const auto& pair : cleaned)
            QCOMPARE(BuPath::cleanRelative(QString::fromUtf8(pair.first)), QString::fromUtf8(pair.second));
        // join drops ".." the same way, so the path cannot climb above "/d/files/".
        QCOMPARE(BuPath::join("/d/files/", "../x"), QStringLiteral("/d/files/x"));
        // Names that the copy writes at one path share one key.
        for (const char* name : {"财务/审计-0001_0001.txt", "\\财务\\审计-0001_0001.txt", "财务//审计-0001_0001.txt",
                                 "财务/./审计-0001_0001.txt", "财务/../审计-0001_0001.txt", "./财务/审计-0001_0001.TXT",
                                 "财务\\审计-0001_0001.Txt"})
            QCOMPARE(BuPath::fileKey(QString::fromUtf8(name)), QStringLiteral("财务/审计-0001_0001.txt"));
        // A leading dot in a name is kept.
        QCOMPARE(BuPath::fileKey(".a_0001.txt"), QStringLiteral(".a_0001.txt"));
        // One letter-case rule, the store's (COLLATE NOCASE): ASCII letters only.
        QCOMPARE(BuPath::fileKey(QStringLiteral("X_0001.TXT")), QStringLiteral("x_0001.txt"));
        // Fullwidth Ｘ and É keep their case; only the ASCII extension is lowercased.
        QCOMPARE(BuPath::fileKey(QStringLiteral("Ｘ_É.TXT")), QStringLiteral("Ｘ_É.txt"));
        // A trailing "/" names a folder: the key keeps it, as join keeps it in the path.
        for (const char* name : {"./财务/审计/", "财务\\审计\\", "财务//审计//"}) {
            const QString text = QString::fromUtf8(name);
            QCOMPARE(BuPath::join("/d/files/", text), QStringLiteral("/d/files/财务/审计/"));
            QCOMPARE(BuPath::fileKey(text), QStringLiteral("财务/审计/"));
        }
        QVERIFY(BuPath::isUnder("/d/files", "a/b"));
        // A sibling folder whose name starts with "files" does not count as under "/d/files".
        QVERIFY(!BuPath::isUnder("/d/files", "../filesx/a"));
        QVERIFY(!BuPath::isFolderName(".git"));
        QVERIFY(BuPath::isFolderName("文书档案"));
    }

    void addWithAndWithoutCopy()
    {
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        BuSysArchiveCategoryData plain;
        // The surrounding blanks are trimmed, giving 照片档案.
        plain.name = QStringLiteral("  照片档案 ");
        plain.templateId = Fx::templateId;
        // A non-UUID id is replaced, so the text never reaches a table name. sys_user still has
        // its one row below.
        plain.sysId = QStringLiteral("x]; drop table [sys_user"); // not a UUID: a new id is made
        QCOMPARE(categories.add(plain, templateLevels(), QString()), QString());
        // The source level sorts by its file number: a sort key for the copy to take over.
        level2->orders = {fileNumberOrder()};
        QCOMPARE(categories.save(level2, false), QString());
        BuSysArchiveCategoryData copied;
        copied.name = QStringLiteral("会计档案");
        copied.templateId = Fx::templateId;
        copied.sysId = QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789");
        // The given id is stored in upper case, as the later checks show.
        QCOMPARE(categories.add(copied, templateLevels(), categoryId), QString());
        // The copy's record tables have the indexes of its copied rules (sort key,
        // organisation column, numbering groups) at once, as the source's have.
        auto indexes = [](const QString& table) {
            QStringList statements = BusinessFixture::column(
                QStringLiteral("select [sql] from sqlite_master where [type]='index' and [tbl_name]='%1'").arg(table));
            statements.replaceInStrings(table, QStringLiteral("T"));
            statements.sort();
            return statements;
        };
        for (const QString& level : {QStringLiteral("_1"), QStringLiteral("_2")}) {
            const QStringList source = indexes(categoryId + level);
            // The source has more than four indexes, so the comparison cannot pass on empty lists.
            QVERIFY(source.size() > 4);
            QCOMPARE(indexes(QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789") + level), source);
        }
        categories.refresh();
        // The test category, the plain one and the copy, with rows.at(1) being the plain one.
        QCOMPARE(categories.rows.size(), 3);
        const BuSysArchiveCategoryData& first = categories.rows.at(1);
        QCOMPARE(first.name, QStringLiteral("照片档案"));
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(first.sysId).hasMatch());
        QCOMPARE(first.tableName, first.sysId);
        QCOMPARE(categories.rows.at(2).sysId, QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789"));
        QCOMPARE(BusinessFixture::count("sys_user"), 1);
        for (const QString& table : {first.tableName + "_1", first.tableName + "_2", first.tableName + "_files"})
            QCOMPARE(BusinessFixture::count(table), 0);
        // Without a copy source: no configuration; with one: the whole configuration.
        QCOMPARE(BusinessFixture::count("sys_archives_column", QStringLiteral("[archiveid]='%1'").arg(first.sysId)), 0);
        // The copy takes all 11 columns of the source, 3 from level 1 and 8 from level 2, and the
        // 5 options of its lists.
        QCOMPARE(BusinessFixture::count("sys_archives_column", "[archiveid]='ABCDEF01-2345-6789-ABCD-EF0123456789'"),
                 11);
        QCOMPARE(BusinessFixture::count("sys_combox", "[archiveid]='ABCDEF01-2345-6789-ABCD-EF0123456789'"), 5);

        // Only the header row: the category row and the attachment-file table, no record table.
        BuSysArchiveCategoryData bare;
        bare.name = QStringLiteral("空门类");
        bare.templateId = Fx::templateId;
        // Only the template's first row, level 0.
        QCOMPARE(categories.add(bare, {templateLevels().first()}, QString()), QString());
        categories.refresh();
        const QString bareTable = categories.rows.last().tableName;
        // Some table named after the category exists, but no level-1 record table.
        QCOMPARE(BusinessFixture::count("sqlite_master", QStringLiteral("[name] like '%1%'").arg(bareTable)) >= 1,
                 true);
        QCOMPARE(BusinessFixture::count("sqlite_master", QStringLiteral("[name]='%1_1'").arg(bareTable)), 0);
    }

    void categoryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << ""
                               << "门类名称未填写";
        QTest::newRow("blanks") << "   "
                                << "门类名称未填写";
        QTest::newRow("slash") << "a/b"
                               << "门类名称不能包含“/”或“\\”，也不能以“.”开头";
        QTest::newRow("backslash") << "a\\b"
                                   << "门类名称不能包含“/”或“\\”，也不能以“.”开头";
        QTest::newRow("dot") << ".hidden"
                             << "门类名称不能包含“/”或“\\”，也不能以“.”开头";
        QTest::newRow("parent") << ".."
                                << "门类名称不能包含“/”或“\\”，也不能以“.”开头";
        // The trimmed name equals the fixture's category.
        QTest::newRow("taken") << " 文书档案 "
                               << "[文书档案]门类名称已存在";
    }
    void categoryNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        // The name is also taken when it is used in another unit.
        BusinessFixture::exec(
            "insert into [sys_company]([sys_id],[name]) values('22222222-0000-0000-0000-000000000002','乙')");
        BuSysArchivesCategory categories(business->session(), "22222222-0000-0000-0000-000000000002");
        BuSysArchiveCategoryData category;
        category.name = name;
        category.templateId = Fx::templateId;
        const int before = BusinessFixture::count("sys_archives_category");
        QCOMPARE(categories.add(category, templateLevels(), QString()), error);
        // A refused add stores no category row.
        QCOMPARE(BusinessFixture::count("sys_archives_category"), before);
    }

    // Two programs add a category of one name at the same moment. The other
    // program's add (a connection of its own, on a thread of its own) starts when
    // this add starts the row's statement; with overlap this add goes on as soon
    // as the other one begins its transaction, else once the other add has
    // ended. One category of the name is stored, the other add is told that the
    // name is taken, and nothing of the refused one remains.
    void concurrentAddsOfOneName_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("overlap");
        QTest::addColumn<bool>("thisWins");
        // BEGIN without overlap: the other add runs to its end first and wins.
        QTest::newRow("other added before this begins") << "BEGIN" << false << false;
        QTest::newRow("other begins while this checks the name")
            << "select [name] from [sys_archives_category]" << true << true;
        QTest::newRow("other begins while this stores the row")
            << "insert into [sys_archives_category]" << true << true;
        QTest::newRow("other begins while this creates the tables") << "CREATE TABLE" << true << true;
        QTest::newRow("other begins while this commits") << "COMMIT" << true << true;
    }
    void concurrentAddsOfOneName()
    {
        QFETCH(QString, statement);
        QFETCH(bool, overlap);
        QFETCH(bool, thisWins);
        const QList<BuSysArchiveTemplateData> levels = templateLevels();
        auto named = [](const QString& id) {
            BuSysArchiveCategoryData category;
            category.sysId = id;
            category.name = QStringLiteral("声像档案");
            category.templateId = Fx::templateId;
            return category;
        };
        const QString thisId = QStringLiteral("ABCDEF01-0000-0000-0000-00000000000A");
        const QString otherId = QStringLiteral("ABCDEF01-0000-0000-0000-00000000000B");
        // Both adds use the same session handle. The other thread's database access goes through
        // its own connection.
        void* session = business->session();
        QString otherResult = QStringLiteral("<not run>");
        QSemaphore otherBegun;
        auto otherAdd = [&]() {
            {
                // The trap on BEGIN releases the semaphore when the other add opens its
                // transaction.
                StatementTrap beginning(QStringLiteral("BEGIN"), [&otherBegun]() { otherBegun.release(); });
                BuSysArchivesCategory categories(session, Fx::unitId);
                otherResult = categories.add(named(otherId), levels, QString());
            }
            // The trap and the service are out of scope by now, so the thread's own connection is
            // no longer in use when it is removed.
            DBHelper::removeDatabase(DBHelper::threadConnectionName());
        };
        std::thread other;
        // Stays true unless the overlapping wait times out.
        bool otherWaited = true;
        BuSysArchivesCategory categories(session, Fx::unitId);
        QString thisResult;
        {
            // When this add reaches the chosen statement, the other thread is started. With
            // overlap this add waits up to 60 seconds for the other's BEGIN; otherwise it waits
            // until the other add has finished.
            StatementTrap trap(statement, [&]() {
                other = std::thread(otherAdd);
                if (overlap)
                    otherWaited = otherBegun.tryAcquire(1, 60000);
                else
                    other.join();
            });
            thisResult = categories.add(named(thisId), levels, QString());
            // Confirms that the chosen statement ran, so the other add really started at that
            // point.
            QVERIFY(trap.fired());
        }
        // In the overlap case the thread is still running and is joined here.
        if (other.joinable())
            other.join();
        QVERIFY(otherWaited);
        const QString taken = QStringLiteral("[声像档案]门类名称已存在");
        QCOMPARE(thisResult, thisWins ? QString() : taken);
        QCOMPARE(otherResult, thisWins ? taken : QString());
        const QString winner = thisWins ? thisId : otherId;
        const QString loser = thisWins ? otherId : thisId;
        QCOMPARE(BusinessFixture::column("select [sys_id] from [sys_archives_category] where [name]='声像档案'"),
                 QStringList{winner});
        auto tables = [](const QString& id) {
            return BusinessFixture::count("sqlite_master", QStringLiteral("[type]='table' and [name] like '%1%'").arg(id));
        };
        // The winner has its two record tables and its attachment-file table. The loser has none.
        QCOMPARE(tables(winner), 3);
        QCOMPARE(tables(loser), 0);
    }

    void addRollsBackOnFailure()
    {
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        BuSysArchiveCategoryData category;
        category.name = QStringLiteral("失败门类");
        category.templateId = Fx::templateId;
        category.sysId = QStringLiteral("ABCDEF01-0000-0000-0000-000000000001");
        // The attachment-file table exists already: creation fails after the record tables.
        BusinessFixture::exec("create table [ABCDEF01-0000-0000-0000-000000000001_files](x)");
        // The message carries the database's own error text after the fixed prefix.
        QCOMPARE(categories.add(category, templateLevels(), QString()),
                 QStringLiteral("创建附件表失败！：table [ABCDEF01-0000-0000-0000-000000000001_files] already exists"));
        QCOMPARE(BusinessFixture::count("sys_archives_category", "[name]='失败门类'"), 0);
        // Neither the category row nor the record table made before the failure remains.
        QCOMPARE(BusinessFixture::count("sqlite_master", "[name]='ABCDEF01-0000-0000-0000-000000000001_1'"), 0);
    }

    void saveStoresEverySection()
    {
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        level2->reports = {report("目录")};
        level2->orders = {fileNumberOrder()};
        // The save writes the new ids back into the report and its item, and uppercases the item's
        // column from b to B.
        QCOMPARE(categories.save(level2, true), QString());
        QCOMPARE(level2->reports.at(0).items.at(0).col, QStringLiteral("B"));
        QVERIFY(!level2->reports.at(0).sysId.isEmpty());
        QVERIFY(!level2->reports.at(0).items.at(0).sysId.isEmpty());
        // The counts match the fixture's configuration: 8 columns, 7 dh parts, 2 bindings, 1 fill
        // rule, 3 numbering rules, 1 attachment name, plus the sort key and report added here.
        QCOMPARE(stored("sys_archives_column"), 8);
        QCOMPARE(stored("sys_archives_combine"), 7);
        QCOMPARE(stored("sys_archives_combox"), 2);
        QCOMPARE(stored("sys_archives_fillzero"), 1);
        QCOMPARE(stored("sys_archives_increasement"), 3);
        QCOMPARE(stored("sys_archives_attachment"), 1);
        QCOMPARE(stored("sys_archives_viewsort"), 1);
        QCOMPARE(stored("sys_archives_report"), 1);
        QCOMPARE(BusinessFixture::count("sys_archives_report_item", QStringLiteral("[col]='B'")), 1);
        QCOMPARE(BusinessFixture::count("sys_combox", QStringLiteral("[archiveid]='%1'").arg(categoryId)), 5);
        // The last level keeps no links; the level above keeps its link.
        BuSysArchiveLinkData link;
        link.archiveId = categoryId;
        link.level = 2;
        link.columnId = Fx::qzh;
        link.nextColumnId = Fx::qzh;
        level2->links = {link};
        QCOMPARE(categories.save(level2, false), QString());
        // The link given to level 2 is not stored, while the category's level-1 link from
        // addTestCategory remains.
        QCOMPARE(stored("sys_archives_link"), 0);
        QCOMPARE(BusinessFixture::count("sys_archives_link", QStringLiteral("[archiveid]='%1'").arg(categoryId)), 1);

        // Rows failing the keep rules are skipped; the orders leave gaps.
        BuSysArchiveCombineData stray = level2->combines.first();
        stray.sysId.clear();
        stray.columnId = QStringLiteral("NOT-A-COLUMN");
        level2->combines.prepend(stray);
        QCOMPARE(categories.save(level2, false), QString());
        QCOMPARE(stored("sys_archives_combine"), 7);
        // Orders follow list positions starting from 1, so skipping the first entry leaves 1
        // unused and the smallest stored order is 2.
        QCOMPARE(BusinessFixture::column(
                     QStringLiteral("select min([order]) from [sys_archives_combine] where [archiveid]='%1'")
                         .arg(categoryId)),
                 QStringList({"2"}));
    }

    void bindingListNamesIgnoreCase()
    {
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        BuSysComboxData entry;
        entry.archiveId = categoryId;
        // The list is named Secret, while the first binding asks for SECRET.
        entry.comboxId = QStringLiteral("Secret");
        entry.name = QStringLiteral("秘密");
        entry.code = QStringLiteral("M");
        level2->category->comboxes.append(entry);
        BuSysArchiveComboxData binding;
        binding.archiveId = categoryId;
        binding.level = 2;
        binding.columnId = Fx::bz;
        binding.comboxId = QStringLiteral("SECRET");
        level2->archiveComboxes.append(binding);
        // A binding to a list that does not exist is skipped, which leaves 2 from the fixture plus
        // the SECRET one.
        binding.comboxId = QStringLiteral("无此列表");
        level2->archiveComboxes.append(binding);
        QCOMPARE(categories.save(level2, true), QString());
        QCOMPARE(stored("sys_archives_combox"), 3);
        business->refresh();
        // After a reload, the level service treats bz as an option column through the differently
        // cased binding.
        BuArchiveCategoryLevel service(business->session(), BusinessFixture::level(business, 2));
        QVERIFY(service.comboxColumnIds.contains(Fx::bz));
    }

    void freedPhysicalColumnIsCleared()
    {
        // A record holding a note in the column about to be removed.
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files;
        // bz is held in the physical column C8.
        QCOMPARE(service.saveArchives({Fx::tm, Fx::bz}, {"t", "旧备注"}, record, files, 0), QString());
        const QString table = level2->category->category.tableName + QStringLiteral("_2");
        QCOMPARE(BusinessFixture::scalar(QStringLiteral("select [C8] from [%1]").arg(table)).toString(),
                 QStringLiteral("旧备注"));
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        // Removes bz, the last column, and adds a new one. The new column is given the freed C8,
        // and the old note in it is cleared.
        level2->columns.removeLast();
        level2->columns.append(newColumn(QStringLiteral("新字段")));
        QCOMPARE(categories.save(level2, false), QString());
        QCOMPARE(level2->columns.last().realColumnName, QStringLiteral("C8"));
        QCOMPARE(BusinessFixture::scalar(QStringLiteral("select [C8] from [%1]").arg(table)).toString(), QString());
    }

    void physicalNamesAndTheirLimit()
    {
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        const QStringList before = BusinessFixture::column(
            QStringLiteral(
                "select [sys_id] from [sys_archives_column] where [archiveid]='%1' and [level]=2 order by [order]")
                .arg(categoryId));
        // Four new columns get C9 to C12 (the level has 12 value columns); a fifth finds none free.
        for (int i = 0; i < 5; ++i)
            level2->columns.append(newColumn(QStringLiteral("新%1").arg(i)));
        QCOMPARE(categories.save(level2, false), QStringLiteral("字段太多了。未能分配成功"));
        // The in-memory columns keep the names assigned before the failure, although nothing of
        // the save is stored.
        QCOMPARE(level2->columns.at(8).realColumnName, QStringLiteral("C9"));
        QCOMPARE(level2->columns.at(11).realColumnName, QStringLiteral("C12"));
        // Nothing of the failed save remains.
        QCOMPARE(
            BusinessFixture::column(
                QStringLiteral(
                    "select [sys_id] from [sys_archives_column] where [archiveid]='%1' and [level]=2 order by [order]")
                    .arg(categoryId)),
            before);
        // The other sections are also unchanged.
        QCOMPARE(stored("sys_archives_combine"), 7);
    }

    void saveMessages_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("column incomplete") << "column"
                                           << "字段未填写完整";
        QTest::newRow("column name slash") << "columnSlash"
                                           << "[收/发文]字段名称不能包含“/”或“\\”，也不能以“.”开头";
        QTest::newRow("column name backslash") << "columnBackslash"
                                               << "[收\\发]字段名称不能包含“/”或“\\”，也不能以“.”开头";
        QTest::newRow("column name dot") << "columnDot"
                                         << "[.备注]字段名称不能包含“/”或“\\”，也不能以“.”开头";
        QTest::newRow("column name twice") << "columnTwice"
                                           << "[题名]字段名称重复";
        QTest::newRow("option incomplete") << "option"
                                           << "[保管期限]选项未填写完整";
        QTest::newRow("report file") << "reportFile"
                                     << "[目录]报表未填写完整";
        QTest::newRow("report item") << "reportItem"
                                     << "[目录]报表未填写完整2";
        QTest::newRow("repeat rows") << "repeatRow"
                                     << "[目录]报表每页行数、每页列数和重复行数不能小于1";
        QTest::newRow("negative rows") << "pageRow"
                                       << "[目录]报表每页行数、每页列数和重复行数不能小于1";
        QTest::newRow("item row text") << "itemRowText"
                                       << "[目录]报表项的行号须为1到每页行数之间的整数";
        QTest::newRow("item row zero") << "itemRowZero"
                                       << "[目录]报表项的行号须为1到每页行数之间的整数";
        QTest::newRow("item row beyond") << "itemRowBeyond"
                                         << "[目录]报表项的行号须为1到每页行数之间的整数";
    }
    void saveMessages()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        BuSysArchiveReportData r = report(QStringLiteral("目录"));
        // columns[3] is jgwt and columns[2] is bgqx. comboxes[1] is the 30年 entry.
        if (change == "column")
            level2->columns[3].maxSize = 0;
        else if (change == "columnSlash")
            level2->columns[3].name = QStringLiteral("收/发文");
        else if (change == "columnBackslash")
            level2->columns[3].name = QStringLiteral("收\\发");
        else if (change == "columnDot")
            level2->columns[3].name = QStringLiteral(".备注");
        else if (change == "columnTwice")
            level2->columns[3].name = level2->columns[2].name = QStringLiteral("题名");
        else if (change == "option")
            level2->category->comboxes[1].name.clear();
        else if (change == "reportFile")
            r.xlsFile.clear();
        else if (change == "reportItem")
            r.items[0].value.clear();
        else if (change == "repeatRow")
            r.repeatRow = 0;
        else if (change == "pageRow")
            r.pageRow = -1;
        else if (change == "itemRowText")
            r.items[0].row = QStringLiteral("4a");
        else if (change == "itemRowZero")
            r.items[0].row = QStringLiteral("0");
        else
            r.items[0].row = QStringLiteral("21");
        level2->reports = {r};
        // Cleared so that a save which went through would remove the stored zero-filling rule.
        level2->fillZeros.clear();
        QCOMPARE(categories.save(level2, true), error);
        // The whole save is rolled back: the zero-filling rule written before is still there.
        QCOMPARE(stored("sys_archives_fillzero"), 1);
        QCOMPARE(stored("sys_archives_report"), 0);
        QCOMPARE(BusinessFixture::count("sys_combox", QStringLiteral("[archiveid]='%1'").arg(categoryId)), 5);
    }

    // A type 1 report passes with no repeated rows and an item row of 40, beyond its 20 rows per
    // page. Neither rule is applied to it.
    void blankFormReportKeepsItsRows()
    {
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        BuSysArchiveReportData r = report(QStringLiteral("封面"));
        r.type = 1;
        r.repeatRow = 0;
        r.items[0].row = QStringLiteral("40");
        level2->reports = {r};
        QCOMPARE(categories.save(level2, false), QString());
        QCOMPARE(stored("sys_archives_report"), 1);
    }

    void removeMarksDeleted()
    {
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        // An unknown id gives the bare failure message.
        QCOMPARE(categories.remove(QStringLiteral("NO-SUCH-ID")), QStringLiteral("删除失败！"));
        // A removal the database refuses names its reason.
        QVERIFY(BusinessFixture::exec("create trigger [refuse] before update on [sys_archives_category] begin"
                                      " select raise(abort, 'refused here'); end")
                >= 0);
        QCOMPARE(categories.remove(categoryId), QStringLiteral("删除失败！：refused here"));
        QVERIFY(BusinessFixture::exec("drop trigger [refuse]") >= 0);
        QCOMPARE(categories.remove(categoryId), QString());
        // Removing an already removed category also returns no error.
        QCOMPARE(categories.remove(categoryId), QString());
        categories.refresh();
        QCOMPARE(categories.rows.size(), 0);
        // After a reload the category is no longer found by name.
        business->refresh();
        QCOMPARE(BusinessFixture::categoryId(business), QString());
    }
};

QTEST_GUILESS_MAIN(TestCategory)
#include "tst_category.moc"
