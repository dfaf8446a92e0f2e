// Whole runs of the program on the test's application object: cancelling the
// login, and a login, a module click and closing the window, with the startup
// and exit log lines and the final backup copy.

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

#include "journal/filelogger.h"
#include "shelltestkit.h"
#include "vesk/logindialog.h"
#include "vesk/mainwindow.h"
#include "vesk/startup.h"

using namespace ShellTestKit;

namespace {

// Returns the first top-level widget that casts to W and is visible, or nullptr when there is
// none. A hidden instance that is still alive is skipped, so a dialog that has already closed is
// not picked up again.
template <class W>
W* visibleTopLevel()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (W* found = qobject_cast<W*>(widget)) {
            if (found->isVisible())
                return found;
        }
    }
    return nullptr;
}

// Calls action with the first visible top-level W, polling until it shows.
template <class W>
void whenShown(std::function<void(W*)> action, int triesLeft = 500)
{
    // Each try is a 10 ms single-shot timer, so it only fires once Startup::run is processing
    // events. With the default 500 tries, the check runs at most 501 times, about five seconds in
    // all. If no W appears in that time, the action is silently never called.
    QTimer::singleShot(10, [action, triesLeft]() {
        if (W* widget = visibleTopLevel<W>())
            action(widget);
        else if (triesLeft > 0)
            whenShown<W>(action, triesLeft - 1);
    });
}

QString monthLog(const QString& dataDir)
{
    // dataDir must end with a slash. The result is dataDir, then "log/", then the current year and
    // month as six digits, then ".log".
    return dataDir + QStringLiteral("log/") + QDate::currentDate().toString(QStringLiteral("yyyyMM"))
           + QStringLiteral(".log");
}

} // namespace

class TestProgramRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cancelEndsWithZero();
    void refusedLoginsReachTheConfigurationLog();
    void wholeRun();

private:
    QScopedPointer<QTemporaryDir> tmp;
    QString dataDir;
};

void TestProgramRun::init()
{
    // init runs before each test function. Resetting the pointer deletes the previous temporary
    // directory, so each run starts from an empty home and data folder.
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    useTemporaryHome(*tmp);
    dataDir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data"));
    const QString config = tmp->path() + QStringLiteral("/usershare/config");
    // The config file gives the login name admin and points the data path at the folder just
    // prepared. The startup path is expected to read it from the temporary home.
    QVERIFY(writeFile(config, QStringLiteral("username=admin\ndatapath=%1\n").arg(dataDir).toUtf8()));
}

void TestProgramRun::cancelEndsWithZero()
{
    // The click is queued before run() starts, so it happens inside run's event loop while the
    // login dialog is up.
    whenShown<LoginDialog>(
        [](LoginDialog* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("cancel_pushButton"))->click(); });
    QCOMPARE(Startup::run(), 0);
    // A cancelled login must leave no log folder, no database backup copy and no main window
    // behind.
    QVERIFY(!QFileInfo::exists(dataDir + QStringLiteral("log")));
    QVERIFY(!QFileInfo::exists(dataDir + QStringLiteral("db/adb.db.bak")));
    QVERIFY(!visibleTopLevel<MainWindow>());
}

void TestProgramRun::refusedLoginsReachTheConfigurationLog()
{
    // Runs before any login of this process: no log folder is known yet.
    MessageBoxCatcher boxes;
    // The wrong password is refused, and the dialog stays open. The cancel click that follows then
    // ends the run with 0.
    whenShown<LoginDialog>([](LoginDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("userpassword_lineEdit"))->setText(QStringLiteral("wrong"));
        dialog->findChild<QPushButton*>(QStringLiteral("login_pushButton"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("cancel_pushButton"))->click();
    });
    QCOMPARE(Startup::run(), 0);
    // MessageBoxCatcher records each box as "title|text". Exactly one error box must appear.
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|用户名或密码不正确！")});
    QVERIFY(!QFileInfo::exists(dataDir + QStringLiteral("log")));
    const QString configLog = monthLog(tmp->path() + QStringLiteral("/usershare/"));
    const QStringList lines = QString::fromUtf8(readFile(configLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // section(tab, 1) drops the first tab-separated field, so the check covers only user, action
    // and message. The refusal goes to the month log beside the config file, because no data log
    // folder exists yet.
    QCOMPARE(lines.first().section(QLatin1Char('\t'), 1), QStringLiteral("admin\tlogin\t用户名或密码不正确！"));
}

void TestProgramRun::wholeRun()
{
    bool mainShown = false;
    bool maximised = false;
    bool addressShown = true;
    bool loggedIn = false;
    QString okText;
    QString fontFamily;
    // The main-window poll is queued from inside the login callback. It therefore starts only
    // after the login click has been handled.
    whenShown<LoginDialog>([&](LoginDialog* dialog) {
        okText = QCoreApplication::translate("QPlatformTheme", "OK");
        fontFamily = QApplication::font().family();
        dialog->findChild<QLineEdit*>(QStringLiteral("userpassword_lineEdit"))->setText(adminPassword());
        dialog->findChild<QPushButton*>(QStringLiteral("login_pushButton"))->click();
        // The result is read directly after the click. A successful login must have accepted the
        // dialog synchronously.
        loggedIn = dialog->result() == QDialog::Accepted;
        whenShown<MainWindow>([&](MainWindow* window) {
            mainShown = true;
            maximised = window->isMaximized();
            // No "web" folder beside the test program: no service address.
            addressShown = window->findChild<QPushButton*>(QStringLiteral("urlButton")) != nullptr;
            window->findChild<QToolButton*>(QStringLiteral("logg_toolButton"))->click();
            // Clicking the module button before closing makes the run go through a module change
            // as well as the exit path.
            window->findChild<QPushButton*>(QStringLiteral("winCloseButton"))->click();
        });
    });
    QCOMPARE(Startup::run(), 0);
    QVERIFY(loggedIn);
    // Qt's own texts in Chinese, and a simplified-Chinese font.
    QCOMPARE(okText, QStringLiteral("确定"));
    QVERIFY2(fontFamily == QLatin1String("Noto Sans CJK SC") || fontFamily == QLatin1String("WenQuanYi Micro Hei"),
             qPrintable(fontFamily));
    QVERIFY(mainShown);
    QVERIFY(maximised);
    QVERIFY(!addressShown);
    // The static data path must equal the datapath written in the config by init.
    QCOMPARE(MainWindow::m_sysDataPath, dataDir);

    const QStringList lines
        = QString::fromUtf8(readFile(monthLog(dataDir))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList system;
    for (const QString& line : lines) {
        // Only lines whose action field is "system" are kept. Their first field is dropped, as in
        // the refused-login test, so the comparison does not depend on it.
        if (line.contains(QStringLiteral("\tsystem\t")))
            system << line.section(QLatin1Char('\t'), 1);
    }
    QCOMPARE(system, QStringList({QStringLiteral("admin\tsystem\tstartup"), QStringLiteral("admin\tsystem\texit")}));
    // Closing the window must leave a backup copy of the database in the data folder.
    QVERIFY(QFileInfo(dataDir + QStringLiteral("db/adb.db.bak")).isFile());
}

QTEST_MAIN(TestProgramRun)
#include "tst_programrun.moc"
