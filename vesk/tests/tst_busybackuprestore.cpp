// A one-key backup taken while another program on the same data directory
// adds, indexes and edits records, restored: the index agrees with the store
// record by record after a restart.

#include "restoreprogramskit.h"

using namespace RestoreProgramsKit;

class TestBusyBackupRestore : public RestoreProgramsTest
{
    Q_OBJECT

private slots:
    void backupWhileAnotherProgramWrites_data();
    void backupWhileAnotherProgramWrites();
};

void TestBusyBackupRestore::backupWhileAnotherProgramWrites_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::newRow("an index there") << true;
    // The other program's index run is the first: it would make the index.
    QTest::newRow("no index folder yet") << false;
}

// Another program adds and indexes a record and edits a title while a one-key
// backup runs, between its copies: a one-key restore of that backup leaves an
// index that a restarted program finds agreeing with the store, also when the
// data directory had no index folder yet and that program's run is its first.
void TestBusyBackupRestore::backupWhileAnotherProgramWrites()
{
    QFETCH(bool, indexed);
    QStringList ids;
    if (indexed) {
        ids = indexedRecords();
    } else {
        for (int i = 0; i < 3; ++i)
            ids << saveRecord(business(), level(), QStringLiteral("文件%1").arg(i));
        QVERIFY(!ids.contains(QString()));
        QVERIFY(QDir(FullSearchText::indexFolder(fx->dataDir())).removeRecursively());
    }
    QCOMPARE(ids.size(), 3);
    QString output;
    XtszContentPanel::backupStepHook = [&](const QString& part) {
        if (part == QLatin1String("files"))
            output = runOther(QStringLiteral("--index-and-edit"), {ids.at(0)});
    };
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral("files/文书档案/a.pdf"), "A"));
    const QString folder = fx->tmpPath(QStringLiteral("pair"));
    const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    XtszContentPanel::backupStepHook = nullptr;
    QVERIFY2(output.contains(QStringLiteral("edit:\n")), qPrintable(output));
    QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));

    // Later work, which the restore takes back.
    QCOMPARE(editTitle(business(), level(), fx->dataDir(), ids.at(1), QStringLiteral("备份之后改的")), QString());
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder).startsWith(kRestored));
    QCOMPARE(restartedFaults(), QString());
}

int main(int argc, char** argv)
{
    return testOrOtherMain<TestBusyBackupRestore>(argc, argv, isOtherProgram, otherProgram);
}

#include "tst_busybackuprestore.moc"
