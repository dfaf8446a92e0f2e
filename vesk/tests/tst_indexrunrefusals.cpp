// What a full-text index run leaves out, and tells: a record another program
// changes during the run (its change stored at once and followed at the
// run's end), a document the index refuses (the record keeps its former
// one), and a run while another program writes the index.

#include "indexfollowkit.h"

#include <QProgressDialog>

using namespace IndexFollowKit;

class TestIndexRunRefusals : public IndexFollowTest
{
    Q_OBJECT

private slots:
    void otherProgramDuringIndexRun();
    void refusedDocumentIsTold();
    void runWhileAnotherProgramWritesTheIndex_data();
    void runWhileAnotherProgramWritesTheIndex();
};

// While this program's index run holds the index, another program edits a
// record and detaches another's files: both changes are stored at once (the
// index being busy, their notes wait). The run then flags only what it read
// as it was, and its documents hold the values the store holds at its end.
void TestIndexRunRefusals::otherProgramDuringIndexRun()
{
    const QList<VeskArchiveLevelRecordData> group = records();
    const QString edited = group.at(0).sysId;
    const QString detached = group.at(1).sysId;
    // Once the run holds the index and reads the records (it shows the
    // first one), the other program runs (the run waits).
    QString output;
    bool ran = false;
    QTimer poller;
    poller.setInterval(2);
    connect(&poller, &QTimer::timeout, [&]() {
        bool reading = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            reading = reading || (dialog && dialog->isVisible() && dialog->value() > 0);
        }
        FullSearchText probe(QString(), fx->dataDir);
        if (!reading || probe.holdWriter(0))
            return;
        poller.stop();
        bool killed = true;
        output = runOther(QStringLiteral("edit and detach"), QStringLiteral("-"), {edited, detached}, &killed);
        ran = !killed;
    });
    poller.start();
    const QStringList boxes = indexThroughPage();
    poller.stop();
    QVERIFY(ran);
    QCOMPARE(output, QStringLiteral("edit:\ndetach:\nindex busy:1\n"));
    QCOMPARE(boxes,
             QStringList{QStringLiteral("提示|建立全文索引:2条\n1条记录在建立索引时被其他程序修改，未建立全文索引")});
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
    const QMap<QString, QStringList> documents
        = IndexAgreement::documents(fx->dataDir, level()->category->category.sysId);
    QCOMPARE(documents.size(), 2);
    QCOMPARE(documents.value(edited.toUpper()).value(4), QStringLiteral("另一个程序改的题名"));
    QVERIFY(!documents.contains(detached.toUpper()));
    QCOMPARE(notes(), 0);
}

// A record whose document the index refuses (here past a length limit the
// test sets) is named with the cause, and keeps its former document and its
// flag; the other records of the run are indexed.
void TestIndexRunRefusals::refusedDocumentIsTold()
{
    BuVeskArchiveCategoryLevelData* files = level();
    const QList<VeskArchiveLevelRecordData> group = records();
    const QString folder = categoryFolder(fx->dataDir, files);
    for (int i = 0; i < group.size(); ++i) {
        QStringList names;
        QCOMPARE(BuArchiveCategoryLevel(business()->session(), files).loadAttachment(group.at(i).sysId, names),
                 QString());
        QVERIFY(writeFile(folder + names.value(0),
                          (i == 1 ? QString(4000, QChar(0x65B0)) : QStringLiteral("重新索引的新全文")).toUtf8()));
    }
    FullSearchText::connectionHook = [](sqlite3* db) { sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 6000); };
    const QStringList boxes = indexThroughPage();
    FullSearchText::connectionHook = nullptr;
    QCOMPARE(boxes,
             QStringList{QStringLiteral("提示|建立全文索引:2条\n1条记录的全文索引无法写入，其原有全文索引未改变："
                                        "string or blob too big")});
    // Other programs may write the index while the result is read.
    QCOMPARE(lockFreeAtBoxes, QList<bool>{true});
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
    FullSearchText index(QString(), fx->dataDir);
    auto found = [&](const QString& words) {
        QStringList aids;
        for (const QStringList& hit : index.search(words, {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"),
                                                   {files->category->category.sysId}, false, nullptr, 0, 0, nullptr))
            aids.append(hit.value(0));
        aids.sort();
        return aids;
    };
    QCOMPARE(found(QStringLiteral("原来的全文")), QStringList{group.at(1).sysId});
    QStringList renewed{group.at(0).sysId, group.at(2).sysId};
    renewed.sort();
    QCOMPARE(found(QStringLiteral("新全文")), renewed);
    QVERIFY(records().at(1).fullSearchIndex);
}

void TestIndexRunRefusals::runWhileAnotherProgramWritesTheIndex_data()
{
    QTest::addColumn<bool>("databaseOnly");
    QTest::newRow("the index's write lock") << false;
    // A writer of the index database itself, which takes no lock of the
    // index folder.
    QTest::newRow("the index database's write lock") << true;
}

// An index run while another program writes the index (its own run) waits a
// few seconds, then says that another program holds the index; nothing of the
// records changes.
void TestIndexRunRefusals::runWhileAnotherProgramWritesTheIndex()
{
    QFETCH(bool, databaseOnly);
    const QList<VeskArchiveLevelRecordData> before = records();
    // A note for the run to complete first, which waits for the writer too.
    QCOMPARE(RecordSeeding::sqliteExec(
                 fx->dataDir, QStringLiteral("insert into [sys_index_pending]([aid],[tablename]) values('%1','%2_%3')")
                                  .arg(before.at(0).sysId, level()->category->category.tableName)
                                  .arg(level()->levelTemplate.level)),
             SQLITE_OK);
    FullSearchText other(QString(), fx->dataDir);
    sqlite3* writer = nullptr;
    if (databaseOnly) {
        const QString file = FullSearchText::indexFolder(fx->dataDir) + FullSearchText::indexFileName();
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &writer, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
        QVERIFY(other.holdWriter(0));
    }
    const QStringList boxes = indexThroughPage();
    QCOMPARE(boxes,
             QStringList{QStringLiteral("错误|建立全文索引失败，索引未改变：全文索引正被其他程序占用，请稍后再试")});
    if (databaseOnly)
        QCOMPARE(lockFreeAtBoxes, QList<bool>{true});
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    other.releaseWriter();
    QCOMPARE(BuIndexFollow::complete(business()->archiveData, fx->dataDir).error, QString());
    QCOMPARE(notes(), 0);
    QCOMPARE(records().size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(records().at(i).fullSearchIndex, before.at(i).fullSearchIndex);
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
}

int main(int argc, char** argv)
{
    return testOrOtherMain<TestIndexRunRefusals>(argc, argv, isOtherProgram, otherProgram);
}

#include "tst_indexrunrefusals.moc"
