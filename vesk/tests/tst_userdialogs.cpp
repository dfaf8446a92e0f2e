// The user dialogs: adding and changing accounts, the management list, the
// privilege dialog with its log line, and the own password change.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "business/business.h"
#include "business/busysuser.h"
#include "journal/filelogger.h"
#include "shelltestkit.h"
#include "testsupport/testdatabase.h"
#include "vesk/mainwindow.h"
#include "vesk/startup.h"
#include "vesk/usereditdialog.h"
#include "vesk/usermanagermentdialog.h"
#include "vesk/userprivilegedialog.h"
#include "vesk/userupdatepassworddialog.h"

using namespace ShellTestKit;

// Qt Test case for the account dialogs. Each private slot runs between init and cleanup, so every
// test gets its own window fixture, its own admin login and its own log directory.
class TestUserDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addUser();
    void duplicateLoginName();
    void refusedAddShowsTheReason();
    void editKeepsEmptyPassword();
    void fieldLimits();
    void managementList();
    void managementTextsNotCut();
    void privilegesStoredAndLogged();
    void privilegesFollowAccessibilityToggles();
    void passwordDialog_data();
    void passwordDialog();
    void passwordDialogTextsNotCut();

private:
    // Returns the Business of the fixture's window context, the one the admin login in init
    // opened. Both the dialogs and the direct service calls use it.
    Business* business() { return fx->window->context()->business; }
    BuSysUserData storedUser(const QString& loginName);
    static void fill(QWidget& dialog, const char* field, const QString& text);
    static void click(QWidget& dialog, const char* button);

    // Recreated by init for every test, so users, archive tree changes and log files from one test
    // never reach the next.
    QScopedPointer<WindowFixture> fx;
    // Writes into the fixture's log/ directory. The log assertions read the monthly file it
    // produces there.
    QScopedPointer<FileLogger> logger;
};

void TestUserDialogs::init()
{
    // Each test starts with a new fixture. start must succeed before the login, and the admin
    // login gives business() a session.
    fx.reset(new WindowFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->loginAs(QStringLiteral("admin"), adminPassword()));
    // Created only after the login. Its path lies under the fixture's dataDir, so it must not
    // outlive the fixture.
    logger.reset(new FileLogger(fx->dataDir + QStringLiteral("log/")));
}

void TestUserDialogs::cleanup()
{
    // The logger goes first, the reverse of creation, because it writes into the directory the
    // fixture holds.
    logger.reset();
    fx.reset();
}

BuSysUserData TestUserDialogs::storedUser(const QString& loginName)
{
    // Runs a fresh query on each call, so the result shows what the database holds rather than the
    // copy a dialog keeps.
    BuSysUser users(business()->session());
    users.refresh();
    for (const BuSysUserData& user : qAsConst(users.rows)) {
        if (user.loginName == loginName)
            return user;
    }
    // Returns default data with an empty sysId when no row matches. The tests read an empty sysId
    // as "not stored".
    return BuSysUserData();
}

void TestUserDialogs::fill(QWidget& dialog, const char* field, const QString& text)
{
    // The object name must match a QLineEdit of the dialog. setText goes through the field's own
    // limits, so maxLength truncation applies here.
    dialog.findChild<QLineEdit*>(QLatin1String(field))->setText(text);
}

void TestUserDialogs::click(QWidget& dialog, const char* button)
{
    // QAbstractButton covers push buttons, tool buttons and check boxes alike. click runs the
    // connected slots before it returns, so results can be checked right after.
    dialog.findChild<QAbstractButton*>(QLatin1String(button))->click();
}

void TestUserDialogs::addUser()
{
    // The second argument is a list of login names. The login typed below is not in it, so the add
    // goes through.
    UserEditDialog dialog(business(), {QStringLiteral("bob")});
    fill(dialog, "loginname_lineEdit", QStringLiteral("wang"));
    fill(dialog, "password_lineEdit", QStringLiteral("Wang#2024"));
    fill(dialog, "username_lineEdit", QStringLiteral("王五"));
    fill(dialog, "usertel_lineEdit", QStringLiteral("010-1234"));
    // Created before the click, so every box the dialog opens is recorded in seen.
    MessageBoxCatcher boxes;
    click(dialog, "ok_pushButton");
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The id is generated on accept; 36 characters is the length of a hyphenated UUID string.
    QCOMPARE(dialog.user.sysId.size(), 36);
    QCOMPARE(dialog.user.loginName, QStringLiteral("wang"));
    QCOMPARE(dialog.user.name, QStringLiteral("王五"));
    // Reads the row back from the database to prove the dialog stored it, not only filled its own
    // copy.
    const BuSysUserData stored = storedUser(QStringLiteral("wang"));
    QCOMPARE(stored.sysId, dialog.user.sysId);
    QCOMPARE(stored.telphone, QStringLiteral("010-1234"));

    // Empty password in add mode: the service refuses and the dialog stays.
    UserEditDialog second(business(), {});
    fill(second, "loginname_lineEdit", QStringLiteral("li"));
    click(second, "ok_pushButton");
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|用户数据不全")});
    QCOMPARE(second.result(), 0);
    // The typed login survives the refusal, so a retry needs only the missing field.
    QCOMPARE(second.findChild<QLineEdit*>(QStringLiteral("loginname_lineEdit"))->text(), QStringLiteral("li"));
}

void TestUserDialogs::duplicateLoginName()
{
    MessageBoxCatcher boxes;
    UserEditDialog dialog(business(), {QStringLiteral("bob")});
    fill(dialog, "loginname_lineEdit", QStringLiteral("bob"));
    fill(dialog, "password_lineEdit", QStringLiteral("Bob#1"));
    click(dialog, "ok_pushButton");
    // The login is not in the database (checked below), so the duplicate check runs against the
    // name list given to the constructor.
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|登录名称存在")});
    QCOMPARE(dialog.result(), 0);
    QVERIFY(storedUser(QStringLiteral("bob")).sysId.isEmpty());

    // Another case is another name.
    fill(dialog, "loginname_lineEdit", QStringLiteral("Bob"));
    // Retries the same dialog after the refusal; the password typed earlier is still in its field.
    click(dialog, "ok_pushButton");
    // Still one entry. The name check is case-sensitive, so the capitalised login passes and no
    // new box appears.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!storedUser(QStringLiteral("Bob")).sysId.isEmpty());
}

// An account the database refuses keeps the dialog open; the box names the
// database's reason after the message.
void TestUserDialogs::refusedAddShowsTheReason()
{
    // The trigger aborts every insert into sys_user with its own message. An exec result of zero
    // or more counts as success.
    QVERIFY(TestDatabase::exec(QStringLiteral("create trigger [refuse] before insert on [sys_user] begin"
                                              " select raise(abort, 'refused here'); end"))
            >= 0);
    MessageBoxCatcher boxes;
    UserEditDialog dialog(business(), {});
    fill(dialog, "loginname_lineEdit", QStringLiteral("wang"));
    fill(dialog, "password_lineEdit", QStringLiteral("Wang#2024"));
    click(dialog, "ok_pushButton");
    // The box text is the refusal prefix followed by the message the trigger raised.
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|加入失败：refused here")});
    QCOMPARE(dialog.result(), 0);
    // The aborted insert leaves no row behind.
    QVERIFY(storedUser(QStringLiteral("wang")).sysId.isEmpty());
}

void TestUserDialogs::editKeepsEmptyPassword()
{
    // The account is created outside the dialog; a non-empty returned id means it exists.
    QVERIFY(!ShellTestKit::addUser(fx->dataDir, QStringLiteral("zhao"), QStringLiteral("Zhao#1"), QString()).isEmpty());
    BuSysUserData user = storedUser(QStringLiteral("zhao"));
    UserEditDialog dialog(business(), {});
    // setUser turns the dialog to edit mode: the login field is locked and the password field is
    // left empty.
    dialog.setUser(user);
    QLineEdit* login = dialog.findChild<QLineEdit*>(QStringLiteral("loginname_lineEdit"));
    QVERIFY(!login->isEnabled());
    QCOMPARE(login->text(), QStringLiteral("zhao"));
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("password_lineEdit"))->text().isEmpty());
    fill(dialog, "username_lineEdit", QStringLiteral("赵六"));
    fill(dialog, "usertel_lineEdit", QStringLiteral("139"));
    MessageBoxCatcher boxes;
    // The password field is still empty. In edit mode that keeps the stored password, where add
    // mode refused it.
    click(dialog, "ok_pushButton");
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Editing keeps the existing id rather than generating a new one.
    QCOMPARE(dialog.user.sysId, user.sysId);

    const BuSysUserData stored = storedUser(QStringLiteral("zhao"));
    QCOMPARE(stored.name, QStringLiteral("赵六"));
    QCOMPARE(stored.telphone, QStringLiteral("139"));
    Business* other = nullptr;
    QString name = QStringLiteral("zhao");
    QString pwd = QStringLiteral("Zhao#1");
    // An empty return means the login succeeded, which proves the empty field did not overwrite
    // the original password. The new Business comes back through other and is deleted by the test.
    QCOMPARE(Business::login(&other, name, pwd, QString()), QString());
    delete other;
}

void TestUserDialogs::fieldLimits()
{
    UserEditDialog dialog(business(), {});
    // One character over the larger limit, so both limits show. 33 characters become 32 in the
    // login and password fields, and 20 in the name and telephone fields.
    const QString long33 = QString(33, QLatin1Char('x'));
    for (const char* field : {"loginname_lineEdit", "password_lineEdit"}) {
        fill(dialog, field, long33);
        QCOMPARE(dialog.findChild<QLineEdit*>(QLatin1String(field))->text().size(), 32);
    }
    for (const char* field : {"username_lineEdit", "usertel_lineEdit"}) {
        fill(dialog, field, long33);
        QCOMPARE(dialog.findChild<QLineEdit*>(QLatin1String(field))->text().size(), 20);
    }
    // Among these four fields, only the password field is checked for masking.
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("password_lineEdit"))->echoMode(), QLineEdit::Password);
}

void TestUserDialogs::managementList()
{
    // Created directly with menu code dasj| and a display name, bypassing the dialog.
    QVERIFY(!ShellTestKit::addUser(fx->dataDir, QStringLiteral("qian"), QStringLiteral("Qian#1"),
                                   QStringLiteral("dasj|"), QStringLiteral("钱七"))
                 .isEmpty());
    MessageBoxCatcher boxes;
    // The dialog loads its list when constructed, so the user added above is already in the model.
    UserManagermentDialog dialog(fx->window->context());
    QTableView* table = dialog.findChild<QTableView*>(QStringLiteral("tableView"));
    QAbstractItemModel* model = table->model();
    QCOMPARE(model->columnCount(), 4);
    // Column 1 holds the password. The row check below shows its cell masked rather than showing
    // the stored text.
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("密码"));
    QCOMPARE(model->rowCount(), 1); // the administrator is never listed
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("qian"));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("******"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("钱七"));

    // 权限管理 without a selection asks for one.
    click(dialog, "privilege_toolButton");
    // The privilege button with no current row shows a single prompt.
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("提示|请选择用户")});
    // 修改 and 删除 without a selection do nothing.
    click(dialog, "edit_toolButton");
    click(dialog, "remove_toolButton");
    // Edit and remove added no box, so seen still holds only the prompt.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(model->rowCount(), 1);

    // 删除 asks first: No keeps the user.
    table->setCurrentIndex(model->index(0, 0));
    // The catcher answers the next confirmation with No.
    boxes.answer = QMessageBox::No;
    click(dialog, "remove_toolButton");
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen.last(), QStringLiteral("提示|是否删除？"));
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(!storedUser(QStringLiteral("qian")).sysId.isEmpty());
    // The journal keeps one file per month, named yyyyMM.log under log/. Each line is
    // tab-separated into user, action and target.
    const QString logFile = fx->dataDir + QStringLiteral("log/")
                            + QDate::currentDate().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".log");
    // There is no removeUser line yet, since the No answer stopped the removal.
    QVERIFY(!QString::fromUtf8(readFile(logFile)).contains(QStringLiteral("\tremoveUser\t")));

    // Yes removes the user and writes the log line.
    boxes.answer = QMessageBox::Yes;
    click(dialog, "remove_toolButton");
    // The confirmation is the third box, and the model drops the row at once.
    QCOMPARE(boxes.seen.size(), 3);
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(storedUser(QStringLiteral("qian")).sysId.isEmpty());
    // The line names the acting admin, the action and the removed login.
    QVERIFY(QString::fromUtf8(readFile(logFile)).contains(QStringLiteral("admin\tremoveUser\tqian")));
}

void TestUserDialogs::managementTextsNotCut()
{
    // Added through the service directly, with a long text in each of the four columns.
    BuSysUser users(business()->session());
    BuSysUserData user;
    user.loginName = QStringLiteral("ouyang.mingyuan.archives");
    user.pwd = QStringLiteral("Ou#1");
    user.name = QStringLiteral("欧阳明远（档案室主任）");
    user.telphone = QStringLiteral("0571-88886666-8001");
    QCOMPARE(users.add(user), QString());
    UserManagermentDialog dialog(fx->window->context());
    // Shown and exposed first, so the column widths checked below are taken from a window that is
    // on screen.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableView* table = dialog.findChild<QTableView*>(QStringLiteral("tableView"));
    QCOMPARE(table->model()->rowCount(), 1);
    for (int column = 0; column < 4; ++column) {
        const QString text = table->model()->index(0, column).data().toString();
        // Each column must be wider than its text in the table font; the failing text is printed.
        QVERIFY2(table->columnWidth(column) > table->fontMetrics().horizontalAdvance(text), qPrintable(text));
        // Each column must also end inside the viewport, so none is pushed out of sight on the
        // right.
        QVERIFY(table->columnViewportPosition(column) + table->columnWidth(column) <= table->viewport()->width());
    }
}

void TestUserDialogs::privilegesStoredAndLogged()
{
    const QString id = ShellTestKit::addUser(fx->dataDir, QStringLiteral("sun"), QStringLiteral("Sun#1"), QString());
    QVERIFY(!id.isEmpty());
    BuSysUserData user = storedUser(QStringLiteral("sun"));
    // Two units of the configuration tree with their categories (the tree owns them).
    BuVeskArchiveData& tree = business()->archiveData;
    // Computed only when exactly one unit exists, so first() is never called on an empty list;
    // otherwise -1 makes the check below fail.
    const int templateCategories = tree.companies.size() == 1 ? tree.companies.first()->categories.size() : -1;
    QCOMPARE(tree.companies.size(), 1); // the standard templates' unit only
    QVERIFY(templateCategories > 0);
    // Unit u gets u categories. UNIT-1 has CAT-1-1 and UNIT-2 has CAT-2-1 and CAT-2-2, giving
    // three categories in all.
    for (int u = 1; u <= 2; ++u) {
        auto* unit = new BuVeskCompanyData(
            &tree, BuSysCompanyData(QStringLiteral("UNIT-%1").arg(u), QStringLiteral("单位%1").arg(u), QString()));
        for (int c = 1; c <= u; ++c) {
            unit->categories.append(new BuVeskArchiveCategoryData(
                unit, BuSysArchiveCategoryData(QStringLiteral("CAT-%1-%2").arg(u).arg(c),
                                               QStringLiteral("文书%1").arg(c), QString(), QString())));
        }
        // Appended after its categories, so the dialog built later sees each unit complete.
        tree.companies.append(unit);
    }
    UserPrivilegeDialog dialog(&user, fx->window->context());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("用户权限 - sun"));
    QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("listWidget"));
    // Three rows: only the two added units give rows here, and the template unit's categories do
    // not appear.
    QCOMPARE(list->count(), 3);
    // A row's check box reads the unit name, a dash, then the category name.
    QCOMPARE(qobject_cast<QCheckBox*>(list->itemWidget(list->item(0)))->text(), QStringLiteral("单位1 - 文书1"));
    // Each row keeps its key in UserRole as unit id, a bar and category id. Row 2 is the second
    // category of UNIT-2.
    QCOMPARE(list->item(2)->data(Qt::UserRole).toString(), QStringLiteral("UNIT-2|CAT-2-2"));
    for (int i = 0; i < list->count(); ++i) {
        QCheckBox* box = qobject_cast<QCheckBox*>(list->itemWidget(list->item(i)));
        // A user created with no privileges starts with every row unchecked.
        QVERIFY(box && !box->isChecked());
        QVERIFY(!list->item(i)
                     ->data(Qt::UserRole)
                     .toString()
                     .startsWith(QStringLiteral("00000000-0000-0000-0000-000000000000|")));
    }
    // The five menu boxes also start unchecked, since the user was created with no menu codes.
    for (const char* name : {"checkBox_DASJ", "checkBox_DAZL", "checkBox_DALY", "checkBox_DAJS", "checkBox_DAJSFULL"})
        QVERIFY(!dialog.findChild<QCheckBox*>(QLatin1String(name))->isChecked());

    // Row 2 is checked before row 0, giving the order that the key list below expects.
    qobject_cast<QCheckBox*>(list->itemWidget(list->item(2)))->setChecked(true);
    qobject_cast<QCheckBox*>(list->itemWidget(list->item(0)))->setChecked(true);
    QCheckBox* dazl = dialog.findChild<QCheckBox*>(QStringLiteral("checkBox_DAZL"));
    dazl->click();
    dazl->click(); // checked, then unchecked again
    // Only DASJ stays checked, so menuCodes is its lowercase code followed by a bar.
    dialog.findChild<QCheckBox*>(QStringLiteral("checkBox_DASJ"))->click();
    QCOMPARE(dialog.menuCodes(), QStringLiteral("dasj|"));
    // In the order they were checked.
    const QStringList keys{QStringLiteral("UNIT-2|CAT-2-2"), QStringLiteral("UNIT-1|CAT-1-1")};
    QCOMPARE(dialog.checkedKeys(), keys);

    MessageBoxCatcher boxes;
    // OK stores the menus and privileges and writes the log line; an empty box list means no error
    // was shown.
    click(dialog, "pushButton_OK");
    QVERIFY(boxes.seen.isEmpty());
    // 1 is the value of QDialog::Accepted.
    QCOMPARE(dialog.result(), 1);
    // The dialog also writes back into the user it was given by pointer.
    QCOMPARE(user.menus, QStringLiteral("dasj|"));
    QCOMPARE(user.privileges.size(), 2);
    // The first stored privilege is the first key checked, UNIT-2|CAT-2-2.
    QCOMPARE(user.privileges.at(0).companyId + QLatin1Char('|') + user.privileges.at(0).archiveId, keys.at(0));

    const BuSysUserData stored = storedUser(QStringLiteral("sun"));
    QCOMPARE(stored.menus, QStringLiteral("dasj|"));
    QCOMPARE(stored.privileges.size(), 2);
    const QString log = QString::fromUtf8(readFile(fx->dataDir + QStringLiteral("log/")
                                                   + QDate::currentDate().toString(QStringLiteral("yyyyMM"))
                                                   + QStringLiteral(".log")));
    // The log line names the acting admin, the action and the changed login.
    QVERIFY(log.contains(QStringLiteral("admin\tupdateUserPrivilege\tsun")));

    // Opened again, the dialog shows what was stored.
    BuSysUserData again = stored;
    // Uses a copy of the stored data, so the check shows what loading produces rather than the
    // first dialog's state.
    UserPrivilegeDialog reopened(&again, fx->window->context());
    QVERIFY(reopened.findChild<QCheckBox*>(QStringLiteral("checkBox_DASJ"))->isChecked());
    // Loaded from storage, the keys follow the list order with the UNIT-1 row first, not the order
    // in which they were checked.
    QCOMPARE(reopened.checkedKeys(), QStringList({keys.at(1), keys.at(0)})); // now in list order
}

void TestUserDialogs::privilegesFollowAccessibilityToggles()
{
    const QString id = ShellTestKit::addUser(fx->dataDir, QStringLiteral("zhou"), QStringLiteral("Zhou#1"), QString());
    QVERIFY(!id.isEmpty());
    BuSysUserData user = storedUser(QStringLiteral("zhou"));
    BuVeskArchiveData& tree = business()->archiveData;
    // One unit with one category gives a single row.
    auto* unit
        = new BuVeskCompanyData(&tree, BuSysCompanyData(QStringLiteral("UNIT-A"), QStringLiteral("单位甲"), QString()));
    unit->categories.append(new BuVeskArchiveCategoryData(
        unit, BuSysArchiveCategoryData(QStringLiteral("CAT-A"), QStringLiteral("文书"), QString(), QString())));
    tree.companies.append(unit);

    UserPrivilegeDialog dialog(&user, fx->window->context());
    QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("listWidget"));
    QCOMPARE(list->count(), 1);
    // A screen reader ticks the boxes without a click.
    auto toggle = [](QWidget* box) {
        // Goes through the accessibility interface, as assistive software does, instead of the
        // mouse path that click() takes.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        QVERIFY(face && face->actionInterface());
        // The check box must offer the toggle action, or doAction below would have nothing to run.
        QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(list->itemWidget(list->item(0)));
    toggle(dialog.findChild<QCheckBox*>(QStringLiteral("checkBox_DAJS")));
    toggle(dialog.findChild<QCheckBox*>(QStringLiteral("checkBox_DALY")));
    toggle(dialog.findChild<QCheckBox*>(QStringLiteral("checkBox_DALY"))); // ticked and unticked again
    // DAJS, toggled once, stays on; DALY, toggled twice, ends off.
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("checkBox_DAJS"))->isChecked());

    MessageBoxCatcher boxes;
    click(dialog, "pushButton_OK");
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(dialog.result(), 1);
    const BuSysUserData stored = storedUser(QStringLiteral("zhou"));
    // Only dajs| is stored, so toggles reach the dialog's state the same way clicks do.
    QCOMPARE(stored.menus, QStringLiteral("dajs|"));
    QCOMPARE(stored.privileges.size(), 1);
    // The single toggled row becomes the one privilege.
    QCOMPARE(stored.privileges.first().companyId + QLatin1Char('|') + stored.privileges.first().archiveId,
             QStringLiteral("UNIT-A|CAT-A"));
}

void TestUserDialogs::passwordDialog_data()
{
    // Each row gives the three field texts, the one expected box and whether the dialog accepts.
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("confirmation differs") << "Admin"
                                          << "New#Pass1"
                                          << "New#Pass2"
                                          << "错误|新密码不一致" << false;
    QTest::newRow("wrong old password") << "wrong"
                                        << "New#Pass1"
                                        << "New#Pass1"
                                        << "错误|修改密码失败" << false;
    // The empty old password is swapped for adminPassword() in passwordDialog, so this row types
    // the real one.
    QTest::newRow("changed") << ""
                             << "New#Pass1"
                             << "New#Pass1"
                             << "提示|修改密码成功" << true;
}

void TestUserDialogs::passwordDialog()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, box);
    QFETCH(bool, accepted);
    if (oldPassword.isEmpty())
        oldPassword = adminPassword();
    UserUpdatePasswordDialog dialog(business());
    QPushButton* ok = dialog.findChild<QPushButton*>(QStringLiteral("ok_pushButton"));
    // OK starts disabled and stays so until the confirmation field is filled too.
    QVERIFY(!ok->isEnabled());
    fill(dialog, "oldpwd_lineEdit", oldPassword);
    fill(dialog, "newpwd_lineEdit", newPassword);
    QVERIFY(!ok->isEnabled());
    fill(dialog, "comfirmnewpwd_lineEdit", confirmation);
    QVERIFY(ok->isEnabled());
    for (const char* field : {"oldpwd_lineEdit", "newpwd_lineEdit", "comfirmnewpwd_lineEdit"})
        QCOMPARE(dialog.findChild<QLineEdit*>(QLatin1String(field))->echoMode(), QLineEdit::Password);
    MessageBoxCatcher boxes;
    ok->click();
    // Each row expects exactly one box, and the row chooses its text.
    QCOMPARE(boxes.seen, QStringList{box});
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);

    Business* other = nullptr;
    QString name = QStringLiteral("admin");
    // A refused change must leave the admin password as it was; an accepted one must make the new
    // password valid.
    QString expected = accepted ? newPassword : adminPassword();
    // An empty return from login means the expected password worked.
    QCOMPARE(Business::login(&other, name, expected, QString()), QString());
    delete other;
}

void TestUserDialogs::passwordDialogTextsNotCut()
{
    // Applied before the dialog is built, so the text widths measured below use the program's
    // fonts.
    Startup::applyChineseFont(); // the fonts of the program
    UserUpdatePasswordDialog dialog(business(), nullptr);
    // The colons of the labels and the password dots of the fields show whole.
    fill(dialog, "oldpwd_lineEdit", QStringLiteral("old"));
    fill(dialog, "newpwd_lineEdit", QStringLiteral("new"));
    fill(dialog, "comfirmnewpwd_lineEdit", QStringLiteral("new"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // cutWidgets lists the widgets whose content does not fit; their names are printed on failure.
    const QStringList cut = cutWidgets(&dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    const QList<QWidget*> children = dialog.findChildren<QWidget*>();
    for (QWidget* child : children)
        QVERIFY(dialog.rect().contains(QRect(child->mapTo(&dialog, QPoint(0, 0)), child->size())));
}

// QTEST_MAIN supplies main. It creates the application object and runs each private slot, with
// init and cleanup around every test.
QTEST_MAIN(TestUserDialogs)
#include "tst_userdialogs.moc"
