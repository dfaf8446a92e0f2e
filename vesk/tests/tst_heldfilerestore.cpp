// 原文还原 over files held by records: a held file that gets new bytes from
// the backup takes its record's full-text document with the old bytes,
// however the walk meets it (through a link in the backup, changed after the
// restore compared it), and the message counts the records cleared.

#include "heldfilestestkit.h"

#include "vesk/xtsz_widget.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QtTest>

using namespace HeldFilesTestKit;

class TestHeldFileRestore : public HeldFilesTest
{
    Q_OBJECT

private slots:
    void restoredFilesTakeTheirDocuments_data();
    void restoredFilesTakeTheirDocuments();
    void restoredSourceChangedAfterListing_data();
    void restoredSourceChangedAfterListing();

private:
    // Clicks 原文还原 on the settings page, answering its folder dialog with
    // backup; the boxes it shows are added to boxes ("title|text"). False when
    // the page or its button is missing.
    bool restoreFilesFrom(const QString& backup, QStringList& boxes);
};

bool TestHeldFileRestore::restoreFilesFrom(const QString& backup, QStringList& boxes)
{
    fx->window->menuAction(QStringLiteral("xtsz|"));
    auto* page = qobject_cast<XTSZ_Widget*>(fx->window->context()->moduleWidget);
    auto* restore = page ? page->findChild<QAbstractButton*>(QStringLiteral("restoreFiles_toolButton")) : nullptr;
    if (!restore)
        return false;
    DesktopHooks::existingDirectoryHook = [backup](QWidget*, const QString&, const QString&) { return backup; };
    DesktopHooks::messageHook = [&boxes](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons) {
        boxes << title + QLatin1Char('|') + text;
        return QMessageBox::Ok;
    };
    restore->click();
    return true;
}

// 原文还原 from a folder holding 甲's file, 甲 and 乙 indexed: 甲 loses its
// document and its flag when the file gets other bytes, and the message says
// so; the bytes it holds already change nothing. A link in the backup to the
// folder of 甲's file, sorted before that folder, is walked as the copy walks
// it (the copy leaves it out and writes the folder under its own name), so
// 甲 loses its document there too.
void TestHeldFileRestore::restoredFilesTakeTheirDocuments_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<bool>("newBytes");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("told");
    const QString cleared = QStringLiteral("提示|共还原电子文件：1件\n已清除1条记录的全文索引，请重新建立全文索引");
    QTest::newRow("new bytes") << QStringLiteral("办公室") << true << false << cleared;
    QTest::newRow("the bytes it holds") << QStringLiteral("办公室") << false << false
                                        << QStringLiteral("提示|共还原电子文件：1件");
    QTest::newRow("a name holding a folder, a link to that folder first")
        << QStringLiteral("财务/审计") << true << true << cleared;
}

void TestHeldFileRestore::restoredFilesTakeTheirDocuments()
{
    QFETCH(QString, organisation);
    QFETCH(bool, newBytes);
    QFETCH(bool, link);
    QFETCH(QString, told);
    this->organisation = organisation;
    const QStringList ids = saveWithFiles({QStringLiteral("甲"), QStringLiteral("乙")},
                                          {{firstWords(QStringLiteral("甲"))}, {firstWords(QStringLiteral("乙"))}});
    QCOMPARE(indexRecords(ids), QString());
    const QString name = rowsOf(ids.at(0)).value(0);
    QCOMPARE(name.contains(QLatin1Char('/')), link);
    const QString backup = rowPath(QStringLiteral("原文备份"));
    const QString inBackup = backup + QLatin1Char('/') + level()->category->category.name + QLatin1Char('/');
    const QByteArray bytes = newBytes ? scanWords(QStringLiteral("甲")).toUtf8() : readFile(folder() + name);
    QVERIFY(writeFile(inBackup + name, bytes));
    if (link) {
        const QString sub = name.section(QLatin1Char('/'), 0, 0);
        QVERIFY(QStringLiteral("A-link") < sub);
        QVERIFY(QFile::link(sub, inBackup + QStringLiteral("A-link")));
    }

    QStringList boxes;
    QVERIFY(restoreFilesFrom(backup, boxes));
    QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{told}, eventWaitMs);

    QCOMPARE(readFile(folder() + name), bytes);
    QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("A-link")));
    QCOMPARE(flagged(ids.at(0)), !newBytes);
    QVERIFY(flagged(ids.at(1)));
    QCOMPARE(hits(firstWords(QStringLiteral("甲"))), newBytes ? QStringList() : QStringList{ids.at(0)});
    QCOMPARE(hits(firstWords(QStringLiteral("乙"))), QStringList{ids.at(1)});
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

// 甲's file in the backup holds the bytes of its live file when 原文还原
// compares the two, and other bytes when the walk copies it: rewritten in
// place, replaced by a rename (as editors and sync clients save), appended
// to, or written only after the comparison; or the same bytes written again.
// Afterwards 甲's flag and words describe the file on disk: its document of
// the old bytes is gone with its flag, and the note counts it.
void TestHeldFileRestore::restoredSourceChangedAfterListing_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("way");
    for (const QString& organisation : {QStringLiteral("办公室"), QStringLiteral("财务/审计")}) {
        const QString depth = organisation.contains(QLatin1Char('/')) ? QStringLiteral("in a sub-folder, ")
                                                                      : QStringLiteral("in the category's folder, ");
        for (const char* way : {"in place", "by rename", "appended", "written after the comparison", "same bytes"})
            QTest::newRow(qPrintable(depth + QLatin1String(way))) << organisation << QString::fromLatin1(way);
    }
}

void TestHeldFileRestore::restoredSourceChangedAfterListing()
{
    QFETCH(QString, organisation);
    QFETCH(QString, way);
    this->organisation = organisation;
    const QStringList ids = saveWithFiles({QStringLiteral("甲"), QStringLiteral("乙")},
                                          {{firstWords(QStringLiteral("甲"))}, {firstWords(QStringLiteral("乙"))}});
    QCOMPARE(indexRecords(ids), QString());
    const QString name = rowsOf(ids.at(0)).value(0);
    QCOMPARE(name.contains(QLatin1Char('/')), organisation.contains(QLatin1Char('/')));
    const QString backup = rowPath(QStringLiteral("原文备份"));
    const QString inBackup = backup + QLatin1Char('/') + level()->category->category.name + QLatin1Char('/');
    const QString source = inBackup + name;
    const QByteArray old = readFile(folder() + name);
    const QString other = rowsOf(ids.at(1)).value(0);
    QVERIFY(writeFile(inBackup + other, readFile(folder() + other)));
    const bool late = way == QLatin1String("written after the comparison");
    if (late)
        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
    else
        QVERIFY(writeFile(source, old));
    const bool changed = way != QLatin1String("same bytes");
    const QByteArray fresh = scanWords(QStringLiteral("甲")).toUtf8();
    const QByteArray restored = way == QLatin1String("appended") ? old + fresh : changed ? fresh : old;

    // The backup's file changes once the restore has compared it (and the walk listed it).
    bool done = false;
    auto change = [&]() {
        if (done)
            return;
        done = true;
        struct stat before;
        const bool had = ::stat(QFile::encodeName(source).constData(), &before) == 0;
        QFile file(source);
        if (way == QLatin1String("by rename")) {
            QVERIFY(writeFile(source + QStringLiteral(".saving"), restored));
            QCOMPARE(::rename(QFile::encodeName(source + QStringLiteral(".saving")).constData(),
                              QFile::encodeName(source).constData()),
                     0);
        } else if (way == QLatin1String("appended")) {
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(fresh), qint64(fresh.size()));
        } else {
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(restored), qint64(restored.size()));
        }
        file.close();
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(source).constData(), &after), 0);
        QCOMPARE(had && after.st_ino == before.st_ino, had && way != QLatin1String("by rename"));
    };
    if (late) {
        XtszContentPanel::restoreCrashHook = [&](const QString& step, int) {
            if (step == QLatin1String("files restore cleared"))
                change();
            return false;
        };
    } else {
        XtszFolderWalk::listedHook = [&](const QString&) { change(); };
    }

    QStringList boxes;
    QVERIFY(restoreFilesFrom(backup, boxes));
    const QString told = QStringLiteral("提示|共还原电子文件：2件")
                         + (changed ? QStringLiteral("\n已清除1条记录的全文索引，请重新建立全文索引") : QString());
    QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{told}, eventWaitMs);
    QVERIFY(done);
    XtszFolderWalk::listedHook = nullptr;
    XtszContentPanel::restoreCrashHook = nullptr;

    QCOMPARE(readFile(folder() + name), restored);
    QCOMPARE(flagged(ids.at(0)), !changed);
    QVERIFY(flagged(ids.at(1)));
    QCOMPARE(hits(firstWords(QStringLiteral("甲"))), changed ? QStringList() : QStringList{ids.at(0)});
    QCOMPARE(hits(firstWords(QStringLiteral("乙"))), QStringList{ids.at(1)});
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
    // 建立全文索引 indexes the bytes on disk: the new words are found.
    QCOMPARE(indexThroughPage({ids.at(0)}), QStringLiteral("提示|建立全文索引:1条"));
    QCOMPARE(hits(scanWords(QStringLiteral("甲"))), changed ? QStringList{ids.at(0)} : QStringList());
    QVERIFY(flagged(ids.at(0)));
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestHeldFileRestore)
#include "tst_heldfilerestore.moc"
