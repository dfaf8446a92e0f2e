/*
 * Tests the batch operations of BuArchiveCategoryLevel on the fixture's test category. These are
 * updateArchives over several file records, and saveBox, renumberBox and removeBoxes, which change
 * a box record and its files together. Each test gets a fresh database from init and checks stored
 * values by SQL, the log entries written after a mark, and that no transaction is left open. In
 * the failure test a trigger makes one row refuse its change, and a snapshot of both tables taken
 * before and after shows that nothing was kept.
 */
#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "businessfixture.h"
#include "sqlaide/dbhelper.h"
#include "testsupport/categorylookup.h"

// The boxing batches on the test category: level 1 (案卷) stands for the boxes,
// its title column holding the box number; level 2 (卷内) for the file records,
// their remark column holding the number of their box.
class TestBoxing : public QObject
{
    Q_OBJECT

private:
    // Owned by the test and recreated for every test function by init.
    BusinessFixture* fx = nullptr;
    Business* business = nullptr;
    BuVeskArchiveCategoryLevelData* boxes = nullptr;
    BuVeskArchiveCategoryLevelData* files = nullptr;
    // Record tables of level 1 and level 2, set in init from the category's table name.
    QString boxTable;
    QString fileTable;

    // Maps the column id to its physical column before querying. A NULL value or a missing row
    // reads as an empty string.
    QString fileValue(const QString& id, const QString& columnId)
    {
        return BusinessFixture::scalar(QStringLiteral("select [%1] from [%2] where [sys_id]='%3'")
                                           .arg(CategoryLookup::physicalColumn(files, columnId), fileTable, id))
            .toString();
    }
    // Saves a new level-2 record with qzh Z001, nd 2020 and bgqx Y, plus the given title and box
    // number in bz. Returns the id the save wrote into the record, which is empty on failure, with
    // a warning.
    QString saveFile(const QString& title, const QString& box = QString())
    {
        BuArchiveCategoryLevel service(business->session(), files);
        VeskArchiveLevelRecordData record;
        QStringList none;
        const QString error = service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm, Fx::bz},
                                                   {"Z001", "2020", "Y", title, box}, record, none, 0);
        if (!error.isEmpty())
            qWarning() << "save failed:" << error;
        return record.sysId;
    }
    // A box record whose ajTm holds the box number. The save's error is not checked, only the
    // returned id.
    QString saveBoxRecord(const QString& number)
    {
        BuArchiveCategoryLevel service(business->session(), boxes);
        VeskArchiveLevelRecordData record;
        QStringList none;
        service.saveArchives({Fx::ajQzh, Fx::ajNd, Fx::ajTm}, {"Z001", "2020", number}, record, none, 0);
        return record.sysId;
    }
    // Every column and flag of both levels' records.
    QStringList snapshot()
    {
        // For each level, one string per record joining sys_id, sys_userorder, sys_isdel and every
        // configured column (NULL as empty) with '|', ordered by sys_order. Any changed value or
        // deletion flag therefore gives a different list.
        QStringList out;
        for (BuVeskArchiveCategoryLevelData* level : {boxes, files}) {
            QString expression = QStringLiteral("[sys_id]||'|'||[sys_userorder]||'|'||[sys_isdel]");
            for (const BuSysArchiveColumnData& c : qAsConst(level->columns))
                expression += QStringLiteral("||'|'||ifnull([%1],'')").arg(c.realColumnName);
            const QString table = level == boxes ? boxTable : fileTable;
            out += BusinessFixture::column(
                QStringLiteral("select %1 from [%2] order by [sys_order]").arg(expression, table));
        }
        return out;
    }

private slots:
    void init()
    {
        fx = new BusinessFixture;
        business = fx->openWithTestCategory();
        QVERIFY(business);
        boxes = BusinessFixture::level(business, 1);
        files = BusinessFixture::level(business, 2);
        QVERIFY(boxes && files);
        boxTable = BusinessFixture::table(boxes, QStringLiteral("_1"));
        fileTable = BusinessFixture::table(files, QStringLiteral("_2"));
    }
    // The business is deleted before the fixture that owns the folder holding its database.
    void cleanup()
    {
        delete business;
        business = nullptr;
        delete fx;
        fx = nullptr;
    }

    // A written column brings what depends on it along, as a single update does;
    // an emptied zero-filled column stays empty.
    void updateArchivesWritesDependents_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("expected");
        // Writing bz needs nothing else to follow.
        QTest::newRow("box number") << Fx::bz << "7" << Fx::bz << "7";
        // Changing nd rebuilds dh, whose jh part is numbered afresh.
        QTest::newRow("combined part") << Fx::nd << "2021" << Fx::dh << "Z001-2021-Y-0001";
        QTest::newRow("zero filled") << Fx::jh << "5" << Fx::jh << "0005";
        // An emptied jh is stored empty rather than filled to 0000.
        QTest::newRow("emptied") << Fx::jh << "" << Fx::jh << "";
        // An option name given for bgqx is stored as its code, so 30年 becomes D30.
        QTest::newRow("option name") << Fx::bgqx << "30年" << Fx::bgqx << "D30";
    }
    void updateArchivesWritesDependents()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, checked);
        QFETCH(QString, expected);
        const QStringList ids{saveFile("a"), saveFile("b"), saveFile("c")};
        const QString untouched = saveFile("d");
        const QString before = fileValue(untouched, checked);
        const int mark = BusinessFixture::logLines().size();
        BuArchiveCategoryLevel service(business->session(), files);
        QCOMPARE(service.updateArchives(ids, column, value), QString());
        // The records' dh values differ, so only the first record is compared with the expected
        // text.
        if (checked != Fx::dh) {
            for (const QString& id : ids)
                QCOMPARE(fileValue(id, checked), expected);
        } else {
            QCOMPARE(fileValue(ids.first(), checked), expected);
        }
        // A fourth record outside the list keeps its value.
        QCOMPARE(fileValue(untouched, checked), before);
        // The whole batch is logged as one update entry whose detail ends with the record count,
        // 3.
        QCOMPARE(BusinessFixture::logEntriesSince(mark), QList<QStringList>({{"admin", "update", "文书档案-卷内-3"}}));
        QVERIFY(!DBHelper().inTrans());
    }

    void boxOperationsCommit()
    {
        const QStringList loose{saveFile("a"), saveFile("b")};
        BuArchiveCategoryLevel boxLevel(business->session(), boxes);
        BuArchiveCategoryLevel fileLevel(business->session(), files);
        int mark = BusinessFixture::logLines().size();

        // A new box and its files.
        VeskArchiveLevelRecordData box;
        // Adds the box record and writes its number, 3, into bz of both loose files. This logs the
        // box's add with its id and one update of the two files.
        QCOMPARE(boxLevel.saveBox({Fx::ajQzh, Fx::ajNd, Fx::ajTm}, {"Z001", "2020", "3"}, box, fileLevel, loose, Fx::bz,
                                  "3"),
                 QString());
        QVERIFY(!box.sysId.isEmpty());
        // Index 2 of the stored values is ajTm, the third column passed.
        QCOMPARE(box.values.value(2), QStringLiteral("3"));
        QCOMPARE(BusinessFixture::count(boxTable, "[sys_isdel]=0"), 1);
        QCOMPARE(fileValue(loose.at(0), Fx::bz), QStringLiteral("3"));
        QCOMPARE(fileValue(loose.at(1), Fx::bz), QStringLiteral("3"));
        QCOMPARE(BusinessFixture::logEntriesSince(mark),
                 QList<QStringList>(
                     {{"admin", "add", "文书档案-案卷-" + box.sysId}, {"admin", "update", "文书档案-卷内-2"}}));

        // Renumbered together.
        mark = BusinessFixture::logLines().size();
        // Sets the box's ajTm and the files' bz to 8 together, which writes two log entries.
        QCOMPARE(boxLevel.renumberBox(box.sysId, Fx::ajTm, fileLevel, loose, Fx::bz, "8"), QString());
        QCOMPARE(BusinessFixture::scalar(QStringLiteral("select [%1] from [%2] where [sys_id]='%3'")
                                             .arg(CategoryLookup::physicalColumn(boxes, Fx::ajTm), boxTable, box.sysId))
                     .toString(),
                 QStringLiteral("8"));
        QCOMPARE(fileValue(loose.at(1), Fx::bz), QStringLiteral("8"));
        QCOMPARE(BusinessFixture::logEntriesSince(mark).size(), 2);

        // Removed after their files were taken out; a box without files too.
        const QString empty = saveBoxRecord("9");
        mark = BusinessFixture::logLines().size();
        // Box rows are flagged through sys_isdel, the files' bz is emptied, and both files stay
        // live. The log holds one remove entry with the count 2 and one update entry.
        QCOMPARE(boxLevel.removeBoxes({box.sysId, empty}, fileLevel, loose, Fx::bz), QString());
        QCOMPARE(BusinessFixture::count(boxTable, "[sys_isdel]=0"), 0);
        QCOMPARE(fileValue(loose.at(0), Fx::bz), QString());
        QCOMPARE(BusinessFixture::count(fileTable, "[sys_isdel]=0"), 2);
        QCOMPARE(BusinessFixture::logEntriesSince(mark),
                 QList<QStringList>({{"admin", "remove", "文书档案-案卷-2"}, {"admin", "update", "文书档案-卷内-2"}}));
        QVERIFY(!DBHelper().inTrans());
    }

    // One record failing in the middle of an operation leaves every record of both
    // levels as it was, and nothing is logged.
    void failureInTheMiddleChangesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("failOnBox");
        QTest::newRow("set column") << "update" << false;
        QTest::newRow("new box, file fails") << "save" << false;
        QTest::newRow("new box, box fails") << "save" << true;
        QTest::newRow("renumber, file fails") << "renumber" << false;
        QTest::newRow("renumber, box fails") << "renumber" << true;
        QTest::newRow("remove, file fails") << "remove" << false;
        QTest::newRow("remove, second box fails") << "remove" << true;
    }
    void failureInTheMiddleChangesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(bool, failOnBox);
        const QString box1 = saveBoxRecord("1");
        const QString box2 = saveBoxRecord("2");
        const QStringList ids{saveFile("a", "1"), saveFile("b", "1"), saveFile("c", "1")};
        // The second file record or the second box refuses every change; a new box cannot be written.
        QString trigger = QStringLiteral("before update on [%1] when new.[sys_id]='%2'")
                              .arg(failOnBox ? boxTable : fileTable, failOnBox ? box2 : ids.at(1));
        if (failOnBox && operation == "save")
            trigger = QStringLiteral("before insert on [%1]").arg(boxTable);
        // raise(abort) makes the statement fail with "injected". exec returns a negative count
        // only when creating the trigger failed.
        QVERIFY(BusinessFixture::exec(QStringLiteral("create trigger [fail_one] %1 begin "
                                                     "select raise(abort, 'injected'); end")
                                          .arg(trigger))
                >= 0);
        const QStringList before = snapshot();
        const int mark = BusinessFixture::logLines().size();
        BuArchiveCategoryLevel boxLevel(business->session(), boxes);
        BuArchiveCategoryLevel fileLevel(business->session(), files);
        QString error;
        if (operation == "update") {
            error = fileLevel.updateArchives(ids, Fx::bz, "");
        } else if (operation == "save") {
            VeskArchiveLevelRecordData box;
            error = boxLevel.saveBox({Fx::ajQzh, Fx::ajNd, Fx::ajTm}, {"Z001", "2020", "5"}, box, fileLevel, ids,
                                     Fx::bz, "5");
            // A refused saveBox leaves no id in the record it was given.
            QVERIFY(box.sysId.isEmpty());
        } else if (operation == "renumber") {
            // When the box is meant to fail, box2 is renumbered so that the trigger fires on it.
            error = boxLevel.renumberBox(failOnBox ? box2 : box1, Fx::ajTm, fileLevel, ids, Fx::bz, "7");
        } else {
            // box2 comes second, so removing box1 has already run when the failure occurs.
            error = boxLevel.removeBoxes({box1, box2}, fileLevel, ids, Fx::bz);
        }
        QVERIFY(!error.isEmpty());
        QCOMPARE(snapshot(), before);
        // The log line count is unchanged, so a failed operation writes no entry.
        QCOMPARE(BusinessFixture::logLines().size(), mark);
        QVERIFY(!DBHelper().inTrans());
    }

    void unknownColumnIsRefused()
    {
        const QString file = saveFile("a");
        const QStringList before = snapshot();
        BuArchiveCategoryLevel boxLevel(business->session(), boxes);
        BuArchiveCategoryLevel fileLevel(business->session(), files);
        VeskArchiveLevelRecordData box;
        // The box level has no retention-period column.
        QCOMPARE(boxLevel.saveBox({Fx::ajQzh, Fx::ajNd, Fx::bgqx, Fx::ajTm}, {"Z001", "2020", "永久", "4"}, box,
                                  fileLevel, {file}, Fx::bz, "4"),
                 QStringLiteral("存在未知列"));
        QCOMPARE(snapshot(), before);
        // A level-1 column given to the file level is refused the same way.
        QCOMPARE(fileLevel.updateArchives({file}, Fx::ajTm, "4"), QStringLiteral("存在未知列"));
        // An empty id list gives no error and changes nothing.
        QCOMPARE(fileLevel.updateArchives({}, Fx::bz, "4"), QString());
        QCOMPARE(snapshot(), before);
    }
};

QTEST_GUILESS_MAIN(TestBoxing)
#include "tst_boxing.moc"
