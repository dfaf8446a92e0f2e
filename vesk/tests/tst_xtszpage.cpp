// The settings page: its form and panel, the enable rules of the unit and
// category buttons, the unit, category and user actions with their questions,
// and the reload after every change.

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "business/busysarchivescategory.h"
#include "business/busyscompany.h"
#include "testsupport/categorylookup.h"
#include "testsupport/testdatabase.h"
#include "vesk/xtsz_newcategorydialog.h"
#include "vesk/xtsz_unitdialog.h"
#include "xtsztestkit.h"

using namespace XtszTestKit;

namespace {
// Text of the tree's root node, used with fx->find and fx->click.
const QString kRoot = QStringLiteral("我的档案");
const QString kBoxTemplate = QStringLiteral("00000001-0001-0000-0000-000000000000");
} // namespace

class TestXtszPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form();
    void panelButtons();
    void enableRules_data();
    void enableRules();
    void reloadForgetsNodes();
    void newUnit_data();
    void newUnit();
    void editUnit();
    void deleteUnit_data();
    void deleteUnit();
    void newCategory();
    void configureCategory();
    void deleteCategory_data();
    void deleteCategory();
    void deleteRefusedKeepsTree();
    void newCategoryUnderRemovedName_data();
    void newCategoryUnderRemovedName();
    void userManagement();
    void fitsTheScreen_data();
    void fitsTheScreen();

private:
    // A unit with one empty category of the box template, made through the services.
    void addUnit(const QString& name, const QString& category = QString());

    QScopedPointer<SettingsFixture> fx;
};

void TestXtszPage::init()
{
    // Each slot starts from two units: 第一单位 with the category 文书档案 and 第二单位 with none. The page is
    // opened afterwards so its tree shows both.
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    addUnit(QStringLiteral("第一单位"), QStringLiteral("文书档案"));
    addUnit(QStringLiteral("第二单位"));
    QVERIFY(fx->openPage());
}

void TestXtszPage::cleanup()
{
    fx.reset();
}

void TestXtszPage::addUnit(const QString& name, const QString& category)
{
    BuSysCompanyData unit(QString(), name, QStringLiteral("0001"));
    BuSysCompany units(fx->business()->session());
    // A failing QCOMPARE here returns only from this helper; the test is still marked failed.
    QCOMPARE(units.add(unit, {}, {}), QString());
    fx->business()->refresh();
    if (category.isEmpty())
        return;
    BuVeskCompanyData* added = CategoryLookup::unitNamed(fx->business()->archiveData, name);
    QVERIFY(added);
    const QString unitId = added->company.sysId;
    QList<BuSysArchiveTemplateData> levels;
    // The box template's rows above level 0 are its levels. Level 0 is the template itself, as the
    // template list of the dialogs shows.
    for (const BuSysArchiveTemplateData& row : qAsConst(fx->business()->archiveData.templates)) {
        if (row.sysId == kBoxTemplate && row.level != 0)
            levels << row;
    }
    BuSysArchivesCategory categories(fx->business()->session(), unitId);
    BuSysArchiveCategoryData data;
    data.name = category;
    data.templateId = kBoxTemplate;
    QCOMPARE(categories.add(data, levels, QString()), QString());
    // Reread so the caller and the page see the new category.
    fx->business()->refresh();
}

void TestXtszPage::form()
{
    XTSZ_Widget* page = fx->page();
    QTreeView* tree = fx->tree();
    // The tree shows the business layer's model itself, not a copy.
    QCOMPARE(tree->model(), fx->business()->getCategoryTreeViewModel());
    QVERIFY(tree->isHeaderHidden());
    QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(tree->iconSize(), QSize(32, 32));
    QCOMPARE(tree->minimumWidth(), 250);
    QCOMPARE(tree->maximumWidth(), 600);
    // The panel sits in the right side, in a splitter, on the page.
    XtszContentPanel* panel = fx->panel();
    QWidget* right = page->findChild<QWidget*>(QStringLiteral("right_widget"));
    QCOMPARE(panel->parentWidget(), right);
    // The panel's side widget sits in a splitter, and the tree sits beside it in the same
    // splitter.
    QSplitter* splitter = qobject_cast<QSplitter*>(right->parentWidget());
    QVERIFY(splitter);
    QCOMPARE(splitter->parentWidget(), page);
    QCOMPARE(tree->parentWidget(), splitter);
    QCOMPARE(right->layout()->objectName(), QStringLiteral("right_horizontalLayout"));
    QCOMPARE(right->layout()->contentsMargins(), QMargins());
    // Root and units open, categories visible, no second-level nodes.
    const QModelIndex root = fx->find(kRoot);
    QVERIFY(root.isValid());
    QVERIFY(tree->isExpanded(root));
    const QModelIndex unit = fx->find(QStringLiteral("第一单位"));
    QVERIFY(tree->isExpanded(unit));
    QCOMPARE(fx->childrenOf(unit), QStringList{QStringLiteral("文书档案")});
    // A category node has no children, because second-level nodes are not loaded.
    QCOMPARE(tree->model()->rowCount(fx->find(QStringLiteral("文书档案"))), 0);
    // No check boxes in this tree.
    QVERIFY(!fx->business()->getCategoryTreeViewModel()->checkable);
    // The all-zero unit of the standard categories is not shown.
    QVERIFY(!fx->find(QStringLiteral("00000000-0000-0000-0000-000000000000")).isValid());
}

void TestXtszPage::panelButtons()
{
    struct Expected
    {
        const char* name;
        const char* text;
        const char* icon;
        int width;
    };
    // In layout order. The first ten buttons are 64 wide and the last three 70 wide.
    const Expected buttons[] = {
        {"adduint_toolButton", "新建单位", "BOLocalization_32x32", 64},
        {"editunit_toolButton", "修改单位", "BOCountry_32x32", 64},
        {"removeunit_toolButton", "删除单位", "Delete_32x32", 64},
        {"addCategory_toolButton", "新建档案", "Database_32x32", 64},
        {"editcategory_toolButton", "配置档案", "ManageDatasource_32x32", 64},
        {"removecategory_toolButton", "删除档案", "DeleteDataSource_32x32", 64},
        {"userManger_toolButton", "用户管理", "BOCustomer_32x32", 64},
        {"backupDatabase_toolButton", "备份目录", "BringForward_32x32", 64},
        {"restoryDatabase_toolButton", "还原目录", "BringToFront_32x32", 64},
        {"backupFiles_toolButton", "备份原文", "SaveTheme_32x32", 64},
        {"restoreFiles_toolButton", "还原原文", "LoadTheme_32x32", 70},
        {"oneKeyBackup_toolButton", "一键备份", "download", 70},
        {"oneKeyRestore_toolButton", "一键原文", "upload", 70},
    };
    QHBoxLayout* row = fx->panel()->findChild<QHBoxLayout*>(QStringLiteral("ZL_horizontalLayout"));
    QVERIFY(row);
    // Spacing of two pixels between the buttons of the row.
    QCOMPARE(row->spacing(), 2);
    int previous = -1;
    int i = 0;
    for (const Expected& e : buttons) {
        QToolButton* button = qobject_cast<QToolButton*>(fx->button(QLatin1String(e.name)));
        QVERIFY2(button, e.name);
        const QString text = QString::fromUtf8(e.text);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->toolTip(), text);
        QCOMPARE(button->whatsThis(), text);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(button->iconSize(), QSize(32, 32));
        QCOMPARE(button->font().pointSize(), 10);
        QCOMPARE(button->minimumWidth(), e.width);
        QCOMPARE(button->maximumWidth(), e.width);
        QCOMPARE(button->maximumHeight(), 64);
        // A 64-wide button is 64 high at least, and a 70-wide one only 32.
        QCOMPARE(button->minimumHeight(), e.width == 64 ? 64 : 32);
        // At start only the seven buttons from 用户管理 on are enabled.
        QCOMPARE(button->isEnabled(), i >= 6);
        const int at = row->indexOf(button);
        // indexOf gives -1 for a button outside the row, which fails here because previous starts
        // at -1. A strictly growing index proves the table's order.
        QVERIFY(at > previous);
        previous = at;
        ++i;
    }
    // The panel keeps at least 600 pixels of width.
    QCOMPARE(fx->panel()->minimumWidth(), 600);
}

void TestXtszPage::enableRules_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("doubleClick");
    // Six digits, 1 for enabled. The root enables only the first (新建单位), a unit the middle three,
    // and a category the last two.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("root") << kRoot << false << "100000";
    QTest::newRow("unit") << "第一单位" << false << "011100";
    QTest::newRow("unit without categories") << "第二单位" << false << "011100";
    QTest::newRow("category") << "文书档案" << false << "000011";
    QTest::newRow("category, double click") << "文书档案" << true << "000011";
    QTest::newRow("unit, double click") << "第二单位" << true << "011100";
}

void TestXtszPage::enableRules()
{
    QFETCH(QString, node);
    QFETCH(bool, doubleClick);
    QFETCH(QString, enabled);
    // Before any click all six buttons are off.
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000000"));
    const QModelIndex index = fx->find(node);
    QVERIFY(index.isValid());
    if (doubleClick)
        emit fx->tree()->doubleClicked(index);
    else
        emit fx->tree()->clicked(index);
    QCOMPARE(fx->enabledUnitButtons(), enabled);
    // A double click never opens a dialog.
    QCOMPARE(fx->dialogs, QStringList());
    // The seven other buttons stay enabled whatever was clicked.
    for (const char* name :
         {"userManger_toolButton", "backupDatabase_toolButton", "restoryDatabase_toolButton", "backupFiles_toolButton",
          "restoreFiles_toolButton", "oneKeyBackup_toolButton", "oneKeyRestore_toolButton"})
        QVERIFY(fx->button(QLatin1String(name))->isEnabled());
    // Moving the current node with the keyboard hands nothing over.
    fx->tree()->setCurrentIndex(fx->find(kRoot));
    QCOMPARE(fx->enabledUnitButtons(), enabled);
}

void TestXtszPage::reloadForgetsNodes()
{
    // The context holds a category chosen on another page.
    BuVeskCompanyData* unit = CategoryLookup::unitNamed(fx->business()->archiveData, QStringLiteral("第一单位"));
    // value(0) gives null when the unit has no category, and the QVERIFY then stops the test.
    BuVeskArchiveCategoryData* category = unit ? unit->categories.value(0) : nullptr;
    QVERIFY(category);
    // The context fields are set as another page would leave them. The reload must clear all
    // three.
    fx->context()->currentCategory = category;
    fx->context()->jgwtName = QStringLiteral("办公室");
    fx->context()->jgwtCode = QStringLiteral("BGS");
    QVERIFY(fx->click(QStringLiteral("第一单位")));
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("011100"));

    // The reload clears the context and turns off all six buttons, but the unit stays expanded.
    fx->page()->refesh();
    QCOMPARE(fx->context()->currentCategory, nullptr);
    QCOMPARE(fx->context()->jgwtName, QString());
    QCOMPARE(fx->context()->jgwtCode, QString());
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000000"));
    QVERIFY(fx->tree()->isExpanded(fx->find(QStringLiteral("第一单位"))));
    // Even reached without the buttons, the actions find no node from before.
    fx->answers << QMessageBox::Yes;
    // The slots are called by name and bypass the disabled buttons. None acts: no box, no dialog,
    // and the unit remains.
    QMetaObject::invokeMethod(fx->panel(), "on_removeunit_toolButton_clicked");
    QMetaObject::invokeMethod(fx->panel(), "on_editunit_toolButton_clicked");
    QMetaObject::invokeMethod(fx->panel(), "on_addCategory_toolButton_clicked");
    QCOMPARE(fx->messages, QStringList());
    QCOMPARE(fx->dialogs, QStringList());
    QVERIFY(fx->find(QStringLiteral("第一单位")).isValid());

    // A reload of the business layer from elsewhere forgets the node as well.
    QVERIFY(fx->click(QStringLiteral("文书档案")));
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000011"));
    // Only the business layer is reloaded, and the page still drops its chosen node.
    fx->business()->refresh();
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000000"));
    // After the reload a new click works as before.
    QVERIFY(fx->click(QStringLiteral("文书档案")));
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000011"));
}

void TestXtszPage::newUnit_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

void TestXtszPage::newUnit()
{
    QFETCH(bool, save);
    QVERIFY(fx->click(kRoot));
    // Called with each dialog the page opens: it fills the name and leaves by save or by cancel.
    fx->onExec = [save](QDialog* dialog) {
        setText(dialog, "name_lineEdit", QStringLiteral("新的单位"));
        clickButton(dialog, save ? "save_pushButton" : "cancel_pushButton");
    };
    // A reload resets the model, so an empty spy means the page did not reload.
    QSignalSpy resets(fx->tree()->model(), &QAbstractItemModel::modelReset);
    fx->button(QStringLiteral("adduint_toolButton"))->click();
    // Each dialog appears as its class name, a '|', and its title.
    QCOMPARE(fx->dialogs, QStringList{QStringLiteral("XTSZ_UnitDialog|新建单位")});
    QCOMPARE(fx->find(QStringLiteral("新的单位")).isValid(), save);
    QCOMPARE(resets.isEmpty(), !save);
    if (save) {
        QVERIFY(fx->tree()->isExpanded(fx->find(kRoot)));
        // After the reload no node is chosen, so all six buttons are off.
        QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000000"));
    } else {
        // After a cancel the root is still chosen, so only 新建单位 stays on.
        QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("100000"));
    }
}

void TestXtszPage::editUnit()
{
    QVERIFY(fx->click(QStringLiteral("第二单位")));
    QString shownName;
    fx->onExec = [&shownName](QDialog* dialog) {
        // Read before the rename, to prove the dialog opens filled with the chosen unit.
        shownName = dialog->findChild<QLineEdit*>(QStringLiteral("name_lineEdit"))->text();
        setText(dialog, "name_lineEdit", QStringLiteral("改过的单位"));
        clickButton(dialog, "save_pushButton");
    };
    fx->button(QStringLiteral("editunit_toolButton"))->click();
    // The same dialog class as for a new unit, but with the edit title.
    QCOMPARE(fx->dialogs, QStringList{QStringLiteral("XTSZ_UnitDialog|修改单位")});
    QCOMPARE(shownName, QStringLiteral("第二单位"));
    QVERIFY(!fx->find(QStringLiteral("第二单位")).isValid());
    QVERIFY(fx->find(QStringLiteral("改过的单位")).isValid());
}

void TestXtszPage::deleteUnit_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("without categories") << "第二单位" << int(QMessageBox::Yes) << true;
    QTest::newRow("with a category") << "第一单位" << int(QMessageBox::Yes) << true;
    QTest::newRow("answered no") << "第一单位" << int(QMessageBox::No) << false;
}

void TestXtszPage::deleteUnit()
{
    QFETCH(QString, unit);
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    QVERIFY(fx->click(unit));
    // Queued as the answer to the delete question.
    fx->answers << QMessageBox::StandardButton(answer);
    QSignalSpy resets(fx->tree()->model(), &QAbstractItemModel::modelReset);
    fx->button(QStringLiteral("removeunit_toolButton"))->click();
    // The question is asked in every row, whatever the answer.
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|是否删除？")});
    QCOMPARE(fx->find(unit).isValid(), !deleted);
    QCOMPARE(resets.isEmpty(), !deleted);
    // Its categories leave the tree with it.
    if (unit == QStringLiteral("第一单位"))
        QCOMPARE(fx->find(QStringLiteral("文书档案")).isValid(), !deleted);
    // Deleted, nothing is chosen any more; kept, the unit is still chosen, with its three buttons
    // on.
    QCOMPARE(fx->enabledUnitButtons(), deleted ? QStringLiteral("000000") : QStringLiteral("011100"));
}

void TestXtszPage::newCategory()
{
    QVERIFY(fx->click(QStringLiteral("第二单位")));
    fx->onExec = [](QDialog* dialog) {
        QComboBox* templates = dialog->findChild<QComboBox*>(QStringLiteral("template_comboBox"));
        // Mode 1 with the first standard category of the box template as the source.
        templates->setCurrentIndex(templates->findData(kBoxTemplate));
        dialog->findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(1);
        QTreeWidget* list = dialog->findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
        list->setCurrentItem(list->topLevelItem(0)->child(0));
        setText(dialog, "name_lineEdit", QStringLiteral("科技档案"));
        clickButton(dialog, "ok_pushButton");
    };
    fx->button(QStringLiteral("addCategory_toolButton"))->click();
    QCOMPARE(fx->dialogs, QStringList{QStringLiteral("Xtsz_NewCategoryDialog|新建档案")});
    QCOMPARE(fx->messages, QStringList());
    // The new category is the unit's only child, and the unit is expanded after the reload.
    QCOMPARE(fx->childrenOf(fx->find(QStringLiteral("第二单位"))), QStringList{QStringLiteral("科技档案")});
    QVERIFY(fx->tree()->isExpanded(fx->find(QStringLiteral("第二单位"))));

    // Cancelled: no reload.
    QVERIFY(fx->click(QStringLiteral("第二单位")));
    fx->onExec = [](QDialog* dialog) { clickButton(dialog, "cancel_pushButton"); };
    QSignalSpy resets(fx->tree()->model(), &QAbstractItemModel::modelReset);
    fx->button(QStringLiteral("addCategory_toolButton"))->click();
    // A cancelled dialog causes no reload.
    QVERIFY(resets.isEmpty());
}

void TestXtszPage::configureCategory()
{
    QVERIFY(fx->click(QStringLiteral("文书档案")));
    QSignalSpy resets(fx->tree()->model(), &QAbstractItemModel::modelReset);
    // Cleared so that only the dialog opened by this button is compared.
    fx->dialogs.clear();
    fx->button(QStringLiteral("editcategory_toolButton"))->click();
    // The configuration dialog opens on the category; closed without a save it
    // asks for no reload.
    QCOMPARE(fx->dialogs, QStringList{QStringLiteral("Xtsz_CategoryDialog|配置档案")});
    QVERIFY(resets.isEmpty());
    // The category is still chosen after the dialog closes.
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000011"));
}

void TestXtszPage::deleteCategory_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
}

void TestXtszPage::deleteCategory()
{
    QFETCH(int, answer);
    QVERIFY(fx->click(QStringLiteral("文书档案")));
    fx->answers << QMessageBox::StandardButton(answer);
    fx->button(QStringLiteral("removecategory_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|是否删除？")});
    // Yes removes the category, No keeps it. Its unit stays in either case.
    const bool deleted = answer == QMessageBox::Yes;
    QCOMPARE(fx->find(QStringLiteral("文书档案")).isValid(), !deleted);
    QVERIFY(fx->find(QStringLiteral("第一单位")).isValid());
}

void TestXtszPage::deleteRefusedKeepsTree()
{
    QVERIFY(fx->click(QStringLiteral("文书档案")));
    // The category's row is gone from the database meanwhile: the store changes
    // no row and refuses.
    for (BuVeskCompanyData* unit : qAsConst(fx->business()->archiveData.companies)) {
        for (BuVeskArchiveCategoryData* category : qAsConst(unit->categories)) {
            // Only the in-memory id changes, to one that no row carries, so the delete finds
            // nothing to remove.
            if (category->category.name == QStringLiteral("文书档案"))
                category->category.sysId = QStringLiteral("00000000-DEAD-0000-0000-000000000000");
        }
    }

    fx->answers << QMessageBox::Yes;
    QSignalSpy resets(fx->tree()->model(), &QAbstractItemModel::modelReset);
    fx->button(QStringLiteral("removecategory_toolButton"))->click();
    // The question comes first, then the error. There is no reload, the node stays and both
    // category buttons remain on.
    QCOMPARE(fx->messages.size(), 2);
    QCOMPARE(fx->messages.at(0), QStringLiteral("提示|是否删除？"));
    QCOMPARE(fx->messages.at(1), QStringLiteral("错误|删除失败！"));
    QVERIFY(resets.isEmpty());
    QVERIFY(fx->find(QStringLiteral("文书档案")).isValid());
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000011"));
}

// A category is removed and one of the same name is made on the page. Its
// folder under "files/" would be the removed one's: the name is refused while
// a file that a row of the removed category holds lies there (found where the
// copy writes its name, letter case aside, a link too), or may lie in a
// folder too deep to walk (named, with why), and works as before otherwise.
void TestXtszPage::newCategoryUnderRemovedName_data()
{
    QTest::addColumn<QString>("stored"); // the name a row of the removed category holds, "" none
    QTest::addColumn<QString>("onDisk"); // the file that lies in the folder, "" none
    QTest::addColumn<bool>("link");      // onDisk is a link that leads nowhere
    QTest::addColumn<bool>("deep");      // a chain of 300 folders lies in the folder too
    QTest::addColumn<bool>("refused");
    QTest::newRow("held file") << "A_0001.txt" << "A_0001.txt" << false << false << true;
    QTest::newRow("held name with a backslash") << "sub\\A_0001.txt" << "sub/A_0001.txt" << false << false << true;
    QTest::newRow("held name with // /./ /../") << "/sub//./x/../A_0001.txt" << "sub/x/A_0001.txt" << false << false
                                               << true;
    // The stored name and the file's name differ only in letter case, and the name is still
    // refused.
    QTest::newRow("held name in other letter case") << "a_0001.txt" << "A_0001.TXT" << false << false << true;
    QTest::newRow("held link leading nowhere") << "A_0001.txt" << "A_0001.txt" << true << false << true;
    // The row names a file that is not there, so the name is allowed.
    QTest::newRow("held file gone") << "A_0001.txt" << "" << false << false << false;
    // A file lies in the folder, but no row names it, so the name is allowed.
    QTest::newRow("file no row holds") << "A_0001.txt" << "B_0001.txt" << false << false << false;
    QTest::newRow("no rows") << "" << "B_0001.txt" << false << false << false;
    QTest::newRow("held file, a folder too deep beside it") << "A_0001.txt" << "A_0001.txt" << false << true << true;
    // The held file cannot be seen, but it may lie below the deep chain, so the name is refused.
    QTest::newRow("held file gone, a folder too deep") << "A_0001.txt" << "" << false << true << true;
    // With no row there is nothing to look for, so the deep folder does not matter.
    QTest::newRow("no rows, a folder too deep") << "" << "B_0001.txt" << false << true << false;
}

void TestXtszPage::newCategoryUnderRemovedName()
{
    QFETCH(QString, stored);
    QFETCH(QString, onDisk);
    QFETCH(bool, link);
    QFETCH(bool, deep);
    QFETCH(bool, refused);
    const QString name = QStringLiteral("文书档案");
    BuVeskArchiveCategoryData* category = CategoryLookup::categoryNamed(fx->business()->archiveData, name);
    QVERIFY(category);
    // The removed category's file table, named after its record table with "_files" added.
    const QString files = category->category.tableName + QStringLiteral("_files");
    if (!stored.isEmpty()) {
        // One row holding the stored file name. exec must report one changed row.
        QCOMPARE(TestDatabase::exec(QStringLiteral("insert into [%1]([sys_id],[archiveid],[filename]) values("
                                                   "'00000000-0000-0000-0000-0000000000F1',"
                                                   "'00000000-0000-0000-0000-0000000000A1','%2')")
                                        .arg(files, stored)),
                 1);
    }
    // The folder a category of this name uses, under "files/" in the data directory.
    const QString folder = fx->dataDir() + QStringLiteral("files/") + name + QLatin1Char('/');
    const QByteArray bytes("the removed record's scan");
    if (!onDisk.isEmpty()) {
        // Makes the file's own folder as well, for names that have subfolders.
        QVERIFY(QDir().mkpath(QFileInfo(folder + onDisk).absolutePath()));
        if (link)
            QVERIFY(QFile::link(folder + QStringLiteral("nowhere"), folder + onDisk));
        else
            QVERIFY(writeFile(folder + onDisk, bytes));
    }
    // 300 folders one in the other, made from the one above each.
    QString deepest = folder + QStringLiteral("d");
    if (deep) {
        BuFolder chain = BuFolder::make(folder);
        // Stops early if a child cannot be made; the QVERIFY below then fails.
        for (int i = 0; i < 300 && chain.isOpen(); ++i)
            chain = chain.makeChild(QStringLiteral("d"));
        QVERIFY(chain.isOpen());
        // The first left: one more than a walk goes down.
        for (int i = 0; i < BuFolder::kDeepest; ++i)
            deepest += QStringLiteral("/d");
    }
    // The category is removed through the page with Yes, and its node must be gone.
    QVERIFY(fx->click(name));
    fx->answers << QMessageBox::Yes;
    fx->button(QStringLiteral("removecategory_toolButton"))->click();
    QVERIFY(!fx->find(name).isValid());
    // Cleared so that only the messages of the new-category attempt are compared.
    fx->messages.clear();
    const int categories = TestDatabase::count(QStringLiteral("sys_archives_category"));
    // sqlite_master counts tables and indexes, so a refusal is shown to create no table.
    const int tables = TestDatabase::count(QStringLiteral("sqlite_master"));

    QVERIFY(fx->click(QStringLiteral("第二单位")));
    fx->onExec = [name](QDialog* dialog) {
        // Mode 2 under 第二单位 with the removed category's name.
        dialog->findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(2);
        setText(dialog, "name_lineEdit", name);
        clickButton(dialog, "ok_pushButton");
    };
    fx->button(QStringLiteral("addCategory_toolButton"))->click();
    if (refused) {
        QCOMPARE(TestDatabase::count(QStringLiteral("sys_archives_category")), categories);
        QCOMPARE(TestDatabase::count(QStringLiteral("sqlite_master")), tables);
        QVERIFY(!fx->find(name).isValid());
        // Without the file, the refusal rests only on the deep folder, and the message names that
        // folder and why.
        if (onDisk.isEmpty())
            QCOMPARE(fx->messages,
                     QStringList{QStringLiteral("错误|[%1]门类名称属于已删除的门类，无法确定其文件夹中是否仍有该门类档案的电子文件"
                                                "（[%2]文件夹层次过深（超过256层或路径超过4096字节）），请换用其他名称")
                                     .arg(name, deepest)});
        else
            QCOMPARE(fx->messages,
                     QStringList{QStringLiteral("错误|[") + name
                                 + QStringLiteral("]门类名称属于已删除的门类，其文件夹中仍有该门类档案的电子文件，请换用其他名称")});
    } else {
        QCOMPARE(fx->messages, QStringList());
        QCOMPARE(TestDatabase::count(QStringLiteral("sys_archives_category")), categories + 1);
        QCOMPARE(fx->childrenOf(fx->find(QStringLiteral("第二单位"))), QStringList{name});
    }
    // In every row, the file or link in the folder is left as it was.
    if (link)
        QVERIFY(QFileInfo(folder + onDisk).isSymLink());
    else if (!onDisk.isEmpty())
        QCOMPARE(readFile(folder + onDisk), bytes);
}

void TestXtszPage::userManagement()
{
    // Works whatever node, or none, was clicked.
    fx->onExec = [](QDialog* dialog) { dialog->reject(); };
    // Clicked first before any node is chosen, then again with a category chosen.
    fx->button(QStringLiteral("userManger_toolButton"))->click();
    QVERIFY(fx->click(QStringLiteral("文书档案")));
    QSignalSpy resets(fx->tree()->model(), &QAbstractItemModel::modelReset);
    fx->button(QStringLiteral("userManger_toolButton"))->click();
    QCOMPARE(fx->dialogs, (QStringList{QStringLiteral("UserManagermentDialog|用户管理"),
                                       QStringLiteral("UserManagermentDialog|用户管理")}));
    // User management causes no reload.
    QVERIFY(resets.isEmpty());
}

void TestXtszPage::fitsTheScreen_data()
{
    // Sizes of whole screens; the page gets the height less 140.
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void TestXtszPage::fitsTheScreen()
{
    QFETCH(QSize, screen);
    // A CJK font, so button text widths are measured with Chinese glyphs.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    // The page as the main window holds it below its title bar and above its
    // status line (the offscreen screen is smaller than the sizes tried).
    XTSZ_Widget page;
    UserDataForUI::attach(&page, fx->context());
    page.init();
    page.resize(screen.width(), screen.height() - 140);
    // Kept off the screen, so show does not shrink the page to the smaller offscreen screen; the
    // next check relies on that.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.show();
    QCOMPARE(page.size(), QSize(screen.width(), screen.height() - 140));
    const QModelIndex unit = fx->find(QStringLiteral("第一单位"));
    QTreeView* tree = page.findChild<QTreeView*>(QStringLiteral("m_archiveCategroy_treeView"));
    // A unit is chosen first so the image shows its buttons enabled.
    emit tree->clicked(unit);
    const QString folder = qEnvironmentVariable("VESK_GRAB_DIR");
    if (!folder.isEmpty())
        page.grab().save(folder + QStringLiteral("/xtsz-%1x%2.png").arg(screen.width()).arg(screen.height()));
    const QRect area = page.rect();
    // Every button whole inside the page, its text not cut.
    const QList<QToolButton*> buttons = page.findChild<XtszContentPanel*>()->findChildren<QToolButton*>();
    // Thirteen tool buttons, the same ones panelButtons lists.
    QCOMPARE(buttons.size(), 13);
    for (QToolButton* button : buttons) {
        const QRect at(button->mapTo(&page, QPoint(0, 0)), button->size());
        QVERIFY2(area.contains(at), qPrintable(button->objectName()));
        // The text needs at least four pixels to spare, a stricter check than the dialogs' test.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->width() - 4,
                 qPrintable(button->objectName()));
    }
    // The tree keeps its minimum width and stays whole inside the page.
    QVERIFY(tree->width() >= 250);
    QVERIFY(area.contains(QRect(tree->mapTo(&page, QPoint(0, 0)), tree->size())));
    QVERIFY(tree->isExpanded(unit));
}

QTEST_MAIN(TestXtszPage)
#include "tst_xtszpage.moc"
