// Record changes on the arrangement page and the full-text index following
// them: an insert that renumbers records beyond the page, each way a record's
// files, values or order change or the record goes, and operations refused
// whole while another program holds the store.

#include "arrangementpagekit.h"
#include "testsupport/writelock.h"

#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/desktophooks.h"

#include <QtTest>

using namespace ArrangementPageKit;

// Each slot works on records the PageFixture seeds, reached through fx.window, fx.dataDir and
// fx.tmp, and on helpers it supplies such as level, showPage, selectRows and indexedGroup.
class TestArrangementChanges : public PageFixture
{
    Q_OBJECT

private slots:
    void insertRenumbersIndexBeyondThePage();
    void indexFollowsEveryChange_data();
    void indexFollowsEveryChange();
    void busyDatabaseOnThePage_data();
    void busyDatabaseOnThePage();
};

// An insert at the top of a level larger than one page renumbers records on
// every page: the index document of a record far beyond the page shown takes
// its new archive number, and a hit on it names the record.
void TestArrangementChanges::insertRenumbersIndexBeyondThePage()
{
    Business* business = fx.window->context()->business;
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    const QString titleColumn = CategoryLookup::columnId(files, QStringLiteral("题名"));
    // op reads and writes the level-2 records of boxCategory through the window's business session
    // straight away, without the page, so the test can set up and check the store on its own.
    BuArchiveCategoryLevel op(business->session(), files);
    // Finds the record whose 题名 equals title; when none matches, found.value(0) is a default
    // record, so an empty sysId marks a title that is not stored.
    auto stored = [&](const QString& title) {
        QList<VeskArchiveLevelRecordData> found;
        op.loadArchives(found, {VeskArchiveLevelFilterData(titleColumn, QStringLiteral("="), title)}, {}, 0, 0,
                        nullptr);
        return found.value(0);
    };
    // One group of the business office across both pages: the first record,
    // records just past the first page and one far beyond it.
    QStringList group;
    // Two records on either side of the page end and one far past it, so the renumbering reaches
    // beyond the page in more than one place.
    for (const char* title : {"文件00000", "文件05000", "文件05001", "文件05002", "文件09000"})
        group.append(stored(QString::fromUtf8(title)).sysId);
    QVERIFY(!group.contains(QString()));
    // Giving all five the level's own 全宗号 and the same 机构(问题) 业务科 puts them in one numbering
    // group; an empty string back means the update succeeded.
    QCOMPARE(op.updateArchives(group, CategoryLookup::columnId(files, QStringLiteral("全宗号")), files->getQZH()),
             QString());
    QCOMPARE(op.updateArchives(group, CategoryLookup::columnId(files, QStringLiteral("机构(问题)")),
                               QStringLiteral("业务科")),
             QString());
    const VeskArchiveLevelRecordData far = stored(QStringLiteral("文件09000"));
    QVERIFY(!far.sysId.isEmpty());
    // 文件09000 is fifth of the five in title order, so before the insert its number must end in
    // -YWK-0005.
    const QString oldNumber = valueOf(files, far, QStringLiteral("档号"));
    QVERIFY2(oldNumber.endsWith(QStringLiteral("-YWK-0005")), qPrintable(oldNumber));
    {
        // The block ends this writer's life before the store flag is set and before the page opens
        // the index.
        FullSearchText index(MainWindow::m_appPath, fx.dataDir);
        QVERIFY(index.beginIndexWrite());
        // The values follow the field order: category, record id, archive number and the text that
        // is searched for at the end.
        QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
        fields << QStringLiteral("DH") << QStringLiteral("TEXT");
        QVERIFY(index.indexWrite(fields, {boxCategory, far.sysId, oldNumber, QStringLiteral("远处记录的全文")}));
        QVERIFY(index.endIndexWrite(true));
    }
    // Marks the record as indexed in the store, so its document counts as current and must be
    // renumbered rather than left stale.
    QCOMPARE(op.updateFullSearchIndex({far.sysId}, true), QString());

    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The level spans more than one page, and the loop below proves the far record is not loaded,
    // so only renumbering that reaches past the page can fix its document.
    QVERIFY(tab->pageSize < tab->totalCount);
    for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records))
        QVERIFY(r.sysId != far.sysId);
    // Source row 0 is mapped through the proxy so that the view's sort cannot pick another row.
    selectRows(tab, {tab->proxyModel->mapFromSource(tab->gridModel->index(0, 0)).row()});
    MessageBoxCatcher boxes;
    // Replaces the dialog's exec: only the insert form is filled and saved, and any other dialog
    // is rejected; 机构(问题) 业务科 puts the new record in the group.
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form || form->currentMode() != QLatin1String("insert"))
            return int(QDialog::Rejected);
        form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("年度")))->setValue(QStringLiteral("2023"));
        form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("保管期限")))
            ->setValue(QStringLiteral("永久"));
        form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("机构(问题)")))
            ->setValue(QStringLiteral("业务科"));
        form->fieldEditor(titleColumn)->setValue(QStringLiteral("插在最前"));
        form->on_save_pushButton_clicked();
        return int(form->saved ? QDialog::Accepted : QDialog::Rejected);
    };
    button(panel, "insert_toolButton")->click();
    // Cleared at once so that later dialogs in this process are not filled by this hook.
    DesktopHooks::execHook = nullptr;
    // Any message box shown during the insert fails the test, and they are listed joined by '/'.
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QCOMPARE(valueOf(files, tab->levelData->records.at(0), QStringLiteral("题名")), QStringLiteral("插在最前"));

    // Read again from the store, since the far record is not on the page; one record ahead of it
    // moves 0005 to 0006.
    const QString newNumber = valueOf(files, stored(QStringLiteral("文件09000")), QStringLiteral("档号"));
    QVERIFY2(newNumber.endsWith(QStringLiteral("-YWK-0006")), qPrintable(newNumber));
    FullSearchText index(MainWindow::m_appPath, fx.dataDir);
    // Hits carry the requested fields in order, AID then DH; exactly one hit shows that the old
    // document was replaced, not joined by a second.
    const QList<QStringList> hits = index.search(QStringLiteral("远处记录的全文"), {QStringLiteral("AID"), QStringLiteral("DH")},
                                                 {}, QStringLiteral("TEXT"), {boxCategory}, false, nullptr, 0, 0,
                                                 nullptr);
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits.first().value(0), far.sysId);
    QCOMPARE(hits.first().value(1), newNumber);
}

// Each way a record's files, values or order change, or the record goes,
// leaves every document of the category with a current, flagged record and
// with the catalogue values it holds now.
void TestArrangementChanges::indexFollowsEveryChange_data()
{
    // Each row uses its own year, so the rows never share a group or its documents.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("year");
    // Counted over the three records the group held before the change: one delete leaves 2, a
    // batch delete of two leaves 1, and a new record is not counted.
    QTest::addColumn<int>("documents"); // of the group, afterwards
    QTest::newRow("files edited in the form, then deleted") << "files then delete" << "2041" << 2;
    QTest::newRow("batch delete") << "batch delete" << "2042" << 1;
    QTest::newRow("insert") << "insert" << "2043" << 3;
    QTest::newRow("edit") << "edit" << "2044" << 3;
    QTest::newRow("archive numbers made again") << "archive numbers" << "2045" << 3;
    QTest::newRow("record order moved") << "move" << "2046" << 3;
}

void TestArrangementChanges::indexFollowsEveryChange()
{
    QFETCH(QString, change);
    QFETCH(QString, year);
    QFETCH(int, documents);
    DazlAndDalyContentPanel* panel = nullptr;
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    const QString titleColumn = CategoryLookup::columnId(files, QStringLiteral("题名"));
    const QString numberColumn = CategoryLookup::columnId(files, QStringLiteral("档号"));
    DazlAndDalyContentPanelTabData* tab = indexedGroup(year, &panel);
    QVERIFY(tab);
    // The group's documents must agree with its records before the change, so any fault found
    // later comes from the change.
    QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    // Writes 手编 and the first four characters of sys_id straight into SQLite for the year's
    // records, then indexes them, so the documents start out holding numbers that did not come
    // from the program.
    if (change == QLatin1String("archive numbers")) {
        // Archive numbers written by another program, indexed as they are.
        QCOMPARE(RecordSeeding::sqliteExec(
                     fx.dataDir, QStringLiteral("update [%1_2] set [%2]='手编'||substr([sys_id],1,4) where [%3]='%4'")
                                     .arg(files->category->category.tableName,
                                          CategoryLookup::physicalColumn(files, numberColumn),
                                          CategoryLookup::physicalColumn(
                                              files, CategoryLookup::columnId(files, QStringLiteral("年度"))),
                                          year)),
                 SQLITE_OK);
        // Reloads the page so that its records carry the numbers written behind its back.
        panel->refresh(true, 1);
        QVERIFY(IndexAgreement::indexRecords(fx.window->context()->business, files, fx.dataDir,
                                             tab->levelData->records, year + QStringLiteral("年的全文")));
        QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    }
    // Copied now so that documents can later be matched to the records as they were, including
    // those the change deletes.
    const QList<VeskArchiveLevelRecordData> before = tab->levelData->records;
    // Answers yes to every confirmation the operations ask.
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    const QString added = fx.tmp.path() + QStringLiteral("/补充%1.txt").arg(year);
    QVERIFY(writeFile(added, "补充的电子文件"));
    // The file dialog returns only the one file written above.
    DesktopHooks::openFileNamesHook
        = [&](QWidget*, const QString&, const QString&, const QString&) { return QStringList{added}; };
    // Any number asked for is 1 and accepted; moving row 2 to position 1 is what the move row
    // checks.
    DesktopHooks::getIntHook = [](QWidget*, const QString&, const QString&, int, int, int, int, bool* ok) {
        *ok = true;
        return 1; // the first row
    };
    // The files row adds the file and saves, the insert row fills a full record of the year, and
    // the rest change only the title.
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        if (change == QLatin1String("files then delete")) {
            form->on_files_add_pushButton_clicked();
        } else if (change == QLatin1String("insert")) {
            form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("年度")))->setValue(year);
            form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("保管期限")))
                ->setValue(QStringLiteral("永久"));
            form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("机构(问题)")))
                ->setValue(QStringLiteral("办公室"));
            form->fieldEditor(titleColumn)->setValue(QStringLiteral("插入的文件"));
        } else {
            form->fieldEditor(titleColumn)->setValue(QStringLiteral("改过题名的文件"));
        }
        form->on_save_pushButton_clicked();
        return int(form->saved ? QDialog::Accepted : QDialog::Rejected);
    };
    MessageBoxCatcher boxes;
    auto viewRow = [&](int row) { return tab->proxyModel->mapFromSource(tab->gridModel->index(row, 0)).row(); };
    if (change == QLatin1String("files then delete")) {
        selectRows(tab, {viewRow(1)});
        button(panel, "edit_toolButton")->click();
        // Adding a file clears the record's index flag; the delete that follows must still remove
        // its document.
        QVERIFY(!tab->levelData->records.at(1).fullSearchIndex);
        selectRows(tab, {viewRow(1)});
        panel->on_delete_toolButton_clicked();
    } else if (change == QLatin1String("batch delete")) {
        selectRows(tab, {viewRow(0), viewRow(2)});
        panel->on_batchdelete_toolButton_clicked();
        // The message arrives later, so the check waits for it; clearing the list keeps the later
        // check to boxes shown after it.
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|删除记录[2]条")});
        boxes.seen.clear();
    } else if (change == QLatin1String("insert")) {
        selectRows(tab, {viewRow(1)});
        button(panel, "insert_toolButton")->click();
    } else if (change == QLatin1String("edit")) {
        selectRows(tab, {viewRow(1)});
        button(panel, "edit_toolButton")->click();
    } else if (change == QLatin1String("archive numbers")) {
        selectRows(tab, {viewRow(0), viewRow(1), viewRow(2)});
        panel->on_makeDH_toolButton_clicked();
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|重新生成档号[3]条")});
        boxes.seen.clear();
    } else {
        selectRows(tab, {viewRow(2)});
        panel->on_adjustOrder_toolButton_clicked();
    }
    // Clears every hook so later tests get real dialogs.
    DesktopHooks::reset();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    // The group's documents and the numbers the change left in them.
    const QMap<QString, QStringList> stored = IndexAgreement::documents(fx.dataDir, boxCategory);
    QStringList kept;
    QStringList numbers;
    for (const VeskArchiveLevelRecordData& r : before) {
        if (stored.contains(r.sysId.toUpper())) {
            kept.append(r.sysId);
            numbers.append(stored.value(r.sysId.toUpper()).value(0).section(QLatin1Char('-'), -1));
        }
    }
    QCOMPARE(kept.size(), documents);
    // Inserting at row 1 gives the new record 0002, so the old rows 1 and 2 go to 0003 and 0004;
    // moving row 2 to the top gives 0002, 0003, 0001; an edit keeps 0001 to 0003.
    if (change == QLatin1String("insert"))
        QCOMPARE(numbers, QStringList({"0001", "0003", "0004"}));
    else if (change == QLatin1String("move"))
        QCOMPARE(numbers, QStringList({"0002", "0003", "0001"}));
    else if (change == QLatin1String("edit"))
        QCOMPARE(numbers, QStringList({"0001", "0002", "0003"}));
    else if (change == QLatin1String("archive numbers"))
        QCOMPARE(numbers.join(QLatin1Char(',')).count(QStringLiteral("手编")), 0); // made from their parts again
    // Field 4 of the document holds the title, so the edit must reach the index.
    if (change == QLatin1String("edit"))
        QCOMPARE(stored.value(before.at(1).sysId.toUpper()).value(4), QStringLiteral("改过题名的文件"));
}

// Another program holds the store's write lock: 重排自增, the index flags
// of an index run and a delete wait for it, then fail whole and say why; the
// records, their documents and the marks the page shows stay as they were.
void TestArrangementChanges::busyDatabaseOnThePage_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("message");
    // Each row's expected message is its operation's failure text followed by this shared suffix.
    const QString busy = QStringLiteral("：数据库正被其他程序占用，请稍后再试（database is locked）");
    QTest::newRow("重排自增") << "renumber" << "2051" << QStringLiteral("更新失败") + busy;
    QTest::newRow("全文索引") << "index" << "2052" << QStringLiteral("建立全文索引失败") + busy;
    QTest::newRow("删除") << "delete" << "2053" << QStringLiteral("删除失败") + busy;
}

void TestArrangementChanges::busyDatabaseOnThePage()
{
    QFETCH(QString, operation);
    QFETCH(QString, year);
    QFETCH(QString, message);
    DazlAndDalyContentPanel* panel = nullptr;
    DazlAndDalyContentPanelTabData* tab = indexedGroup(year, &panel);
    QVERIFY(tab);
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    // Numbers out of step, for the renumbering to change; new texts, for the
    // index run to write.
    const QString folder = fx.dataDir + QStringLiteral("files/") + files->category->category.name + QLatin1Char('/');
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records)) {
        QStringList names;
        QCOMPARE(op.loadAttachment(r.sysId, names), QString());
        QVERIFY(writeFile(folder + names.value(0), "重新索引的新内容"));
    }
    // Setting 件号 to 9 on all of the year's records puts them out of step, so a renumbering that
    // got through would change the store.
    QCOMPARE(RecordSeeding::sqliteExec(fx.dataDir,
                                       QStringLiteral("update [%1] set [%2]='9' where [%3]='%4'")
                                           .arg(files->category->category.tableName + QStringLiteral("_2"),
                                                CategoryLookup::physicalColumn(
                                                    files, CategoryLookup::columnId(files, QStringLiteral("件号"))),
                                                CategoryLookup::physicalColumn(
                                                    files, CategoryLookup::columnId(files, QStringLiteral("年度"))),
                                                year)),
             SQLITE_OK);
    panel->refresh(true, 1);
    const QList<VeskArchiveLevelRecordData> before = tab->levelData->records;
    const QMap<QString, QStringList> documentsBefore = IndexAgreement::documents(fx.dataDir, boxCategory);
    // A snapshot of each stored record of the year as id, order, flag and values joined by '|',
    // compared whole before and after.
    auto storedGroup = [&]() {
        QList<VeskArchiveLevelRecordData> records;
        op.loadArchives(records,
                        {VeskArchiveLevelFilterData(CategoryLookup::columnId(files, QStringLiteral("年度")),
                                                    QStringLiteral("="), year)},
                        {}, 0, 0, nullptr);
        QStringList out;
        for (const VeskArchiveLevelRecordData& r : qAsConst(records))
            out << QStringLiteral("%1|%2|%3|").arg(r.sysId).arg(r.userOrder).arg(r.fullSearchIndex)
                       + r.values.join(QLatin1Char('|'));
        return out;
    };
    const QStringList storedBefore = storedGroup();

    // A write lock on the store's database, held as another program would hold it, for the
    // duration of the operation.
    WriteLock other(fx.dataDir + QStringLiteral("db/adb.db"));
    QVERIFY(other.hold());
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    selectRows(tab, {0, 1, 2});
    if (operation == QLatin1String("renumber"))
        panel->on_makeZiZhengNie_toolButton_clicked();
    else if (operation == QLatin1String("index"))
        panel->on_makefullsearchIndex_toolButton_clicked();
    else
        panel->on_delete_toolButton_clicked();
    // Waits until the operation has failed and shown its error box.
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("错误|") + message});
    // Released before the checks so that reading the store is not held up.
    other.release();
    DesktopHooks::askHook = nullptr;
    // Store, documents and the page's records must all equal their state before the operation, so
    // nothing was partly done.
    QCOMPARE(storedGroup(), storedBefore);
    QCOMPARE(IndexAgreement::documents(fx.dataDir, boxCategory), documentsBefore);
    QCOMPARE(tab->levelData->records.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(tab->levelData->records.at(i).sysId, before.at(i).sysId);
        QCOMPARE(tab->levelData->records.at(i).fullSearchIndex, before.at(i).fullSearchIndex);
        QCOMPARE(tab->levelData->records.at(i).values, before.at(i).values);
    }
    QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    // No document holds the new file contents, so the index run wrote nothing.
    FullSearchText index(MainWindow::m_appPath, fx.dataDir);
    QCOMPARE(index.search(QStringLiteral("重新索引的新内容"), {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"),
                          {boxCategory}, false, nullptr, 0, 0, nullptr)
                 .size(),
             0);
}

// Builds the application and runs each private slot, once for each data row where a slot has them.
QTEST_MAIN(TestArrangementChanges)
#include "tst_arrangementchanges.moc"
