// A program killed between its writes of the store and of the full-text
// index (重组档号, 批量删除, 全文索引 at each of their steps) leaves notes
// that the next start completes: the index then agrees with the store record
// by record.

#include "indexfollowkit.h"

using namespace IndexFollowKit;

class TestIndexKilled : public IndexFollowTest
{
    Q_OBJECT

private slots:
    void killedBetweenStoreAndIndex_data();
    void killedBetweenStoreAndIndex();
};

void TestIndexKilled::killedBetweenStoreAndIndex_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("step");
    QTest::newRow("重组档号, killed once stored") << "renumber"
                                                  << "change stored";
    QTest::newRow("重组档号, killed once the index is written") << "renumber"
                                                                << "completion committed";
    QTest::newRow("批量删除, killed once stored") << "delete"
                                                  << "change stored";
    QTest::newRow("全文索引, killed once its records are noted") << "index"
                                                                 << "run noted";
    QTest::newRow("全文索引, killed once its batch is committed") << "index"
                                                                  << "run committed";
    QTest::newRow("全文索引, killed once the flags are stored") << "index"
                                                                << "run flagged";
    QTest::newRow("全文索引, killed once the index follows the flags") << "index"
                                                                       << "completion committed";
}

// Another program is killed between its writes of the store and of the
// index. At the next start the index agrees with the store record by record,
// and nothing is left to complete.
void TestIndexKilled::killedBetweenStoreAndIndex()
{
    QFETCH(QString, change);
    QFETCH(QString, step);
    BuVeskArchiveCategoryLevelData* files = level();
    const QString dh = CategoryLookup::columnId(files, QStringLiteral("档号"));
    if (change == QLatin1String("renumber")) {
        // Archive numbers out of step, for the other program to make again.
        QCOMPARE(RecordSeeding::sqliteExec(fx->dataDir, QStringLiteral("update [%1_%2] set [%3]='手编'||[sys_order]")
                                                            .arg(files->category->category.tableName)
                                                            .arg(files->levelTemplate.level)
                                                            .arg(CategoryLookup::physicalColumn(files, dh))),
                 SQLITE_OK);
        QVERIFY(IndexAgreement::indexRecords(business(), files, fx->dataDir, records(), QStringLiteral("原来的全文")));
    } else if (change == QLatin1String("index")) {
        const QString folder = categoryFolder(fx->dataDir, files);
        for (const VeskArchiveLevelRecordData& r : records()) {
            QStringList names;
            QCOMPARE(BuArchiveCategoryLevel(business()->session(), files).loadAttachment(r.sysId, names), QString());
            QVERIFY(writeFile(folder + names.value(0), "重新索引的新全文"));
        }
    }
    bool killed = false;
    const QString output = runOther(change, step, {}, &killed);
    QVERIFY2(killed, qPrintable(output));

    // The next start.
    QVERIFY(fx->window->init());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
    QCOMPARE(notes(), 0);
    const QList<VeskArchiveLevelRecordData> now = records();
    const QMap<QString, QStringList> documents
        = IndexAgreement::documents(fx->dataDir, level()->category->category.sysId);
    if (change == QLatin1String("renumber")) {
        QCOMPARE(documents.size(), 3);
        for (const VeskArchiveLevelRecordData& r : now)
            QVERIFY2(!documents.value(r.sysId.toUpper()).value(0).startsWith(QStringLiteral("手编")),
                     qPrintable(documents.value(r.sysId.toUpper()).join('|')));
    } else if (change == QLatin1String("delete")) {
        QVERIFY(now.isEmpty());
        QVERIFY(documents.isEmpty());
    }
}

int main(int argc, char** argv)
{
    return testOrOtherMain<TestIndexKilled>(argc, argv, isOtherProgram, otherProgram);
}

#include "tst_indexkilled.moc"
