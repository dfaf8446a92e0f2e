// Moving a run of records in one transaction against the single moves it replaces.

#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "businessfixture.h"

namespace {

// Checks that BuArchiveCategoryLevel::moveBlock leaves the same order numbers as the chain of
// single move calls it stands for. Each data row builds ten records in one zone, plus three in the
// other zone and some deleted ones, and records the numbers the single moves leave. It then
// restores the old numbers and expects moveBlock to leave identical ones. orders() and setOrders()
// read and write every record's number by id, so the comparison also covers deleted records and
// the other zone. collection is the zone argument of the second zone, and its order numbers carry
// this offset.
const int collection = 1000000000;

} // namespace

// Test functions run with init before and cleanup after each, so every data row builds its records
// on a new fixture and business.
class TestMoves : public QObject
{
    Q_OBJECT

private:
    BusinessFixture* fx = nullptr;
    Business* business = nullptr;
    // Level 2 of the fixture's test category; every service and the table name come from it.
    BuVeskArchiveCategoryLevelData* level2 = nullptr;
    // Record table of level 2, the target of the raw SQL in orders() and setOrders().
    QString table2;

    // Saves a record with fixed values except the title, in the given zone, and returns the id the
    // record holds; a failed save only warns, so later steps are what fail on it.
    QString saveOne(const QString& title, int zone)
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files;
        const QString error = service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", "2020", "永久", title},
                                                   record, files, zone);
        if (!error.isEmpty())
            qWarning() << "save failed:" << error;
        return record.sysId;
    }
    // Every record's id and order number, deleted ones too.
    QStringList orders()
    {
        // Ordered by id, not by order number, so two snapshots line up record by record and differ
        // only where a number changed.
        return BusinessFixture::column(
            QStringLiteral("select [sys_id]||'|'||[sys_userorder] from [%1] order by [sys_id]").arg(table2));
    }
    // Each line of an orders() snapshot is id|number and is written back by id, deleted records
    // included, so orders() afterwards reads the snapshot again.
    void setOrders(const QStringList& snapshot)
    {
        for (const QString& line : snapshot) {
            const QStringList parts = line.split(QLatin1Char('|'));
            BusinessFixture::exec(QStringLiteral("update [%1] set [sys_userorder]=%2 where [sys_id]='%3'")
                                      .arg(table2, parts.at(1), parts.at(0)));
        }
    }

private slots:
    // The QVERIFYs stop the test if the test category or its level 2 is not there.
    void init()
    {
        fx = new BusinessFixture;
        business = fx->openWithTestCategory();
        QVERIFY(business);
        level2 = BusinessFixture::level(business, 2);
        QVERIFY(level2);
        table2 = BusinessFixture::table(level2, QStringLiteral("_2"));
    }
    void cleanup()
    {
        delete business;
        business = nullptr;
        delete fx;
        fx = nullptr;
    }

    void runLeavesTheSingleMovesNumbers_data()
    {
        QTest::addColumn<int>("zone");
        QTest::addColumn<QList<int>>("numbers"); // order numbers of the records made, in list order; empty: as saved
        QTest::addColumn<QList<int>>("deleted"); // records made then deleted, by position
        QTest::addColumn<int>("first");          // the run, by position in the list of records left
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("target");
        const QList<int> none;
        // down: list[2..4] is moved onto list[7], so target > first.
        QTest::newRow("down") << 0 << none << none << 2 << 3 << 7;
        // up: list[5..7] is moved onto list[1].
        QTest::newRow("up") << 0 << none << none << 5 << 3 << 1;
        QTest::newRow("one to the end") << 0 << none << none << 0 << 1 << 9;
        QTest::newRow("to the start") << 0 << none << none << 7 << 3 << 0;
        // Thirteen records are made and those at positions 3, 6 and 11 deleted; the ten left form
        // the list, and the deleted ones keep order numbers between them.
        QTest::newRow("deleted between") << 0 << none << QList<int>{3, 6, 11} << 1 << 4 << 8;
        // Order numbers 10 to 100 leave gaps of ten, which moveBlock must treat as the single
        // moves do.
        QTest::newRow("gaps") << 0 << QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100} << none << 6 << 2 << 2;
        // The list is in creation order, so here position and order number disagree.
        QTest::newRow("list not in number order")
            << 0 << QList<int>{5, 3, 9, 1, 7, 2, 8, 4, 6, 10} << none << 1 << 3 << 8;
        QTest::newRow("list not in number order, up")
            << 0 << QList<int>{5, 3, 9, 1, 7, 2, 8, 4, 6, 10} << none << 6 << 3 << 0;
        // In the collection zone the numbers carry the offset, and the three records of zone 0
        // must not change.
        QTest::newRow("collection zone") << collection << none << QList<int>{4} << 3 << 2 << 8;
    }
    void runLeavesTheSingleMovesNumbers()
    {
        QFETCH(int, zone);
        QFETCH(QList<int>, numbers);
        QFETCH(QList<int>, deleted);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(int, target);
        // Records of the other zone, which no move may touch.
        for (int i = 0; i < 3; ++i)
            saveOne(QStringLiteral("other%1").arg(i), zone == 0 ? collection : 0);
        QStringList made;
        // Ten survivors plus one extra record for every deleted position.
        for (int i = 0; i < 10 + deleted.size(); ++i)
            made.append(saveOne(QString::number(i), zone));
        BuArchiveCategoryLevel service(business->session(), level2);
        QStringList list;
        for (int i = 0; i < made.size(); ++i) {
            // deleted holds positions in made, not in list.
            if (deleted.contains(i))
                QCOMPARE(service.remove(made.at(i)), QString());
            else
                list.append(made.at(i));
        }
        // numbers.at(i) goes to the i-th surviving record; in the collection zone the offset is
        // added so the number stays inside that zone.
        for (int i = 0; i < numbers.size(); ++i)
            BusinessFixture::exec(QStringLiteral("update [%1] set [sys_userorder]=%2 where [sys_id]='%3'")
                                      .arg(table2)
                                      .arg(numbers.at(i) + (zone == 0 ? 0 : collection))
                                      .arg(list.at(i)));
        const QStringList before = orders();
        const QStringList run = list.mid(first, count);
        // Direction is judged against the run's first position: target 7 with first 2 is down,
        // target 1 with first 5 is up.
        const bool down = target > first;

        // The single moves as the page makes them one by one.
        for (int i = 0; i < count; ++i) {
            // Down, the first record goes onto the target and each later one onto the record moved
            // just before it; up, every record goes onto the target. For down: list[2] onto
            // list[7], then list[3] onto list[2], then list[4] onto list[3].
            const QString onto = down && i > 0 ? run.at(i - 1) : list.at(target);
            QCOMPARE(service.move(run.at(i), onto, zone), QString());
        }
        const QStringList single = orders();
        // A row whose moves changed nothing would make the comparison below prove nothing.
        QVERIFY(single != before);

        // Back to the numbers before the moves, checked, so moveBlock starts from the state the
        // single moves started from.
        setOrders(before);
        QCOMPARE(orders(), before);
        // The whole run with the same target and direction; every record of the table must end
        // with the number the single moves gave it.
        QCOMPARE(service.moveBlock(run, list.at(target), down, zone), QString());
        QCOMPARE(orders(), single);
    }

    void failureChangesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing record") << "missing" << QStringLiteral("没有记录");
        QTest::newRow("same order number") << "same" << QStringLiteral("记录的顺序号相同，无法调整顺序");
        QTest::newRow("record twice") << "twice" << QStringLiteral("移动的记录重复");
    }
    // Each fault spoils the run list.mid(1, 2) or its numbers before a downward moveBlock onto
    // list.at(4); the expected message must come back and every order number must stay as it was
    // read.
    void failureChangesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QStringList list;
        for (int i = 0; i < 6; ++i)
            list.append(saveOne(QString::number(i), 0));
        QStringList run = list.mid(1, 2);
        // missing adds an id of no record, twice repeats the run's first id, and otherwise
        // list.at(1) gets order number 5, the number list.at(4) holds when the six saves are
        // numbered 1 to 6.
        if (fault == QLatin1String("missing"))
            run.append(QStringLiteral("NO-SUCH-ID"));
        else if (fault == QLatin1String("twice"))
            run.append(run.first());
        else
            BusinessFixture::exec(
                QStringLiteral("update [%1] set [sys_userorder]=5 where [sys_id]='%2'").arg(table2, list.at(1)));
        const QStringList before = orders();
        BuArchiveCategoryLevel service(business->session(), level2);
        QCOMPARE(service.moveBlock(run, list.at(4), true, 0), error);
        QCOMPARE(orders(), before);
    }
};

QTEST_GUILESS_MAIN(TestMoves)
#include "tst_moves.moc"
