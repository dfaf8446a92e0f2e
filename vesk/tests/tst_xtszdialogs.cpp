// The unit dialog and the new-category dialog of the settings page: new and
// edited units with their organisation lists, new categories from a template,
// empty or as a copy of a category of the same template.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

#include "business/busysarchivescategory.h"
#include "business/busyscompany.h"
#include "testsupport/categorylookup.h"
#include "testsupport/testdatabase.h"
#include "vesk/xtsz_newcategorydialog.h"
#include "vesk/xtsz_unitdialog.h"
#include "xtsztestkit.h"

using namespace XtszTestKit;

namespace {

// The template picked in template_comboBox by its item data. The same id is compared with the
// templateId of the categories that get created and used to look up the standard unit's category.
const QString kBoxTemplate = QStringLiteral("00000001-0001-0000-0000-000000000000");

// Sends the text as key events, as a user types it (one event per character).
void typeText(QWidget* widget, const QString& text)
{
    // Each character goes out as its own KeyPress that carries text but no key code, and no
    // release is sent. A line edit inserts the event's text on press, so the input takes the
    // typing path, and the length limit cuts it the way it would cut a user's input.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// A number from the system database of the data directory.
int countRows(const QString& dataDir, const QString& sql)
{
    sqlite3* db = nullptr;
    // Stays -1 when the file cannot be opened, the statement fails to prepare, or no row comes
    // back. Callers that compare with a real count then fail.
    int result = -1;
    // Plain concatenation, so dataDir must already end in a separator. encodeName turns the path
    // into the file system's byte encoding for sqlite.
    const QByteArray file = QFile::encodeName(dataDir + QStringLiteral("db/adb.db"));
    // Opened read-only, so checking the database cannot change what the dialogs wrote.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // Only the first column of the first row is read. A count(*) query always yields exactly
        // one row, so that row is the count.
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            result = sqlite3_column_int(stmt, 0);
        // Runs even when prepare failed. Finalizing a null statement does nothing.
        sqlite3_finalize(stmt);
    }
    // Closed outside the if because sqlite3_open_v2 can hand back a handle even when it fails.
    // Closing a null handle does nothing.
    sqlite3_close(db);
    return result;
}

} // namespace

class TestXtszDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newUnitWithOrganisations();
    void unitNameRules();
    void editUnitReplacesOrganisations();
    void unitCancelSavesNothing();
    void unitRefusedShowsTheReason();
    void templatesAndCopyModes();
    void okRule();
    void newCategory_data();
    void newCategory();
    void categoryRefusedKeepsChoices();
    void nameLimit();
    void dialogsFitTheScreen();

private:
    BuVeskCompanyData* unitNamed(const QString& name) const;
    BuVeskCompanyData* addUnit(const QString& name);
    BuVeskArchiveCategoryData* categoryNamed(const QString& name) const;
    QStringList sourceList(const Xtsz_NewCategoryDialog& dialog) const;

    // Rebuilt in init and dropped in cleanup, so every test slot starts from its own fixture and
    // an empty list of recorded messages.
    QScopedPointer<SettingsFixture> fx;
};

void TestXtszDialogs::init()
{
    fx.reset(new SettingsFixture);
    // A failed start in init fails the slot that follows, and that slot then does not run.
    QVERIFY(fx->start());
}

void TestXtszDialogs::cleanup()
{
    fx.reset();
}

BuVeskCompanyData* TestXtszDialogs::unitNamed(const QString& name) const
{
    return CategoryLookup::unitNamed(fx->business()->archiveData, name);
}

BuVeskCompanyData* TestXtszDialogs::addUnit(const QString& name)
{
    BuSysCompany units(fx->business()->session());
    // add returns an error text, empty on success; a refusal gives nullptr. The two empty lists
    // give the unit no organisation entries.
    if (!units.add(BuSysCompanyData(QString(), name, QStringLiteral("0100")), {}, {}).isEmpty())
        return nullptr;
    // archiveData is only reread on refresh, so without this the lookup would not see the new
    // unit.
    fx->business()->refresh();
    return unitNamed(name);
}

BuVeskArchiveCategoryData* TestXtszDialogs::categoryNamed(const QString& name) const
{
    return CategoryLookup::categoryNamed(fx->business()->archiveData, name);
}

// "unit" for a unit item, "unit/category" for its categories, in order.
QStringList TestXtszDialogs::sourceList(const Xtsz_NewCategoryDialog& dialog) const
{
    // Reads only two levels of the tree, top-level unit items and their direct children. For
    // example, unit "A" with categories "x" and "y" gives ["A", "A/x", "A/y"].
    QStringList out;
    QTreeWidget* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* unit = tree->topLevelItem(i);
        out << unit->text(0);
        for (int j = 0; j < unit->childCount(); ++j)
            out << unit->text(0) + QLatin1Char('/') + unit->child(j)->text(0);
    }
    return out;
}

void TestXtszDialogs::newUnitWithOrganisations()
{
    XTSZ_UnitDialog dialog(fx->context());
    // A dialog built without init is the new-unit form: this title, code prefilled with "0000",
    // and save off until a name exists.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("新建单位"));
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("code_lineEdit"))->text(), QStringLiteral("0000"));
    QPushButton* save = dialog.findChild<QPushButton*>(QStringLiteral("save_pushButton"));
    // Save starts disabled because the name is empty.
    QVERIFY(!save->isEnabled());
    QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("name_lineEdit"));
    typeText(name, QStringLiteral("档案馆"));
    QVERIFY(save->isEnabled());
    setText(&dialog, "code_lineEdit", QStringLiteral("J012"));

    QTableView* table = dialog.findChild<QTableView*>(QStringLiteral("tableView"));
    QAbstractItemModel* model = table->model();
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("代码"));
    // Four clicks give four empty rows. The rows are then filled with an ordinary pair, a code
    // without a name, a name without a code, and a fourth pair that is removed before saving.
    for (int i = 0; i < 4; ++i)
        clickButton(&dialog, "add_pushButton");
    QCOMPARE(model->rowCount(), 4);
    const QStringList names{QStringLiteral("办公室"), QString(), QStringLiteral("业务科"), QStringLiteral("财务科")};
    const QStringList codes{QStringLiteral("BGS"), QStringLiteral("空名"), QString(), QStringLiteral("CWK")};
    for (int row = 0; row < 4; ++row) {
        QVERIFY(model->setData(model->index(row, 0), names.at(row)));
        QVERIFY(model->setData(model->index(row, 1), codes.at(row)));
    }
    // "删除" removes the current row only.
    table->setCurrentIndex(model->index(3, 0));
    clickButton(&dialog, "remove_pushButton");
    QCOMPARE(model->rowCount(), 3);

    clickButton(&dialog, "save_pushButton");
    // An empty list shows the save raised no message box at all.
    QCOMPARE(fx->messages, QStringList());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    fx->business()->refresh();
    BuVeskCompanyData* unit = unitNamed(QStringLiteral("档案馆"));
    QVERIFY(unit);
    QCOMPARE(unit->company.code, QStringLiteral("J012"));
    // A generated id of 36 characters, the length of the hyphenated form that kBoxTemplate also
    // has.
    QCOMPARE(unit->company.sysId.size(), 36);
    // The row without a name is dropped, even with a code; an empty code is kept.
    QCOMPARE(unit->company.comboxes.size(), 2);
    QCOMPARE(unit->company.comboxes.at(0).name, QStringLiteral("办公室"));
    QCOMPARE(unit->company.comboxes.at(0).code, QStringLiteral("BGS"));
    QCOMPARE(unit->company.comboxes.at(1).name, QStringLiteral("业务科"));
    QCOMPARE(unit->company.comboxes.at(1).code, QString());
}

void TestXtszDialogs::unitNameRules()
{
    XTSZ_UnitDialog dialog(fx->context());
    QPushButton* save = dialog.findChild<QPushButton*>(QStringLiteral("save_pushButton"));
    QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("name_lineEdit"));
    // The name allows 32 characters and the code 8.
    QCOMPARE(name->maxLength(), 32);
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("code_lineEdit"))->maxLength(), 8);
    name->setText(QStringLiteral("x"));
    // Filled and then cleared, so the empty name comes from an edit rather than from the initial
    // state.
    name->clear();
    QVERIFY(!save->isEnabled());
    // Reached without the button: the dialog still refuses an empty name.
    QMetaObject::invokeMethod(&dialog, "on_save_pushButton_clicked");
    // Each recorded box appears as its title, a '|', and its text.
    QCOMPARE(fx->messages, QStringList{QStringLiteral("错误|单位名称未填写")});
    // 0 is the result before any accept, so the dialog neither closed nor saved.
    QCOMPARE(dialog.result(), 0);

    // A name of spaces is saved as it is.
    name->setText(QStringLiteral("   "));
    QVERIFY(save->isEnabled());
    save->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    fx->business()->refresh();
    // The name of spaces is found again unchanged, so it is not trimmed on save.
    QVERIFY(unitNamed(QStringLiteral("   ")));
}

void TestXtszDialogs::editUnitReplacesOrganisations()
{
    BuSysCompany units(fx->business()->session());
    // Made through the service with two entries, 甲/A and 乙/B. The empty string returned means
    // success.
    QCOMPARE(units.add(BuSysCompanyData(QString(), QStringLiteral("旧名"), QStringLiteral("0007")),
                       {QStringLiteral("甲"), QStringLiteral("乙")}, {QStringLiteral("A"), QStringLiteral("B")}),
             QString());
    fx->business()->refresh();
    BuVeskCompanyData* unit = unitNamed(QStringLiteral("旧名"));
    QVERIFY(unit);
    const QString id = unit->company.sysId;
    // The first entry's id, kept to show later that the entries are replaced rather than edited.
    const QString oldEntry = unit->company.comboxes.value(0).sysId;

    XTSZ_UnitDialog dialog(fx->context());
    // init fills both fields and the table from the unit. Save is enabled at once because the name
    // is not empty.
    dialog.init(unit);
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("name_lineEdit"))->text(), QStringLiteral("旧名"));
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("code_lineEdit"))->text(), QStringLiteral("0007"));
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("save_pushButton"))->isEnabled());
    QTableView* table = dialog.findChild<QTableView*>(QStringLiteral("tableView"));
    QAbstractItemModel* model = table->model();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("乙"));
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("B"));
    // "删除" without a current row changes nothing.
    clickButton(&dialog, "remove_pushButton");
    QCOMPARE(model->rowCount(), 2);
    // The current index sits in the code column of row 0; any column of a row makes it the one
    // removed, so 甲 goes and 乙 stays.
    table->setCurrentIndex(model->index(0, 1));
    clickButton(&dialog, "remove_pushButton");
    setText(&dialog, "name_lineEdit", QStringLiteral("新名"));
    clickButton(&dialog, "save_pushButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    fx->business()->refresh();
    QVERIFY(!unitNamed(QStringLiteral("旧名")));
    unit = unitNamed(QStringLiteral("新名"));
    QVERIFY(unit);
    // The unit keeps its id, so an edit updates the existing row rather than adding a new unit.
    QCOMPARE(unit->company.sysId, id);
    QCOMPARE(unit->company.comboxes.size(), 1);
    QCOMPARE(unit->company.comboxes.at(0).name, QStringLiteral("乙"));
    // The remaining entry 乙 has a new id, so saving writes the whole list afresh.
    QVERIFY(unit->company.comboxes.at(0).sysId != oldEntry);

    // All rows deleted: the unit keeps no organisation.
    XTSZ_UnitDialog again(fx->context());
    again.init(unit);
    QTableView* secondTable = again.findChild<QTableView*>(QStringLiteral("tableView"));
    // Row 0 is the only row left (乙); removing it empties the table before the save.
    secondTable->setCurrentIndex(secondTable->model()->index(0, 0));
    clickButton(&again, "remove_pushButton");
    clickButton(&again, "save_pushButton");
    fx->business()->refresh();
    QCOMPARE(unitNamed(QStringLiteral("新名"))->company.comboxes.size(), 0);
}

// A unit the database refuses keeps the dialog open; the box names the
// database's reason after the message.
void TestXtszDialogs::unitRefusedShowsTheReason()
{
    // The trigger aborts every insert into sys_company with a fixed text. This stands in for a
    // database that refuses the unit.
    QVERIFY(TestDatabase::exec(QStringLiteral("create trigger [refuse] before insert on [sys_company] begin"
                                              " select raise(abort, 'refused here'); end"))
            >= 0);
    XTSZ_UnitDialog dialog(fx->context());
    typeText(dialog.findChild<QLineEdit*>(QStringLiteral("name_lineEdit")), QStringLiteral("档案馆"));
    clickButton(&dialog, "save_pushButton");
    // The box joins "加入失败：" with sqlite's raise message.
    QCOMPARE(fx->messages, QStringList{QStringLiteral("错误|加入失败：refused here")});
    QCOMPARE(dialog.result(), 0);
    // Checked in the file itself, so the data is shown as unwritten, not merely unshown.
    QCOMPARE(countRows(fx->dataDir(), QStringLiteral("select count(*) from [sys_company] where [name]='档案馆'")), 0);
}

void TestXtszDialogs::unitCancelSavesNothing()
{
    // Count taken before the dialog; a cancel must leave it unchanged even after an organisation
    // row was added.
    const int before = fx->business()->archiveData.companies.size();
    XTSZ_UnitDialog dialog(fx->context());
    setText(&dialog, "name_lineEdit", QStringLiteral("不保存"));
    clickButton(&dialog, "add_pushButton");
    clickButton(&dialog, "cancel_pushButton");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    fx->business()->refresh();
    QCOMPARE(fx->business()->archiveData.companies.size(), before);
    QVERIFY(!unitNamed(QStringLiteral("不保存")));
}

void TestXtszDialogs::templatesAndCopyModes()
{
    // A second unit, so mode 0 lists more than the unit that receives the category.
    QVERIFY(addUnit(QStringLiteral("第二单位")));
    BuVeskCompanyData* unit = addUnit(QStringLiteral("第一单位"));
    QVERIFY(unit);
    BuVeskArchiveData* tree = &fx->business()->archiveData;

    // The dialog gets the receiving unit's id; init then fills the combo boxes and the tree from
    // the given data.
    Xtsz_NewCategoryDialog dialog(unit->company.sysId, fx->context());
    dialog.init(tree);
    QComboBox* templates = dialog.findChild<QComboBox*>(QStringLiteral("template_comboBox"));
    QComboBox* modes = dialog.findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"));
    QStringList expected;
    QStringList ids;
    // Only the level 0 rows are templates, and they are expected in the data's order. Each combo
    // item carries the template's sysId as its data.
    for (const BuSysArchiveTemplateData& row : qAsConst(tree->templates)) {
        if (row.level == 0) {
            expected << row.name;
            ids << row.sysId;
        }
    }
    // Guards against a comparison that would pass on an empty or near-empty list.
    QVERIFY(expected.size() >= 3);
    QStringList shown;
    QStringList data;
    for (int i = 0; i < templates->count(); ++i) {
        shown << templates->itemText(i);
        data << templates->itemData(i).toString();
    }
    QCOMPARE(shown, expected);
    QCOMPARE(data, ids);
    // Index 0 copies a built category, 1 a standard one, and 2 makes an empty one. The other tests
    // pass these indexes as the mode.
    QCOMPARE(modes->count(), 3);
    QCOMPARE(modes->itemText(0), QStringLiteral("已建档案模板"));
    QCOMPARE(modes->itemText(1), QStringLiteral("标准模板"));
    QCOMPARE(modes->itemText(2), QStringLiteral("空模板"));
    QCOMPARE(templates->currentIndex(), 0);
    QCOMPARE(modes->currentIndex(), 0);

    // Mode 0: every unit but the all-zero one, each even without categories.
    templates->setCurrentIndex(ids.indexOf(kBoxTemplate));
    // Names only: this holds while no listed unit has a category of the chosen template, because
    // any such category would add a "unit/category" entry.
    QStringList units;
    for (BuVeskCompanyData* each : qAsConst(tree->companies)) {
        if (each->company.sysId != Xtsz_NewCategoryDialog::standardUnitId())
            units << each->company.name;
    }
    QCOMPARE(sourceList(dialog), units);
    // Mode 1: the standard categories of the chosen template under the all-zero unit.
    modes->setCurrentIndex(1);
    const QStringList standard = sourceList(dialog);
    // Exactly one unit item and one category: the standard unit holds one category of this
    // template. Entry 0 is the unit and entry 1 is "unit/category".
    QCOMPARE(standard.size(), 2);
    QVERIFY(standard.at(1).contains(QLatin1Char('/')));
    QTreeWidget* list = dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    QVERIFY(list->topLevelItem(0)->isExpanded());
    // The unit item cannot be selected but its categories can, so only a category can become the
    // source.
    QVERIFY(!(list->topLevelItem(0)->flags() & Qt::ItemIsSelectable));
    QVERIFY(list->topLevelItem(0)->child(0)->flags() & Qt::ItemIsSelectable);
    // Mode 2: nothing to copy from.
    modes->setCurrentIndex(2);
    QCOMPARE(sourceList(dialog), QStringList());

    // A user whose tree has no all-zero unit sees no standard categories.
    BuVeskArchiveData noStandard;
    noStandard.templates = tree->templates;
    Xtsz_NewCategoryDialog other(unit->company.sysId, fx->context());
    other.init(&noStandard);
    other.findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(1);
    QCOMPARE(sourceList(other), QStringList());
}

void TestXtszDialogs::okRule()
{
    BuVeskCompanyData* unit = addUnit(QStringLiteral("规则单位"));
    QVERIFY(unit);
    Xtsz_NewCategoryDialog dialog(unit->company.sysId, fx->context());
    dialog.init(&fx->business()->archiveData);
    QPushButton* ok = dialog.findChild<QPushButton*>(QStringLiteral("ok_pushButton"));
    QComboBox* templates = dialog.findChild<QComboBox*>(QStringLiteral("template_comboBox"));
    QComboBox* modes = dialog.findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"));
    QTreeWidget* list = dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    templates->setCurrentIndex(templates->findData(kBoxTemplate));
    // OK needs a name, and in modes 0 and 1 also a category item as the current item. Here both
    // are missing.
    QVERIFY(!ok->isEnabled());
    setText(&dialog, "name_lineEdit", QStringLiteral("文书档案"));
    QVERIFY(!ok->isEnabled()); // mode 0 needs a source
    modes->setCurrentIndex(1);
    // A unit item chooses no source.
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(!ok->isEnabled());
    list->setCurrentItem(list->topLevelItem(0)->child(0));
    QVERIFY(ok->isEnabled());
    // Another template or mode forgets the source.
    templates->setCurrentIndex(templates->findData(kBoxTemplate) == 0 ? 1 : 0);
    QVERIFY(!ok->isEnabled());
    templates->setCurrentIndex(templates->findData(kBoxTemplate));
    // Back on the template, the source has to be chosen again before OK comes back.
    list->setCurrentItem(list->topLevelItem(0)->child(0));
    QVERIFY(ok->isEnabled());
    modes->setCurrentIndex(0);
    // Mode 0 lists the built categories, and the source chosen in mode 1 is dropped.
    QVERIFY(!ok->isEnabled());
    modes->setCurrentIndex(2);
    QVERIFY(ok->isEnabled()); // an empty category needs none
    setText(&dialog, "name_lineEdit", QString());
    // Even in mode 2 an empty name turns OK off.
    QVERIFY(!ok->isEnabled());
}

void TestXtszDialogs::newCategory_data()
{
    QTest::addColumn<int>("mode");
    // The int is the copytemplate_comboBox index, as in templatesAndCopyModes.
    QTest::newRow("empty") << 2;
    QTest::newRow("copy of a standard category") << 1;
    QTest::newRow("copy of a built category") << 0;
}

void TestXtszDialogs::newCategory()
{
    QFETCH(int, mode);
    BuVeskCompanyData* unit = addUnit(QStringLiteral("接收单位"));
    QVERIFY(unit);
    // Kept as text because the unit is looked up again by name after the refresh in the mode 0
    // branch.
    const QString unitId = unit->company.sysId;
    // The standard unit's category of the box template, the source for mode 1 and the pattern for
    // the empty copy's levels.
    BuVeskArchiveCategoryData* source = CategoryLookup::categoryOfTemplate(
        fx->business()->archiveData, Xtsz_NewCategoryDialog::standardUnitId(), kBoxTemplate);
    QVERIFY(source);
    QString sourceName = source->category.name;
    // Mode 0 needs a category that already exists under a unit. It is made here by a first dialog
    // in mode 1 under the receiving unit itself.
    if (mode == 0) {
        // A category of a unit, itself copied from the standard one.
        Xtsz_NewCategoryDialog first(unitId, fx->context());
        first.init(&fx->business()->archiveData);
        first.findChild<QComboBox*>(QStringLiteral("template_comboBox"))
            ->setCurrentIndex(first.findChild<QComboBox*>(QStringLiteral("template_comboBox"))->findData(kBoxTemplate));
        first.findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(1);
        QTreeWidget* list = first.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
        list->setCurrentItem(list->topLevelItem(0)->child(0));
        setText(&first, "name_lineEdit", QStringLiteral("已建的门类"));
        // save() is called directly and returns the error text, empty on success, without the OK
        // button.
        QCOMPARE(first.save(), QString());
        fx->business()->refresh();
        sourceName = QStringLiteral("已建的门类");
        source = categoryNamed(sourceName);
        QVERIFY(source);
        unit = unitNamed(QStringLiteral("接收单位"));
    }

    Xtsz_NewCategoryDialog dialog(unitId, fx->context());
    dialog.init(&fx->business()->archiveData);
    QComboBox* templates = dialog.findChild<QComboBox*>(QStringLiteral("template_comboBox"));
    templates->setCurrentIndex(templates->findData(kBoxTemplate));
    dialog.findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(mode);
    QTreeWidget* list = dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    if (mode != 2) {
        // A recursive exact match over all items. The name must occur exactly once, so the source
        // is chosen without knowing its position in the tree.
        const QList<QTreeWidgetItem*> hits = list->findItems(sourceName, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(hits.size(), 1);
        list->setCurrentItem(hits.first());
    }
    setText(&dialog, "name_lineEdit", QStringLiteral("新门类"));
    clickButton(&dialog, "ok_pushButton");
    QCOMPARE(fx->messages, QStringList());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    fx->business()->refresh();
    BuVeskArchiveCategoryData* created = categoryNamed(QStringLiteral("新门类"));
    QVERIFY(created);
    QCOMPARE(created->company->company.sysId, unitId);
    QCOMPARE(created->category.templateId, kBoxTemplate);
    // Looked up again by name after the refresh. In mode 0 this is the category built above;
    // otherwise it is the standard one.
    source = categoryNamed(sourceName);
    // Level counts match in every mode, the empty one too, and there are at least two, so the loop
    // below really compares levels.
    QCOMPARE(created->levels.size(), source->levels.size());
    QVERIFY(created->levels.size() >= 2);
    for (int i = 0; i < created->levels.size(); ++i) {
        const BuVeskArchiveCategoryLevelData* mine = created->levels.at(i);
        const BuVeskArchiveCategoryLevelData* theirs = source->levels.at(i);
        if (mode == 2) {
            QCOMPARE(mine->columns.size(), 0);
            // An empty category gets its levels without columns or rules.
            QCOMPARE(mine->increasements.size() + mine->combines.size() + mine->reports.size(), 0);
            continue;
        }
        // A source without columns would make the comparison below pass as zero against zero.
        QVERIFY(!theirs->columns.isEmpty());
        QCOMPARE(mine->columns.size(), theirs->columns.size());
        QCOMPARE(mine->archiveComboxes.size(), theirs->archiveComboxes.size());
        QCOMPARE(mine->increasements.size(), theirs->increasements.size());
        QCOMPARE(mine->fillZeros.size(), theirs->fillZeros.size());
        QCOMPARE(mine->combines.size(), theirs->combines.size());
        QCOMPARE(mine->links.size(), theirs->links.size());
        QCOMPARE(mine->attachments.size(), theirs->attachments.size());
        QCOMPARE(mine->reports.size(), theirs->reports.size());
        QCOMPARE(mine->orders.size(), theirs->orders.size());
    }
    if (mode != 2) {
        QCOMPARE(created->comboxes.size(), source->comboxes.size());
        // At least one of the first and last levels carries an increasement rule, so the index
        // check below has rules to follow.
        QVERIFY(created->levels.first()->increasements.size() + created->levels.last()->increasements.size() > 0);
        // The record tables of the copy carry the indexes of the copied rules.
        const QString indexes
            = QStringLiteral("select count(*) from sqlite_master where type='index' and tbl_name like '%1%'");
        const int mine = countRows(fx->dataDir(), indexes.arg(created->category.tableName));
        QVERIFY(mine > 0);
        // Equal counts mean every index on the source's tables exists again on the copy's.
        QCOMPARE(mine, countRows(fx->dataDir(), indexes.arg(source->category.tableName)));
    }
}

void TestXtszDialogs::categoryRefusedKeepsChoices()
{
    BuVeskCompanyData* unit = addUnit(QStringLiteral("重名单位"));
    QVERIFY(unit);
    QString existing;
    // Keeps the first category of the last unit that has any; any existing name serves.
    for (BuVeskCompanyData* each : qAsConst(fx->business()->archiveData.companies)) {
        if (!each->categories.isEmpty())
            existing = each->categories.first()->category.name;
    }
    QVERIFY(!existing.isEmpty());
    // Counted before OK, so the refusal can be shown to add no row.
    const int before = countRows(fx->dataDir(), QStringLiteral("select count(*) from sys_archives_category"));
    Xtsz_NewCategoryDialog dialog(unit->company.sysId, fx->context());
    dialog.init(&fx->business()->archiveData);
    // Mode 2 needs no source, so only the duplicate name can stop the save.
    dialog.findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(2);
    setText(&dialog, "name_lineEdit", existing);
    clickButton(&dialog, "ok_pushButton");
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(fx->messages.first().startsWith(QStringLiteral("错误|")));
    QVERIFY(fx->messages.first().contains(existing));
    // The dialog stays open (result 0) and keeps the typed name, so the user can change it and try
    // again.
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("name_lineEdit"))->text(), existing);
    QCOMPARE(countRows(fx->dataDir(), QStringLiteral("select count(*) from sys_archives_category")), before);
}

void TestXtszDialogs::nameLimit()
{
    // The unit id "X" is arbitrary because nothing is saved here.
    Xtsz_NewCategoryDialog dialog(QStringLiteral("X"), fx->context());
    dialog.init(&fx->business()->archiveData);
    QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("name_lineEdit"));
    // Seventeen characters typed, sixteen kept: the name's limit is 16 characters.
    typeText(name, QString(17, QChar(0x6587)));
    QCOMPARE(name->text(), QString(16, QChar(0x6587)));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("新建档案"));
}

void TestXtszDialogs::dialogsFitTheScreen()
{
    // A CJK font is set for the application before the dialogs are built, so text widths are
    // measured with Chinese glyphs.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    BuVeskCompanyData* unit = addUnit(QStringLiteral("外观单位"));
    QVERIFY(unit);
    XTSZ_UnitDialog units(fx->context());
    units.init(unit);
    Xtsz_NewCategoryDialog categories(unit->company.sysId, fx->context());
    categories.init(&fx->business()->archiveData);
    categories.findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(1);
    // When set, the dialogs' images are saved there; when unset, nothing is written.
    const QString folder = qEnvironmentVariable("VESK_GRAB_DIR");
    for (QDialog* dialog : {static_cast<QDialog*>(&units), static_cast<QDialog*>(&categories)}) {
        dialog->show();
        // Waits until the window is exposed so that sizes and geometry are final before they are
        // checked.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->width() <= 1366 && dialog->height() <= 768);
        // Only visible direct children are checked, because their geometry is in the dialog's
        // coordinates; deeper widgets use their parent's.
        for (QWidget* child : dialog->findChildren<QWidget*>()) {
            if (!child->isVisible() || child->parentWidget() != dialog)
                continue;
            QVERIFY2(dialog->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && !button->text().isEmpty())
                QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width());
        }
        if (!folder.isEmpty()) {
            // Named after the class, for example "XTSZ_UnitDialog.png".
            dialog->grab().save(folder + QLatin1Char('/') + QLatin1String(dialog->metaObject()->className())
                                + QStringLiteral(".png"));
        }
        if (dialog == &units) {
            // The organisation tab too.
            dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
            if (!folder.isEmpty())
                dialog->grab().save(folder + QStringLiteral("/XTSZ_UnitDialog-2.png"));
        }
        // Hidden before the next dialog is shown, so only one window is open at a time.
        dialog->hide();
    }
}

QTEST_MAIN(TestXtszDialogs)
#include "tst_xtszdialogs.moc"
