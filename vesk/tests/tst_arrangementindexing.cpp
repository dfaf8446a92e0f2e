// The full-text index run of the arrangement page: what it indexes from the
// attached files and their OCR texts, a cancel, the worker program missing,
// hanging or crashing, and deleting indexed records.

#include "arrangementpagekit.h"
#include "hostilepdfs.h"
#include "ofdpackage.h"

#include "vesk/core/fulltextworker.h"
#include "vesk/desktophooks.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using namespace ArrangementPageKit;

class TestArrangementIndexing : public PageFixture
{
    Q_OBJECT

private slots:
    void fullTextIndexing();
    void fullTextIndexWithoutWorker_data();
    void fullTextIndexWithoutWorker();
    void deleteAndBatchDelete();
};

void TestArrangementIndexing::fullTextIndexing()
{
    Business* business = fx.window->context()->business;
    BuVeskArchiveCategoryLevelData* lv = level(volumeCategory, 2);
    QString titleColumn;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        QStringList columnIds;
        QStringList values;
        for (const BuSysArchiveColumnData& c : qAsConst(lv->columns)) {
            if (c.name == QStringLiteral("年度") || c.name == QStringLiteral("保管期限")
                || c.name == QStringLiteral("题名")) {
                columnIds.append(c.sysId);
                values.append(c.name == QStringLiteral("年度")       ? QStringLiteral("2023")
                              : c.name == QStringLiteral("保管期限") ? QStringLiteral("永久")
                                                                     : QStringLiteral("索引文件%1").arg(i));
                if (c.name == QStringLiteral("题名"))
                    titleColumn = c.sysId;
            }
        }
        VeskArchiveLevelRecordData record;
        QStringList files;
        BuArchiveCategoryLevel op(business->session(), lv);
        QCOMPARE(op.saveArchives(columnIds, values, record, files, 0), QString());
        ids.append(record.sysId);
    }
    const QString folder = fx.dataDir + QStringLiteral("files/案卷档案/");
    auto attach = [&](int i, const QString& sourceName, const QByteArray& content) -> QString {
        const QString source = fx.tmp.path() + QStringLiteral("/") + sourceName;
        if (!writeFile(source, content))
            return QString();
        VeskArchiveLevelRecordData record;
        BuArchiveCategoryLevel op(business->session(), lv);
        if (!op.loadArchive(ids.at(i), record).isEmpty())
            return QString();
        QStringList files{source};
        if (!op.updateArchive(record, {titleColumn}, {QStringLiteral("索引文件%1").arg(i)}, true, files, false)
                 .isEmpty()
            || files.size() != 1 || !writeFile(folder + files.first(), content))
            return QString();
        return files.first();
    };
    QDir().mkpath(folder);
    const QString first = attach(0, QStringLiteral("一号.txt"),
                                 QByteArray("全文索引测试甲") + QByteArray(1, '\0') + QByteArray("之后不读"));
    const QString scan = attach(1, QStringLiteral("scan.JPG"), QByteArray("\xff\xd8"));
    QVERIFY(!first.isEmpty());
    QVERIFY(!scan.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("ocr_output/") + scan + QStringLiteral(".fsi.txt"),
                      QByteArray("扫描识别乙")));

    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QList<int> rows;
    for (int r = 0; r < tab->levelData->getRecordsCount(); ++r) {
        if (ids.contains(tab->levelData->records.at(r).sysId))
            rows.append(tab->proxyModel->mapFromSource(tab->gridModel->index(r, 0)).row());
    }
    QCOMPARE(rows.size(), 3);
    auto found = [&](const QString& word) { return textHits(fx.dataDir, volumeCategory, word); };
    auto flagOf = [&](int i) {
        for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records)) {
            if (r.sysId == ids.at(i))
                return r.fullSearchIndex;
        }
        return false;
    };
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("提示|建立全文索引:2条")});
    QCOMPARE(found(QStringLiteral("全文索引测试甲")), QStringList{ids.at(0)});
    QVERIFY(found(QStringLiteral("之后不读")).isEmpty()); // the text ends at the NUL byte
    QCOMPARE(found(QStringLiteral("扫描识别乙")), QStringList{ids.at(1)});
    QVERIFY(flagOf(0) && flagOf(1) && !flagOf(2));

    // A cancelled run changes nothing: the old documents stay.
    QVERIFY(writeFile(folder + first, QByteArray("新内容丙")));
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, []() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QProgressDialog*>(w))
                dialog->cancel();
        }
    });
    canceller.start(0);
    boxes.seen.clear();
    selectRows(tab, rows); // every change of the records resets the view's selection
    panel->on_makefullsearchIndex_toolButton_clicked();
    canceller.stop();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QCOMPARE(found(QStringLiteral("全文索引测试甲")), QStringList{ids.at(0)});
    QVERIFY(found(QStringLiteral("新内容丙")).isEmpty());
    QVERIFY(flagOf(0));

    // Indexing again replaces the documents; a record that no longer gives text
    // loses its document and its mark.
    QVERIFY(QFile::remove(folder + QStringLiteral("ocr_output/") + scan + QStringLiteral(".fsi.txt")));
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("提示|建立全文索引:1条")});
    QCOMPARE(found(QStringLiteral("新内容丙")), QStringList{ids.at(0)});
    QVERIFY(found(QStringLiteral("全文索引测试甲")).isEmpty());
    QVERIFY(found(QStringLiteral("扫描识别乙")).isEmpty());
    QVERIFY(flagOf(0) && !flagOf(1));

    // A file that hangs the text worker gives its OCR text, as a damaged file
    // does. A file that crashes it, or a PDF that hangs the PDF library, with
    // no OCR text could not be read: its record keeps its document and its
    // mark (record 0), or stays without one (record 2), and the result names
    // the files.
    FullTextExtractionPool::settings().arguments = QStringList{QStringLiteral("--test-faults")};
    FullTextExtractionPool::settings().fileTimeoutMs = 2000;
    const QString hung = attach(1, QStringLiteral("挂起.ofd"), QByteArray(FullTextWorker::hangMarker));
    const QString crashed = attach(2, QStringLiteral("崩溃.pdf"), QByteArray(FullTextWorker::abortMarker));
    const QString lost = attach(0, QStringLiteral("损坏.pdf"), HostilePdfs::selfKids());
    QVERIFY(!hung.isEmpty() && !crashed.isEmpty() && !lost.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("ocr_output/") + hung + QStringLiteral(".fsi.txt"),
                      QByteArray("挂起文件识别丁")));
    boxes.seen.clear();
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen,
                              QStringList{QStringLiteral("提示|建立全文索引:1条\n2个文件无法读取，其全文索引未改变：")
                                          + lost + QStringLiteral("、") + crashed},
                              60000);
    QCOMPARE(found(QStringLiteral("新内容丙")), QStringList{ids.at(0)});
    QCOMPARE(found(QStringLiteral("挂起文件识别丁")), QStringList{ids.at(1)});
    QVERIFY(flagOf(0) && flagOf(1) && !flagOf(2));
    QCOMPARE(childProcesses(), QStringList());
    QVERIFY(logText().contains(QStringLiteral("2个文件无法读取，其全文索引未改变：") + lost));

    // While the first record's file holds its worker, the progress dialog
    // shows that record, value 1 and its first file, as it began. A cancel
    // then stops the workers at once and commits nothing.
    FullTextExtractionPool::settings().fileTimeoutMs = 3600 * 1000;
    QVERIFY(writeFile(folder + first, QByteArray("再次内容己")));
    QString shownLabel;
    int shownValue = -1;
    QElapsedTimer waiting;
    waiting.start();
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&]() {
        if (childProcesses().isEmpty() && waiting.elapsed() < eventWaitMs)
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            if (dialog->labelText() != lost && waiting.elapsed() < eventWaitMs)
                continue;
            shownLabel = dialog->labelText();
            shownValue = dialog->value();
            dialog->cancel();
        }
    });
    stopper.start(50);
    boxes.seen.clear();
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    stopper.stop();
    QCOMPARE(shownLabel, lost);
    QCOMPARE(shownValue, 1);
    QCOMPARE(childProcesses(), QStringList());
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QVERIFY(found(QStringLiteral("再次内容己")).isEmpty());
    QCOMPARE(found(QStringLiteral("新内容丙")), QStringList{ids.at(0)});
    QCOMPARE(found(QStringLiteral("挂起文件识别丁")), QStringList{ids.at(1)});
    QVERIFY(flagOf(0) && flagOf(1) && !flagOf(2));
    FullTextExtractionPool::settings().arguments.clear();
    FullTextExtractionPool::settings().fileTimeoutMs = FullTextExtractionPool::Settings().fileTimeoutMs;

    // Detaching files drops the record's document and mark.
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    selectRows(tab, {rows.first()});
    boxes.seen.clear();
    panel->on_unAttachFiles_toolButton_clicked();
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|解挂目录[1]条")});
    DesktopHooks::askHook = nullptr;
    QVERIFY(found(QStringLiteral("新内容丙")).isEmpty());
}

void TestArrangementIndexing::fullTextIndexWithoutWorker_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << "missing/vesk-textworker"
                             << "找不到全文索引程序：";
    QTest::newRow("not executable") << "plain-textworker"
                                    << "找不到全文索引程序：";
    QTest::newRow("ends at once") << "ending-textworker"
                                  << "无法运行全文索引程序：";
    // Started, and never says it is ready: given up at the start's time
    // limit, or at once when the progress dialog shown meanwhile is cancelled.
    QTest::newRow("never says it is ready") << "silent-textworker"
                                            << "无法运行全文索引程序：";
    QTest::newRow("never says it is ready, cancelled") << "silent-textworker" << QString();
}

// Without a worker program that runs, the run refuses at once and names the
// program: no file is read (not in the program either), and neither the index
// nor a record's mark changes.
void TestArrangementIndexing::fullTextIndexWithoutWorker()
{
    QFETCH(QString, program);
    QFETCH(QString, error);
    const QString dir = fx.tmp.path() + QStringLiteral("/");
    QVERIFY(writeFile(dir + QStringLiteral("plain-textworker"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(writeFile(dir + QStringLiteral("ending-textworker"), "#!/bin/sh\nexit 1\n"));
    QVERIFY(QFile::setPermissions(dir + QStringLiteral("ending-textworker"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeFile(dir + QStringLiteral("silent-textworker"), "#!/bin/sh\nexec sleep 600\n"));
    QVERIFY(QFile::setPermissions(dir + QStringLiteral("silent-textworker"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto restore = qScopeGuard([]() {
        FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
        FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
        DesktopHooks::askHook = nullptr;
    });
    FullTextExtractionPool::settings().program = dir + program;
    // Cancelled, nothing else ends the wait.
    FullTextExtractionPool::settings().startTimeoutMs = error.isEmpty() ? 3600 * 1000 : 2000;

    // The three records of the indexing test, one of them with a document.
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    auto marks = [&]() {
        QStringList seen;
        for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records))
            seen << r.sysId + QLatin1Char('=') + QString::number(r.fullSearchIndex);
        seen.sort();
        return seen;
    };
    auto indexBytes = [this]() {
        QFile file(FullSearchText::indexFolder(fx.dataDir) + FullSearchText::indexFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QStringList marksBefore = marks();
    QVERIFY(marksBefore.join(QLatin1Char(' ')).contains(QLatin1String("=1")));
    const QByteArray indexBefore = indexBytes();
    QVERIFY(!indexBefore.isEmpty());

    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    // The progress dialog tells of the start while the program comes up.
    QString shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            if (shown.isEmpty())
                shown = dialog->labelText();
            // Cancelled while the program runs and is waited for.
            if (error.isEmpty() && !childProcesses().isEmpty())
                dialog->cancel();
        }
    });
    watcher.start(20);
    selectRows(tab, {0, 1, 2});
    panel->on_makefullsearchIndex_toolButton_clicked();
    watcher.stop();
    QCOMPARE(boxes.seen,
             error.isEmpty() ? QStringList() : QStringList{QStringLiteral("错误|") + error + dir + program});
    if (program == QLatin1String("silent-textworker"))
        QCOMPARE(shown, QStringLiteral("正在启动全文索引程序……"));
    QCOMPARE(childProcesses(), QStringList());
    QCOMPARE(marks(), marksBefore);
    QVERIFY(indexBytes() == indexBefore);
    panel->refresh(true, 1);
    QCOMPARE(marks(), marksBefore);

    // The panel's own readers of one file go through the worker as well:
    // without one they read nothing, with one they give the file's text.
    QString ofd = dir + QStringLiteral("good.ofd");
    QVERIFY(OfdPackage::save(ofd, OfdPackage::zipBytes(OfdPackage::standard())));
    FullTextExtractionPool::settings().startTimeoutMs = 2000;
    QCOMPARE(DazlAndDalyContentPanel::getOfdText(ofd), QString());
    FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
    FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
    QCOMPARE(DazlAndDalyContentPanel::getOfdText(ofd), QStringLiteral("电子档案\n第二页"));
    QCOMPARE(childProcesses(), QStringList());
}

void TestArrangementIndexing::deleteAndBatchDelete()
{
    // The volume category's file level holds the three records of the indexing test.
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;

    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, []() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QProgressDialog*>(w))
                dialog->cancel();
        }
    });
    selectRows(tab, {0, 1, 2});
    canceller.start(0);
    panel->on_batchdelete_toolButton_clicked();
    canceller.stop();
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    panel->refresh(true, 1);
    QCOMPARE(tab->totalCount, 3); // rolled back

    selectRows(tab, {0, 2});
    panel->on_batchdelete_toolButton_clicked();
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|删除记录[2]条")});
    QCOMPARE(tab->levelData->getRecordsCount(), 1);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共1条"));

    selectRows(tab, {0});
    panel->on_delete_toolButton_clicked();
    QCOMPARE(tab->levelData->getRecordsCount(), 0);
    panel->refresh(true, 1);
    QCOMPARE(tab->totalCount, 0);
    DesktopHooks::askHook = nullptr;
}

QTEST_MAIN(TestArrangementIndexing)
#include "tst_arrangementindexing.moc"
