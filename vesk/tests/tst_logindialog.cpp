// The login dialog: its configuration file, the automatic login and what stops
// it, the two heights, and the errors it shows.

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

#include "business/business.h"
#include "restorelockholder.h"
#include "shelltestkit.h"
#include "vesk/logindialog.h"
#include "vesk/mainwindow.h"
#include "vesk/restoremark.h"

using namespace ShellTestKit;

// Each slot starts from init(), which gives it a fresh temporary home and a fresh MainWindow, so a
// configuration file or data directory made by one test never reaches the next.
class TestLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    // The temporary home is switched in before MainWindow is constructed, so the window is built
    // with the test home already in place; m_appPath is then pointed at the test program's own
    // directory.
    void init();
    // Only the window is destroyed here; the previous temporary directory goes when the next
    // init() replaces tmp, or when the test object is destroyed.
    void cleanup();
    void readsConfiguration_data();
    void readsConfiguration();
    void rewritesOnlyWhenNeeded_data();
    void rewritesOnlyWhenNeeded();
    void focusCancelsAutoLogin_data();
    void focusCancelsAutoLogin();
    void showingKeepsAutoLoginArmed();
    void moreTogglesHeight();
    void autoLoginFailsOnce();
    void directoryErrorExpands();
    void cancelRejects();
    void enterLogsIn();
    void unfinishedRestoreTold_data();
    void unfinishedRestoreTold();
    void markNameTakenAtLogin_data();
    void markNameTakenAtLogin();
    void loginWaitsForARestore();
    void lockNameTaken_data();
    void lockNameTaken();
    void titleCarriesVersion();
    void formConnectsWithoutWarnings();
    void logoInsideCollapsedDialog();

private:
    // Looks a line edit up by its object name and returns null when none matches; every caller
    // dereferences the result, so each name used must exist in the dialog's form.
    QLineEdit* edit(LoginDialog& dialog, const char* name);
    // Logs in as the administrator on dir; the boxes shown go to boxes.
    void adminLogin(LoginDialog& dialog, const QString& dir, MessageBoxCatcher& boxes);
    QScopedPointer<QTemporaryDir> tmp;
    QScopedPointer<MainWindow> window;
};

void TestLoginDialog::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    useTemporaryHome(*tmp);
    window.reset(new MainWindow);
    MainWindow::m_appPath = programDir();
}

void TestLoginDialog::cleanup()
{
    window.reset();
}

QLineEdit* TestLoginDialog::edit(LoginDialog& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(QLatin1String(name));
}

// Each row gives the configuration file's bytes, the user name the dialog must show and the data
// path it must show; "admin" is the expected name whenever no valid username line is read.
void TestLoginDialog::readsConfiguration_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("dataPath"); // "" = the default data directory

    // A null QByteArray, unlike an empty one, tells readsConfiguration to write no file at all.
    QTest::newRow("no file") << QByteArray() << "admin"
                             << "";
    QTest::newRow("both lines") << QByteArray("username=张三\ndatapath=/srv/档案\n") << "张三"
                                << "/srv/档案";
    QTest::newRow("reversed lines") << QByteArray("datapath=/srv/a\nusername=li\n") << "li"
                                    << "/srv/a";
    QTest::newRow("carriage returns") << QByteArray("username=li\r\ndatapath=/srv/a\r\n") << "li"
                                      << "/srv/a";
    // A datapath value holding a second "=" is not taken and the default directory is shown, while
    // the username line of the same file still counts.
    QTest::newRow("value holding =") << QByteArray("username=li\ndatapath=/srv/a=b\n") << "li"
                                     << "";
    QTest::newRow("empty value") << QByteArray("datapath=\n") << "admin"
                                 << "";
    // With a repeated key the line read last wins: "a" then "b" gives "b".
    QTest::newRow("later line wins") << QByteArray("username=a\nusername=b\n") << "b"
                                     << "";
    // Keys match with exact case, so "UserName" is ignored like the unknown "foo", and the name
    // stays "admin".
    QTest::newRow("other keys and case") << QByteArray("UserName=x\nfoo=bar\n") << "admin"
                                         << "";
}

// Writes the row's file unless its content is null, builds a dialog, and checks both fields, that
// the password starts empty and masked, and that the dialog opens at its collapsed height.
void TestLoginDialog::readsConfiguration()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, userName);
    QFETCH(QString, dataPath);
    // isNull rather than isEmpty: no row uses an empty but non-null file, and only the null row
    // must leave the file absent.
    if (!content.isNull())
        QVERIFY(writeFile(LoginDialog::configFile(), content));
    LoginDialog dialog(window.data());
    QCOMPARE(edit(dialog, "username_lineEdit")->text(), userName);
    // An empty expected path stands for the value MainWindow::m_sysDataPath holds when the dialog
    // is built.
    QCOMPARE(edit(dialog, "datapath_lineEdit")->text(), dataPath.isEmpty() ? MainWindow::m_sysDataPath : dataPath);
    QVERIFY(edit(dialog, "userpassword_lineEdit")->text().isEmpty());
    QCOMPARE(edit(dialog, "userpassword_lineEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.height(), LoginDialog::collapsedHeight());
}

// The first row keeps the configured name "admin" with the administrator's password (null column);
// the second switches to the clerk that the test adds with password "Clerk#1".
void TestLoginDialog::rewritesOnlyWhenNeeded_data()
{
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("same name, typed path") << "admin" << QString() << false;
    QTest::newRow("name changed") << "clerk"
                                  << "Clerk#1" << true;
}

// The file starts with a different path and in reversed order. Keeping the same name leaves it
// byte for byte even though the typed path differs; a changed name rewrites it as username then
// datapath, holding the path exactly as typed.
void TestLoginDialog::rewritesOnlyWhenNeeded()
{
    QFETCH(QString, typedName);
    QFETCH(QString, password);
    QFETCH(bool, rewritten);
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    // Adds a second user with the "dasj|" menu code; the test needs a non-empty result from
    // addUser.
    QVERIFY(!addUser(dir, QStringLiteral("clerk"), QStringLiteral("Clerk#1"), QStringLiteral("dasj|")).isEmpty());
    // The same directory dataDirWithDatabase set up, typed without a trailing "/"; m_sysDataPath
    // must still equal dir while the rewritten file keeps typedPath.
    const QString typedPath = tmp->path() + QStringLiteral("/data"); // no trailing "/"
    const QByteArray original = QByteArray("datapath=/elsewhere\nusername=admin\n");
    QVERIFY(writeFile(LoginDialog::configFile(), original));

    LoginDialog dialog(window.data());
    edit(dialog, "datapath_lineEdit")->setText(typedPath);
    edit(dialog, "username_lineEdit")->setText(typedName);
    // A null password column means the administrator's password.
    edit(dialog, "userpassword_lineEdit")->setText(password.isEmpty() ? adminPassword() : password);
    MessageBoxCatcher boxes;
    dialog.findChild<QPushButton*>(QStringLiteral("login_pushButton"))->click();
    // No message box of any kind may appear on a successful login.
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // A successful login leaves a Business object in the window's context.
    QVERIFY(window->context()->business);
    QCOMPARE(MainWindow::m_sysDataPath, dir);
    const QByteArray expected
        = rewritten ? QStringLiteral("username=%1\ndatapath=%2\n").arg(typedName, typedPath).toUtf8() : original;
    QCOMPARE(readFile(LoginDialog::configFile()), expected);
}

// Both the user name and the password field stop the automatic login when they take focus.
void TestLoginDialog::focusCancelsAutoLogin_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("user name") << "username_lineEdit";
    QTest::newRow("password") << "userpassword_lineEdit";
}

// A database is made at the default data path first, so an automatic login would find a directory
// to open if focus had not disarmed it.
void TestLoginDialog::focusCancelsAutoLogin()
{
    QFETCH(QString, field);
    dataDirWithDatabase(MainWindow::m_sysDataPath);
    LoginDialog dialog(window.data());
    QLineEdit* line = dialog.findChild<QLineEdit*>(field);
    line->setText(QStringLiteral("typed"));
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(line, &focusIn);
    QVERIFY(line->text().isEmpty());
    // Every focus-in empties the field again.
    line->setText(QStringLiteral("again"));
    QApplication::sendEvent(line, &focusIn);
    QVERIFY(line->text().isEmpty());

    MessageBoxCatcher boxes;
    // After the focus-in, on_auto_login must show nothing, make no Business and leave result() at
    // 0.
    dialog.on_auto_login();
    // A short wait lets any events queued by on_auto_login run before the checks.
    QTest::qWait(60);
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(!window->context()->business);
    QCOMPARE(dialog.result(), 0);
}

// Showing the dialog puts focus on the login button rather than on a line edit, so the focus-in
// clearing never fires and the name read from the file stays.
void TestLoginDialog::showingKeepsAutoLoginArmed()
{
    QVERIFY(writeFile(LoginDialog::configFile(), "username=li\n"));
    LoginDialog dialog(window.data());
    dialog.show();
    // Focus is only assigned once the window is active, so the focus check waits for that.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QPushButton*>(QStringLiteral("login_pushButton")));
    QCOMPARE(edit(dialog, "username_lineEdit")->text(), QStringLiteral("li"));
    // The tab order starts at the login button.
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("login_pushButton"))->nextInFocusChain(),
             edit(dialog, "username_lineEdit"));
}

// Each click on the button switches between the expanded and collapsed heights; the width stays
// the same throughout.
void TestLoginDialog::moreTogglesHeight()
{
    LoginDialog dialog(window.data());
    QPushButton* more = dialog.findChild<QPushButton*>(QStringLiteral("more_pushButton"));
    const int width = dialog.width();
    more->click();
    QCOMPARE(dialog.height(), LoginDialog::expandedHeight());
    more->click();
    QCOMPARE(dialog.height(), LoginDialog::collapsedHeight());
    QCOMPARE(dialog.width(), width);

    // A click on "更多" also stops the automatic login.
    MessageBoxCatcher boxes;
    dialog.on_auto_login();
    QTest::qWait(60);
    QVERIFY(boxes.seen.isEmpty());
}

// The file names the administrator and a real data directory, but the password field stays empty,
// so the automatic attempt fails with the wrong-credentials box.
void TestLoginDialog::autoLoginFailsOnce()
{
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    QVERIFY(writeFile(LoginDialog::configFile(), QStringLiteral("username=admin\ndatapath=%1\n").arg(dir).toUtf8()));
    LoginDialog dialog(window.data());
    MessageBoxCatcher boxes;
    dialog.on_auto_login();
    // The box may appear after on_auto_login has returned, so the check polls up to eventWaitMs.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("错误|用户名或密码不正确！")},
                              ShellTestKit::eventWaitMs);
    // A second call after the failure shows no second box: the automatic login tries at most once.
    dialog.on_auto_login();
    QTest::qWait(100);
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(!window->context()->business);
    // A credentials error leaves the dialog collapsed, unlike the directory error in
    // directoryErrorExpands.
    QCOMPARE(dialog.height(), LoginDialog::collapsedHeight());
}

// The data path lies beneath a regular file, so it cannot be created; login must show exactly one
// error starting with the prefix, the path and a "/", expand the dialog, keep the typed path and
// leave result() at 0.
void TestLoginDialog::directoryErrorExpands()
{
    QVERIFY(writeFile(tmp->path() + QStringLiteral("/plain"), "x"));
    const QString dir = tmp->path() + QStringLiteral("/plain/data");
    LoginDialog dialog(window.data());
    edit(dialog, "datapath_lineEdit")->setText(dir);
    MessageBoxCatcher boxes;
    dialog.findChild<QPushButton*>(QStringLiteral("login_pushButton"))->click();
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(boxes.seen.first().startsWith(QStringLiteral("错误|Error5:目录没有写权限:") + dir + QLatin1Char('/')));
    QCOMPARE(dialog.height(), LoginDialog::expandedHeight());
    QCOMPARE(edit(dialog, "datapath_lineEdit")->text(), dir);
    QCOMPARE(dialog.result(), 0);
}

// The click is queued with a zero-delay timer so it runs inside exec()'s own event loop;
// cancelling returns Rejected and writes no configuration file.
void TestLoginDialog::cancelRejects()
{
    LoginDialog dialog(window.data());
    QTimer::singleShot(0,
                       [&dialog]() { dialog.findChild<QPushButton*>(QStringLiteral("cancel_pushButton"))->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(!QFileInfo::exists(LoginDialog::configFile()));
}

// A wrong password is used, so the only visible outcome is the error box while the dialog stays
// open and unaccepted.
void TestLoginDialog::enterLogsIn()
{
    // Enter in the password field logs in; it must never end the program.
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    LoginDialog dialog(window.data());
    edit(dialog, "datapath_lineEdit")->setText(dir);
    edit(dialog, "username_lineEdit")->setText(QStringLiteral("admin"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* password = edit(dialog, "userpassword_lineEdit");
    // Return must go to the password field, so it takes focus before the key is sent.
    password->setFocus();
    password->setText(QStringLiteral("wrong"));
    MessageBoxCatcher boxes;
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("错误|用户名或密码不正确！")},
                              ShellTestKit::eventWaitMs);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
}

// The mark of an interrupted restore is told at each login, which it never
// stops, until a restore completes and removes it.
void TestLoginDialog::adminLogin(LoginDialog& dialog, const QString& dir, MessageBoxCatcher& boxes)
{
    // boxes.seen is cleared before the click so it holds only this login's boxes; a failed
    // QCOMPARE here returns only from this helper, though the test is still marked failed.
    edit(dialog, "datapath_lineEdit")->setText(dir);
    edit(dialog, "username_lineEdit")->setText(QStringLiteral("admin"));
    edit(dialog, "userpassword_lineEdit")->setText(adminPassword());
    boxes.seen.clear();
    dialog.findChild<QPushButton*>(QStringLiteral("login_pushButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Every row leaves end null, so each notice must end with a newline followed by the backup
// folder's path.
void TestLoginDialog::unfinishedRestoreTold_data()
{
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("a one-key restore") << "one-key restore" << QStringLiteral("提示|上次一键还原没有完成") << QString();
    // A files restore counts the documents it cleared that are records of
    // the catalogue: ids that no record holds count for nothing.
    QTest::newRow("a files restore") << "files restore" << QStringLiteral("提示|上次原文还原没有完成") << QString();
    // A backup names the folder it did not make whole.
    QTest::newRow("a one-key backup") << "one-key backup" << QStringLiteral("提示|上次一键备份没有完成") << QString();
    QTest::newRow("a files backup") << "files backup" << QStringLiteral("提示|上次原文备份没有完成") << QString();
}

// Sets a mark of the row's kind on the data directory pointing at the backup folder, then logs in
// three times: the first two each show one notice, and before the third both marks are cleared and
// no box may appear.
void TestLoginDialog::unfinishedRestoreTold()
{
    QFETCH(QString, mark);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    const QString backup = tmp->path() + QStringLiteral("/备份/一月");
    QVERIFY(QDir().mkpath(backup));
    const QStringList ids{QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001"),
                          QStringLiteral("0A1B2C3D-0000-4000-8000-000000000002")};
    // Only the files-backup row maps to FilesBackup; every other row gets OneKeyBackup, which
    // clearBackup also receives at the third login.
    const RestoreMark::BackupKind backupKind
        = mark == QLatin1String("files backup") ? RestoreMark::FilesBackup : RestoreMark::OneKeyBackup;
    QString marked;
    if (mark == QLatin1String("files restore"))
        marked = RestoreMark::set(dir, backup, RestoreMark::Files, ids);
    else if (mark == QLatin1String("one-key restore"))
        marked = RestoreMark::set(dir, backup);
    else
        marked = RestoreMark::setBackup(dir, backup, backupKind);
    // RestoreMark::set and setBackup must return an empty string here for the test to go on.
    QCOMPARE(marked, QString());
    for (int login = 0; login < 3; ++login) {
        if (login == 2) {
            RestoreMark::clear(dir);
            RestoreMark::clearBackup(dir, backup, backupKind);
        }
        LoginDialog dialog(window.data());
        MessageBoxCatcher boxes;
        adminLogin(dialog, dir, boxes);
        if (login == 2) {
            QCOMPARE(boxes.seen, QStringList());
            continue;
        }
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen.first().startsWith(start), qPrintable(boxes.seen.first()));
        // For example, with backup ".../备份/一月" the notice must end with "\n.../备份/一月".
        QVERIFY2(boxes.seen.first().endsWith(QLatin1Char('\n') + backup + end), qPrintable(boxes.seen.first()));
    }
}

// Only the large-file row expects a notice; for the FIFO, the link and the folder the login must
// show no box at all.
void TestLoginDialog::markNameTakenAtLogin_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("notice");
    QTest::newRow("a FIFO") << "fifo" << QString();
    QTest::newRow("a link to a file naming a folder") << "link" << QString();
    QTest::newRow("a folder") << "folder" << QString();
    QTest::newRow("a large file") << "large" << QStringLiteral("（无法读出备份文件夹）");
}

// Only a regular file of the mark's name is a mark, and it is read only when
// it is small: a FIFO is never waited on and a link never followed, and the
// login goes on.
void TestLoginDialog::markNameTakenAtLogin()
{
    QFETCH(QString, kind);
    QFETCH(QString, notice);
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    const QString mark = RestoreMark::file(dir);
    const QString other = tmp->path() + QStringLiteral("/other.txt");
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file holds a folder path line, so a mark read through the link, or from the copy, would
    // name a folder.
    file.write("/备份/二月\n");
    file.close();
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(mark).constData(), 0600), 0);
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(other, mark));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(mark));
    else
        QVERIFY(QFile::copy(other, mark) && QFile::resize(mark, 70 * 1024));
    // The guard runs on every exit from the test, including the early return and a failed check.
    const auto removeMark = qScopeGuard([&mark]() {
        if (!QDir(mark).removeRecursively())
            QFile::remove(mark);
    });
    LoginDialog dialog(window.data());
    MessageBoxCatcher boxes;
    adminLogin(dialog, dir, boxes);
    if (notice.isEmpty()) {
        QCOMPARE(boxes.seen, QStringList());
        return;
    }
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen.first().endsWith(QLatin1Char('\n') + notice), qPrintable(boxes.seen.first()));
}

// While another program's restore holds the data directory no login works on
// it: the login is refused and says why, and what the restore's checks copied
// stays. Once that program is killed its lock is gone and the login goes on.
void TestLoginDialog::loginWaitsForARestore()
{
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    // A leftover check copy in db/ whose name follows the pattern "check." plus 32 characters plus
    // ".part"; it must survive the refused login and be gone after the accepted one.
    const QString checkCopy
        = QDir(dir).filePath(QStringLiteral("db/check.") + QString(32, QLatin1Char('d')) + QStringLiteral(".part"));
    QVERIFY(writeFile(checkCopy, "X"));
    // holder keeps the data directory's restore lock until kill() is called.
    RestoreLockHolder holder;
    QVERIFY(holder.start(dir));
    {
        LoginDialog dialog(window.data());
        MessageBoxCatcher boxes;
        edit(dialog, "datapath_lineEdit")->setText(dir);
        edit(dialog, "username_lineEdit")->setText(QStringLiteral("admin"));
        edit(dialog, "userpassword_lineEdit")->setText(adminPassword());
        dialog.findChild<QPushButton*>(QStringLiteral("login_pushButton"))->click();
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|另一个程序正在还原此数据目录，请等还原完成后再试")});
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        QVERIFY(QFileInfo::exists(checkCopy));
    }
    holder.kill();
    LoginDialog dialog(window.data());
    MessageBoxCatcher boxes;
    adminLogin(dialog, dir, boxes);
    QCOMPARE(boxes.seen, QStringList());
    QVERIFY(!QFileInfo::exists(checkCopy));
}

// replaced tells whether the lock's name must end up as a regular file and the check copy be
// removed; only the folder holding a file keeps its place.
void TestLoginDialog::lockNameTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("a FIFO") << "fifo" << true;
    QTest::newRow("a link to a file") << "link" << true;
    QTest::newRow("a link to nothing") << "dangling" << true;
    QTest::newRow("an empty folder") << "folder" << true;
    QTest::newRow("a folder holding a file") << "full" << false;
}

// The restore lock's file is the program's own: something else of its name is
// never waited on, followed or written through. A FIFO, a link or an empty
// folder gives way to a new file; a folder that holds something stays, and the
// login goes on without the lock, removing nothing a restore might own.
void TestLoginDialog::lockNameTaken()
{
    QFETCH(QString, kind);
    QFETCH(bool, replaced);
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    const QString lock = RestoreMark::lockFile(dir);
    const QByteArray name = QFile::encodeName(lock);
    const QString other = tmp->path() + QStringLiteral("/other.txt");
    QVERIFY(writeFile(other, "别人的文件"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(other, lock));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(tmp->path() + QStringLiteral("/nowhere"), lock));
    else
        QVERIFY(QDir().mkpath(lock));
    // The "full" kind shares the mkpath branch above and then gets a file inside the folder.
    if (kind == QLatin1String("full"))
        QVERIFY(writeFile(lock + QStringLiteral("/inside.txt"), "里面"));
    // Removed only when the login could take the lock, which the check below ties to replaced.
    const QString checkCopy
        = QDir(dir).filePath(QStringLiteral("db/check.") + QString(32, QLatin1Char('e')) + QStringLiteral(".part"));
    QVERIFY(writeFile(checkCopy, "X"));

    LoginDialog dialog(window.data());
    MessageBoxCatcher boxes;
    adminLogin(dialog, dir, boxes);
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(QFileInfo::exists(checkCopy), !replaced);
    struct stat status;
    // lstat rather than stat, so a link at the lock's name is seen as the link itself and never as
    // its target.
    QCOMPARE(::lstat(name.constData(), &status), 0);
    QCOMPARE(S_ISREG(status.st_mode), replaced);
    // The link's target keeps its bytes and the dangling target is never created: nothing is
    // written through a link.
    QCOMPARE(readFile(other), QByteArray("别人的文件"));
    QVERIFY(!QFileInfo::exists(tmp->path() + QStringLiteral("/nowhere")));
    if (!replaced) {
        QCOMPARE(readFile(lock + QStringLiteral("/inside.txt")), QByteArray("里面"));
        QString reason;
        // Taking the lock again directly fails with Failed and a reason that starts with the
        // prefix and the lock's path.
        QCOMPARE(RestoreMark::Lock(dir).take(&reason), RestoreMark::Lock::Failed);
        QVERIFY2(reason.startsWith(QStringLiteral("无法建立还原锁：") + lock), qPrintable(reason));
    }
}

// The title is the fixed product name, one space, then MainWindow::m_VERSION.
void TestLoginDialog::titleCarriesVersion()
{
    LoginDialog dialog(window.data());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("电子档案管理系统 ") + MainWindow::m_VERSION);
}

namespace {
// Collects every Qt message while collectMessage is installed; the test clears it before
// installing the handler.
QStringList g_messages;
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}
} // namespace

// The dialog is built and destroyed under the handler; any "No matching signal" message, which
// QMetaObject::connectSlotsByName prints for an on_-prefixed slot with no matching object and
// signal, fails the test.
void TestLoginDialog::formConnectsWithoutWarnings()
{
    g_messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    {
        LoginDialog dialog(window.data());
    }
    // The previous handler is restored before the checks, so later messages reach the test log
    // again.
    qInstallMessageHandler(previous);
    for (const QString& message : qAsConst(g_messages))
        QVERIFY2(!message.contains(QStringLiteral("No matching signal")), qPrintable(message));
}

// Counts the pixels that match either colour rule: more than 1000 must lie in the rows above
// visible and none at or below it.
void TestLoginDialog::logoInsideCollapsedDialog()
{
    // The dialog shows its background picture from the top left; collapsed, only
    // the part above the "更多" row is seen. The logo (the only red and the only
    // dark blue of the picture) lies wholly inside it.
    const QImage picture = QImage(QStringLiteral(":/icon/ferlo.jpg")).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!picture.isNull());
    // Rows 0 to 239 are counted as shown while the dialog is collapsed; a single matching pixel
    // further down fails the test.
    const int visible = 240;
    int above = 0;
    int below = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const bool logo = (c.red() > 180 && c.green() < 100) || (c.red() < 70 && c.blue() > 150 && c.green() < 130);
            if (logo)
                ++(y < visible ? above : below);
        }
    }
    QVERIFY(above > 1000);
    QCOMPARE(below, 0);
}

// QTEST_MAIN creates the application object the widgets need and runs every private slot in turn.
QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
