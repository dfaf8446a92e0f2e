/*
 * Tests the category tree model, which shows the configuration tree as one visible root item with
 * units, their categories and, optionally, second-level nodes below. init extends the fixture tree
 * with a prepended templates unit and a second unit, then builds a fresh model on it; cleanup
 * deletes the model before the tree its items point into. Helpers walk indexes by row path from
 * the visible root and read or set check states, which the model keeps as 0, 1 and 2 and spreads
 * to descendants and ancestors. Other tests cover index and parent rules, text and icons, the
 * second-level and check-box switches, breadth-first collection of checked items, the read-only
 * header and structure, and rebuilding on a new tree.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QIcon>

#include <memory>

#include "datamodel/veskcategorytreeviewmodel.h"
#include "tesselfixture.h"

using namespace tesselfixture;

// Tree shown by the model built on the fixture below:
//   我的档案
//     北岸档案研究所 (U1)
//       文书档案 (C1): 办公室, 财务科
//     第二单位 (U2)
//       照片档案 (C2)
//       科技档案 (C3): 基建
// The all-zero unit that holds the standard templates comes first and is not shown.
class TestTreeModel : public QObject
{
    Q_OBJECT

private slots:
    // Called around every run, so check states and tree edits never carry over between tests.
    void init();
    void cleanup();

    void modelTester_data();
    void modelTester();
    void emptyModel();
    void onlyTemplateUnit();
    void indexes();
    void displayAndIcons();
    void secondLevelSwitch();
    void checkBoxesSwitch();
    void checkingSpreads();
    void uncheckingCategories();
    void partlyCheckedValueUnchecks();
    void checkedItemsBreadthFirst();
    void checkSignals();
    void header();
    void structureCannotBeEdited();
    void rebuildAndRefresh();

private:
    // indexAt({}) is the visible root, and each number then picks a child row, so {1, 1, 0} is the
    // second unit's second category's first second-level node.
    QModelIndex indexAt(std::initializer_list<int> path) const;
    // Reads the item's own checkState through the index's internal pointer rather than data(), so
    // it works whether or not check boxes are shown.
    int state(std::initializer_list<int> path) const;
    // Sets a state through setData with CheckStateRole and fails the test if setData returns
    // false.
    void check(std::initializer_list<int> path, int value);

    BuVeskArchiveData* m_root = nullptr;
    VeskCategoryTreeViewModel* m_model = nullptr;
};

void TestTreeModel::init()
{
    m_root = buildTree();
    // Prepending moves buildTree's unit to companies[1], while it stays row 0 under the visible
    // root.
    auto* templates
        = new BuVeskCompanyData(m_root, BuSysCompanyData("00000000-0000-0000-0000-000000000000", "模板单位", "0000"));
    m_root->companies.prepend(templates);
    addCategory(templates, "T1", "标准门类");

    // The second unit becomes companies[2] and row 1; C3 gets one second-level node and C2 none.
    BuVeskCompanyData* second = addUnit(m_root, "22222222-0000-0000-0000-000000000000", "第二单位", "Z002");
    addCategory(second, "C2", "照片档案");
    addSecondDir(addCategory(second, "C3", "科技档案"), entry("JGWT", "基建", "JJ"));

    m_model = new VeskCategoryTreeViewModel;
    // Every test starts from a model on the full tree with the default switches: no check boxes
    // and second level shown.
    m_model->setBuVeskArchivesData(m_root);
}

void TestTreeModel::cleanup()
{
    // The model goes first, since its items hold pointers into m_root.
    delete m_model;
    m_model = nullptr;
    delete m_root;
    m_root = nullptr;
}

QModelIndex TestTreeModel::indexAt(std::initializer_list<int> path) const
{
    QModelIndex index = m_model->index(0, 0);
    for (int row : path)
        index = m_model->index(row, 0, index);
    return index;
}

int TestTreeModel::state(std::initializer_list<int> path) const
{
    auto* item = static_cast<VeskCategoryTreeViewModelItem*>(indexAt(path).internalPointer());
    return item->checkState;
}

void TestTreeModel::check(std::initializer_list<int> path, int value)
{
    QVERIFY(m_model->setData(indexAt(path), value, Qt::CheckStateRole));
}

void TestTreeModel::modelTester_data()
{
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("showJGWT");
    // Every combination of the two switches runs the same sequence of checks, rebuilds and refused
    // edits under the tester.
    QTest::newRow("plain, second level") << false << true;
    QTest::newRow("plain, no second level") << false << false;
    QTest::newRow("check boxes, second level") << true << true;
    QTest::newRow("check boxes, no second level") << true << false;
}

void TestTreeModel::modelTester()
{
    QFETCH(bool, checkable);
    QFETCH(bool, showJGWT);
    m_model->setCheckable(checkable);
    m_model->setShowJGWT(showJGWT);
    QAbstractItemModelTester tester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Checking and unchecking at several depths makes the model emit dataChanged for each touched
    // item, which the tester checks against the structure.
    check({1, 1}, Qt::Checked);
    check({0}, Qt::Checked);
    check({1, 0}, Qt::Unchecked);
    // refresh and a second setBuVeskArchivesData both reset the model; the insert, remove and
    // header calls that follow are refused, but the model must stay consistent throughout.
    m_model->refresh();
    m_model->setBuVeskArchivesData(m_root);
    m_model->insertRows(0, 1, indexAt({}));
    m_model->removeRows(0, 1, indexAt({}));
    m_model->insertColumns(0, 1);
    m_model->removeColumns(0, 1);
    m_model->setHeaderData(0, Qt::Horizontal, "其他");
    // A null tree must leave an empty but valid model before the tester goes out of scope.
    m_model->setBuVeskArchivesData(nullptr);
}

void TestTreeModel::emptyModel()
{
    VeskCategoryTreeViewModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A model never given a tree has no rows at all, not even the visible root, and no checked
    // items.
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());
    QVERIFY(!model.hasChildren());
    QVERIFY(model.getCheckedItem().isEmpty());
    // The defaults are no check boxes and the second level shown.
    QCOMPARE(model.checkable, false);
    QCOMPARE(model.showJGWT, true);
}

void TestTreeModel::onlyTemplateUnit()
{
    BuVeskArchiveData root;
    auto* templates
        = new BuVeskCompanyData(&root, BuSysCompanyData("00000000-0000-0000-0000-000000000000", "模板单位", "0000"));
    root.companies << templates;
    addCategory(templates, "T1", "标准门类");
    VeskCategoryTreeViewModel model;
    model.setBuVeskArchivesData(&root);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The visible root still appears, but it has no children because the only unit is the
    // templates one.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QVERIFY(model.root->children.isEmpty());
}

void TestTreeModel::indexes()
{
    QCOMPARE(m_model->rowCount(), 1);
    const QModelIndex top = m_model->index(0, 0);
    QVERIFY(top.isValid());
    // The visible root item is the model's root member, carried as the index's internal pointer.
    QCOMPARE(top.internalPointer(), static_cast<void*>(m_model->root));

    // Positions that do not exist give invalid indexes, also under the invisible root.
    QVERIFY(!m_model->index(5, 3).isValid());
    QVERIFY(!m_model->index(1, 0).isValid());
    QVERIFY(!m_model->index(0, 1).isValid());
    QVERIFY(!m_model->index(-1, 0).isValid());
    QVERIFY(!m_model->index(2, 0, top).isValid());
    QVERIFY(!m_model->index(0, 1, top).isValid());

    // The root's two rows are the two real units, not the templates unit.
    QCOMPARE(m_model->rowCount(top), 2);
    const QModelIndex office = indexAt({0, 0, 0});
    const QModelIndex finance = indexAt({0, 0, 1});
    const QModelIndex building = indexAt({1, 1, 0});
    QCOMPARE(m_model->parent(finance), indexAt({0, 0}));
    QCOMPARE(m_model->parent(building), indexAt({1, 1}));
    // A parent index carries the parent's own row within its parent: C3 is row 1 of its unit.
    QCOMPARE(m_model->parent(building).row(), 1);
    QCOMPARE(m_model->parent(indexAt({1})), top);
    // The visible root is top level, so its parent is invalid.
    QVERIFY(!m_model->parent(top).isValid());
    QVERIFY(!m_model->parent(QModelIndex()).isValid());

    auto* item = static_cast<VeskCategoryTreeViewModelItem*>(office.internalPointer());
    // Item types are 0 for the root, 1 for a unit, 2 for a category and 3 for a second-level node;
    // data points at the matching node in the configuration tree.
    QCOMPARE(item->type, 3);
    QCOMPARE(item->data, static_cast<void*>(m_root->companies[1]->categories[0]->secondDirs[0]));
    QCOMPARE(item->parent->type, 2);
    QCOMPARE(item->parent->data, static_cast<void*>(m_root->companies[1]->categories[0]));
    auto* unit = static_cast<VeskCategoryTreeViewModelItem*>(indexAt({1}).internalPointer());
    QCOMPARE(unit->type, 1);
    QCOMPARE(unit->data, static_cast<void*>(m_root->companies[2]));
    QCOMPARE(m_model->columnCount(top), 1);
    // C2 has no second-level nodes, so it has no rows.
    QCOMPARE(m_model->rowCount(indexAt({1, 0})), 0);
}

void TestTreeModel::displayAndIcons()
{
    struct Expected
    {
        QModelIndex index;
        QString text;
        QString icon;
    };
    const QList<Expected> rows = {
        {indexAt({}), "我的档案", ":/icon/MyArchives.png"},
        {indexAt({1}), "第二单位", ":/icon/MyCompany.png"},
        {indexAt({0, 0}), "文书档案", ":/icon/ArchiveCategory.png"},
        {indexAt({0, 0, 1}), "财务科", ":/icon/ArchiveSubFolder.png"},
    };
    for (const Expected& row : rows) {
        QCOMPARE(m_model->data(row.index).toString(), row.text);
        const QIcon icon = m_model->data(row.index, Qt::DecorationRole).value<QIcon>();
        QVERIFY2(!icon.availableSizes().isEmpty(), qPrintable(row.icon));
        // The decoration is compared pixel by pixel at 32 pixels; the resource image is first
        // converted to the pixmap's format, so a format difference alone cannot cause a mismatch.
        QCOMPARE(icon.pixmap(32).toImage(), QImage(row.icon).convertToFormat(icon.pixmap(32).toImage().format()));
        // No item offers a tooltip.
        QVERIFY(!m_model->data(row.index, Qt::ToolTipRole).isValid());
    }
    QVERIFY(!m_model->data(QModelIndex()).isValid());

    // An item whose node is gone shows no text.
    auto* item = static_cast<VeskCategoryTreeViewModelItem*>(indexAt({1, 0}).internalPointer());
    void* node = item->data;
    // Clearing the item's data pointer checks that an item without a node shows no text; the
    // pointer is restored so that later code sees the real tree.
    item->data = nullptr;
    QVERIFY(!m_model->data(indexAt({1, 0})).isValid());
    item->data = node;
}

void TestTreeModel::secondLevelSwitch()
{
    QSignalSpy resets(m_model, &QAbstractItemModel::modelReset);
    const QModelIndex category = indexAt({0, 0});
    QVERIFY(m_model->hasChildren(category));
    // With the second level hidden, hasChildren turns false for categories while rowCount still
    // reports their two nodes, and no reset is emitted.
    m_model->setShowJGWT(false);
    QVERIFY(!m_model->hasChildren(category));
    QCOMPARE(m_model->rowCount(category), 2);
    QVERIFY(m_model->hasChildren(indexAt({0})));
    QVERIFY(m_model->hasChildren(QModelIndex()));
    // Second-level nodes never have children.
    QVERIFY(!m_model->hasChildren(indexAt({0, 0, 0})));
    m_model->setShowJGWT(true);
    QVERIFY(m_model->hasChildren(category));
    QCOMPARE(resets.count(), 0);
}

void TestTreeModel::checkBoxesSwitch()
{
    QSignalSpy resets(m_model, &QAbstractItemModel::modelReset);
    const QModelIndex unit = indexAt({0});
    // 33 is Selectable | Enabled; without check boxes, CheckStateRole data is invalid.
    QCOMPARE(int(m_model->flags(unit)), 33);
    QCOMPARE(int(m_model->flags(QModelIndex())), 0);
    QVERIFY(!m_model->data(unit, Qt::CheckStateRole).isValid());

    // Without check boxes the states still change and spread.
    check({0}, Qt::Checked);
    // Checking the unit reached its category's second node; 2 is Qt::Checked.
    QCOMPARE(state({0, 0, 1}), 2);

    m_model->setCheckable(true);
    // Turning check boxes on adds Qt::ItemIsUserCheckable (16), giving 49, and exposes the states
    // kept meanwhile: the unit is checked and the root partly checked, because the second unit is
    // not.
    QCOMPARE(int(m_model->flags(unit)), 49);
    QCOMPARE(m_model->data(unit, Qt::CheckStateRole).toInt(), 2);
    QCOMPARE(m_model->data(indexAt({}), Qt::CheckStateRole).toInt(), 1);
    QCOMPARE(resets.count(), 0);

    // An invalid index is refused, and so is an edit of the name through EditRole, so the text
    // stays unchanged.
    QVERIFY(!m_model->setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!m_model->setData(unit, "改名", Qt::EditRole));
    QCOMPARE(m_model->data(unit).toString(), QString("北岸档案研究所"));
}

void TestTreeModel::checkingSpreads()
{
    check({0, 0}, Qt::Checked); // the only category of the first unit
    QCOMPARE(state({0, 0}), 2);
    QCOMPARE(state({0, 0, 0}), 2);
    QCOMPARE(state({0, 0, 1}), 2);
    QCOMPARE(state({0}), 2);
    QCOMPARE(state({}), 1); // the second unit is still unchecked
    QCOMPARE(state({1}), 0);

    // Checking the second unit checks all its descendants and completes the root.
    check({1}, Qt::Checked);
    QCOMPARE(state({1, 0}), 2);
    QCOMPARE(state({1, 1, 0}), 2);
    QCOMPARE(state({}), 2);
}

void TestTreeModel::uncheckingCategories()
{
    check({1}, Qt::Checked);
    QCOMPARE(state({1, 0}), 2);
    QCOMPARE(state({1, 1}), 2);

    // Unchecking one of two categories makes the unit and the root partly checked; unchecking the
    // other clears the unit, its descendants and the root.
    check({1, 0}, Qt::Unchecked);
    QCOMPARE(state({1}), 1);
    QCOMPARE(state({}), 1);
    check({1, 1}, Qt::Unchecked);
    QCOMPARE(state({1}), 0);
    QCOMPARE(state({1, 1, 0}), 0);
    QCOMPARE(state({}), 0);

    // One of two second-level nodes makes its category and unit partly checked.
    check({0, 0, 1}, Qt::Checked);
    QCOMPARE(state({0, 0}), 1);
    QCOMPARE(state({0}), 1);
    QCOMPARE(state({}), 1);
}

void TestTreeModel::partlyCheckedValueUnchecks()
{
    check({0}, Qt::Checked);
    QCOMPARE(state({0, 0, 0}), 2);
    // A PartiallyChecked value set from outside acts as unchecking: the unit, its whole subtree
    // and the root all end at 0.
    check({0}, Qt::PartiallyChecked);
    QCOMPARE(state({0}), 0);
    QCOMPARE(state({0, 0}), 0);
    QCOMPARE(state({0, 0, 0}), 0);
    QCOMPARE(state({0, 0, 1}), 0);
    QCOMPARE(state({}), 0);
}

void TestTreeModel::checkedItemsBreadthFirst()
{
    // With nothing checked the list is empty, the root included.
    QVERIFY(m_model->getCheckedItem().isEmpty());

    check({0, 0}, Qt::Checked);
    const QList<VeskCategoryTreeViewModelItem*> items = m_model->getCheckedItem();
    // Partly checked items are collected too: the root at state 1, then the first unit, its
    // category and both second-level nodes.
    QCOMPARE(items.size(), 5);
    QCOMPARE(items[0], m_model->root);
    QCOMPARE(items[0]->checkState, 1);
    QCOMPARE(items[1]->data, static_cast<void*>(m_root->companies[1]));
    QCOMPARE(items[2]->data, static_cast<void*>(m_root->companies[1]->categories[0]));
    QCOMPARE(items[3]->type, 3);
    QCOMPARE(items[4]->data, static_cast<void*>(m_root->companies[1]->categories[0]->secondDirs[1]));

    // Breadth first: both units before any category, categories before second-level nodes.
    check({1, 1, 0}, Qt::Checked);
    QList<int> types;
    for (VeskCategoryTreeViewModelItem* item : m_model->getCheckedItem())
        types << item->type;
    // The root, both units (the second partly checked through C3), both categories (C1 and the now
    // fully checked C3), then the three second-level nodes.
    QCOMPARE(types, QList<int>({0, 1, 1, 2, 2, 3, 3, 3}));
}

void TestTreeModel::checkSignals()
{
    QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
    check({0, 0}, Qt::Checked);
    // The item itself, its two second-level nodes, the unit and the root.
    QCOMPARE(changed.count(), 5);
    QList<QModelIndex> indexes;
    for (const QList<QVariant>& signal : qAsConst(changed)) {
        // Each signal covers a single index and names only CheckStateRole.
        QCOMPARE(signal.at(0).toModelIndex(), signal.at(1).toModelIndex());
        QCOMPARE(signal.at(2).value<QVector<int>>(), QVector<int>{Qt::CheckStateRole});
        indexes << signal.at(0).toModelIndex();
    }
    // The order is the item, then its descendants, then its ancestors upward to the root.
    QCOMPARE(indexes,
             QList<QModelIndex>({indexAt({0, 0}), indexAt({0, 0, 0}), indexAt({0, 0, 1}), indexAt({0}), indexAt({})}));

    // The recomputation upwards can be called directly; a null item does nothing.
    changed.clear();
    m_model->setCheckedAllParentItem(nullptr, Qt::CheckStateRole);
    m_model->setCheckedAllSubItem(nullptr, Qt::CheckStateRole);
    QCOMPARE(changed.count(), 0);
}

void TestTreeModel::header()
{
    // The single header section reads a fixed title; other sections, the vertical orientation and
    // other roles give invalid data.
    QCOMPARE(m_model->headerData(0, Qt::Horizontal).toString(), QString("档案列表"));
    QVERIFY(!m_model->headerData(1, Qt::Horizontal).isValid());
    QVERIFY(!m_model->headerData(0, Qt::Vertical).isValid());
    QVERIFY(!m_model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    QSignalSpy headerChanged(m_model, &QAbstractItemModel::headerDataChanged);
    // setHeaderData is refused even when the value is unchanged, and headerDataChanged never
    // fires.
    QVERIFY(!m_model->setHeaderData(0, Qt::Horizontal, "新标题", Qt::DisplayRole));
    QVERIFY(!m_model->setHeaderData(0, Qt::Horizontal, "档案列表", Qt::DisplayRole));
    QVERIFY(!m_model->setHeaderData(1, Qt::Horizontal, "新标题", Qt::DisplayRole));
    QCOMPARE(headerChanged.count(), 0);
    QCOMPARE(m_model->headerData(0, Qt::Horizontal).toString(), QString("档案列表"));
}

void TestTreeModel::structureCannotBeEdited()
{
    QSignalSpy rowsInserting(m_model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy rowsRemoving(m_model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy columnsInserting(m_model, &QAbstractItemModel::columnsAboutToBeInserted);
    QSignalSpy columnsRemoving(m_model, &QAbstractItemModel::columnsAboutToBeRemoved);
    QSignalSpy rowsRemoved(m_model, &QAbstractItemModel::rowsRemoved);
    const QModelIndex unit = indexAt({0});

    // Row and column insertion and removal are refused at any parent without emitting any
    // structure signal, so the tree keeps its shape.
    QVERIFY(!m_model->insertRows(0, 2, unit));
    QVERIFY(!m_model->removeRows(0, 1, unit));
    QVERIFY(!m_model->insertColumns(0, 1, unit));
    QVERIFY(!m_model->removeColumns(0, 1, QModelIndex()));
    QCOMPARE(rowsInserting.count() + rowsRemoving.count() + columnsInserting.count() + columnsRemoving.count()
                 + rowsRemoved.count(),
             0);
    QCOMPARE(m_model->rowCount(unit), 1);

    // The model builds everything up front: canFetchMore is false and fetchMore adds nothing.
    QVERIFY(!m_model->canFetchMore(unit));
    m_model->fetchMore(unit);
    QCOMPARE(m_model->rowCount(unit), 1);
}

void TestTreeModel::rebuildAndRefresh()
{
    check({0}, Qt::Checked);
    QSignalSpy resets(m_model, &QAbstractItemModel::modelReset);
    // refresh emits one reset and keeps the check states.
    m_model->refresh();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(state({0}), 2);

    // A rebuilt configuration tree replaces every item; the old tree may then go.
    BuVeskArchiveData* rebuilt = buildTree();
    // The new tree is set before the old one is deleted, since until then the model's items point
    // into m_root.
    m_model->setBuVeskArchivesData(rebuilt);
    delete m_root;
    m_root = rebuilt;
    QCOMPARE(resets.count(), 2);
    // buildTree on its own has just one unit, and the new items start unchecked.
    QCOMPARE(m_model->rowCount(indexAt({})), 1);
    QCOMPARE(state({0}), 0);
    QVERIFY(m_model->getCheckedItem().isEmpty());
    QCOMPARE(m_model->data(indexAt({0, 0, 1})).toString(), QString("财务科"));
    // The model keeps a pointer to the new tree's companies list.
    QCOMPARE(m_model->companies, &rebuilt->companies);
}

// QTEST_MAIN provides the application object needed for the icon pixmaps; the moc include is
// needed for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TestTreeModel)
#include "tst_treemodel.moc"
