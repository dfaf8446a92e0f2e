// Restores beside other programs on the same data directory: a restore is
// refused while another program works there, so that none of that program's
// saves is lost or mixed with restored data; a catalogue restore leaves an
// index that agrees with the store record by record after a restart. A
// one-key backup taken while another program writes is in
// tst_busybackuprestore.cpp.

#include "restoreprogramskit.h"

#include "vesk/restoremark.h"

using namespace RestoreProgramsKit;

namespace {

const QString kInUse = QStringLiteral("另一个程序正在使用此数据目录，请先退出其他程序后再还原");

} // namespace

class TestRestorePrograms : public RestoreProgramsTest
{
    Q_OBJECT

private slots:
    void restoreBesideAWriter_data();
    void restoreBesideAWriter();
    void catalogueRestoreEmptiesTheIndex_data();
    void catalogueRestoreEmptiesTheIndex();
};

void TestRestorePrograms::restoreBesideAWriter_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("the writer ends") << false;
    QTest::newRow("the writer is killed") << true;
}

// While another program is logged in and saving, every restore of the page is
// refused before it changes anything, and every save that program was told of
// stays; once it ends, however it ends, a restore runs.
void TestRestorePrograms::restoreBesideAWriter()
{
    QFETCH(bool, killed);
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral("files/文书档案/later.pdf"), "LATER"));
    QVERIFY(writeFile(folder + QStringLiteral("/files/文书档案/later.pdf"), "BACKUP"));

    const QString stop = fx->tmpPath(QStringLiteral("stop"));
    QProcess writer;
    startOther(writer, QStringLiteral("--writer"), {stop});
    QByteArray said;
    auto waitForSaves = [&](int saves) {
        return QTest::qWaitFor(
            [&]() {
                writer.waitForReadyRead(100);
                said += writer.readAllStandardOutput();
                return said.count("saved ") >= saves || writer.state() == QProcess::NotRunning;
            },
            240000);
    };
    QVERIFY(waitForSaves(1));
    QVERIFY2(said.startsWith("ready\n"), said.constData());

    fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), folder + QStringLiteral("/db/adb.db"));
    fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder + QStringLiteral("/files"));
    QCOMPARE(fx->messages.mid(1),
             (QStringList{QStringLiteral("失败|目录还原失败\n") + kInUse + QStringLiteral("\n没有还原任何文件"),
                          QStringLiteral("失败|目录还原失败\n") + kInUse, QStringLiteral("错误|") + kInUse}));
    QCOMPARE(readFile(fx->dataDir() + QStringLiteral("files/文书档案/later.pdf")), QByteArray("LATER"));

    // The writer goes on saving after the refusals, then ends.
    QVERIFY(waitForSaves(said.count("saved ") + 3));
    if (killed) {
        writer.kill();
        QVERIFY(writer.waitForFinished(240000));
    } else {
        QVERIFY(writeFile(stop, "stop"));
        QVERIFY(writer.waitForFinished(240000));
        QCOMPARE(writer.exitCode(), 0);
    }
    said += writer.readAllStandardOutput();
    QStringList told;
    for (const QByteArray& line : said.split('\n')) {
        if (line.startsWith("saved "))
            told << QString::fromUtf8(line.mid(6));
    }
    QList<VeskArchiveLevelRecordData> stored;
    QCOMPARE(BuArchiveCategoryLevel(business()->session(), level()).loadArchivesByIds(told, stored), QString());
    QCOMPARE(stored.size(), told.size());

    QVERIFY(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder).startsWith(kRestored));
    QCOMPARE(readFile(fx->dataDir() + QStringLiteral("files/文书档案/later.pdf")), QByteArray("BACKUP"));
}

void TestRestorePrograms::catalogueRestoreEmptiesTheIndex_data()
{
    QTest::addColumn<bool>("interrupted");
    QTest::newRow("whole") << false;
    QTest::newRow("interrupted, then run again") << true;
}

// After a catalogue backup one record's title is edited, one record deleted
// and one added and indexed; the catalogue restore leaves no document and no
// flag the restored catalogue does not own: a restarted program finds the
// index agreeing with the store. An interrupted restore is told at the next
// start and agrees once it is run again.
void TestRestorePrograms::catalogueRestoreEmptiesTheIndex()
{
    QFETCH(bool, interrupted);
    const QStringList ids = indexedRecords();
    QCOMPARE(ids.size(), 3);
    const QString file = fx->tmpPath(QStringLiteral("目录.db"));
    QCOMPARE(fx->clickWith(QStringLiteral("backupDatabase_toolButton"), file), QStringLiteral("提示|目录备份成功"));

    QCOMPARE(editTitle(business(), level(), fx->dataDir(), ids.at(0), QStringLiteral("改过的题名")), QString());
    BuArchiveCategoryLevel op(business()->session(), level());
    IndexedCatalogue::Change removal(MainWindow::m_appPath, fx->dataDir(), business()->session());
    removal.remove(level(), {ids.at(1)});
    QCOMPARE(removal.run(QStringLiteral("删除失败"), [&]() { return op.remove(ids.at(1)); }), QString());
    QVERIFY(!saveIndexed(business(), level(), fx->dataDir(), QStringLiteral("后来的")).isEmpty());
    QCOMPARE(restartedFaults(), QString());

    fx->messages.clear();
    if (interrupted) {
        XtszContentPanel::restoreCrashHook
            = [](const QString& step, int) { return step == QLatin1String("catalogue index"); };
        fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), file);
        XtszContentPanel::restoreCrashHook = nullptr;
        QCOMPARE(fx->messages, QStringList());
        QCOMPARE(RestoreMark::check(fx->dataDir()),
                 QStringLiteral("上次目录还原没有完成，目录和全文索引可能不一致。\n请再次从备份文件还原目录：\n")
                     + file);
    }
    fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), file);
    QCOMPARE(fx->messages,
             QStringList{QStringLiteral("提示|目录还原成功,请重新打开软件！\n已清空全文索引，请重新建立全文索引")});
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
    QCOMPARE(restartedFaults(), QString());
    QVERIFY(IndexAgreement::documents(fx->dataDir(), categoryId).isEmpty());
}

int main(int argc, char** argv)
{
    return testOrOtherMain<TestRestorePrograms>(argc, argv, isOtherProgram, otherProgram);
}

#include "tst_restoreprograms.moc"
