// The main window after login: module buttons by privilege, module switching and
// page lifetimes, the status line address, and the help viewer.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "business/business.h"
#include "datamodel/busysuserdata.h"
#include "journal/filelogger.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"
#include "vesk/core/pdfpagereader.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/dajs_contentpanel.h"
#include "vesk/dajs_widget.h"
#include "vesk/dajsfull_contentpanel.h"
#include "vesk/dajsfull_widget.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_movetoarchivedialog.h"
#include "vesk/dasj_widget.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/filesviewdialog.h"
#include "vesk/fileviewpanel.h"
#include "vesk/importarchiveitemsmatchdialog.h"
#include "vesk/inputfilterdialog.h"
#include "vesk/logg_widget.h"
#include "vesk/logindialog.h"
#include "vesk/mainwindow.h"
#include "vesk/makeinboxdialog.h"
#include "vesk/printpreviewdialog.h"
#include "vesk/reportdialog.h"
#include "vesk/reportselectdialog.h"
#include "vesk/startup.h"
#include "vesk/userdataforui.h"
#include "vesk/usereditdialog.h"
#include "vesk/usermanagermentdialog.h"
#include "vesk/userprivilegedialog.h"
#include "vesk/userupdatepassworddialog.h"
#include "vesk/xtsz_categorydialog.h"
#include "vesk/xtsz_newcategorydialog.h"
#include "vesk/xtsz_unitdialog.h"
#include "vesk/xtsz_widget.h"
#include "vesk/xtszcontentpanel.h"

#include <functional>

using namespace ShellTestKit;

namespace {
// This file's own copy of the message list, filled only while collectMessage is installed.
QStringList g_messages;
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

// The order of this list is the order visibleButtons reports, and buttonsByPrivilege compares
// against it.
const QStringList kButtons{"dasj_toolButton",     "dazl_toolButton", "daly_toolButton", "dajs_toolButton",
                           "dajsfull_toolButton", "logg_toolButton", "xtsz_toolButton"};
} // namespace

// fx is rebuilt for each test and gives the window, its data directory and its temporary home;
// loginAs goes through the fixture.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buttonsByPrivilege_data();
    void buttonsByPrivilege();
    void eachModuleOpensItsPage_data();
    void eachModuleOpensItsPage();
    void moduleButtonsFollowAccessibilityToggles();
    void arrangementAndUtilisationSharePage();
    void leavingModuleFreesPage();
    void unknownCodeChangesNothing();
    void pageDiesBeforeBusiness();
    void settingsPageOpensUsers();
    void resources();
    void dragging();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void statusLineAddress();
    void helpViewer();
    void everyFormConnectsWithoutWarnings();

private:
    QToolButton* button(const QString& name) const;
    QStringList visibleButtons() const;
    void loginAs(const QString& name, const QString& password);

    QScopedPointer<WindowFixture> fx;
};

// The fixture must start for the test to run; before any login, every module button is shown.
void TestMainWindow::init()
{
    fx.reset(new WindowFixture);
    QVERIFY(fx->start());
}

void TestMainWindow::cleanup()
{
    fx.reset();
}

// Returns null when no such button exists; visibleButtons and the tests dereference it, so every
// name in kButtons must exist in the window.
QToolButton* TestMainWindow::button(const QString& name) const
{
    return fx->window->findChild<QToolButton*>(name);
}

// isHidden reads the button's own hidden flag, so the result does not depend on whether the window
// itself is on screen.
QStringList TestMainWindow::visibleButtons() const
{
    QStringList names;
    for (const QString& name : kButtons) {
        if (!button(name)->isHidden())
            names << name;
    }
    return names;
}

// A failed QVERIFY here returns only from this helper; the test is still marked failed.
void TestMainWindow::loginAs(const QString& name, const QString& password)
{
    QVERIFY(fx->loginAs(name, password));
}

// Empty menus means logging in as the administrator; otherwise a user named clerk is added with
// those menu codes, each code ending in "|".
void TestMainWindow::buttonsByPrivilege_data()
{
    QTest::addColumn<QString>("menus");
    QTest::addColumn<QStringList>("visible");
    QTest::newRow("administrator") << QString() << kButtons;
    QTest::newRow("collection only") << "dasj|" << QStringList{"dasj_toolButton"};
    QTest::newRow("search pair") << "dajs|dajsfull|" << QStringList{"dajs_toolButton", "dajsfull_toolButton"};
}

// After login only the buttons for the user's codes stay visible, none is checked and no module
// page exists yet; unitname and appname must hold the same fixed values for every row.
void TestMainWindow::buttonsByPrivilege()
{
    QFETCH(QString, menus);
    QFETCH(QStringList, visible);
    QCOMPARE(visibleButtons(), kButtons); // all shown before login
    if (menus.isEmpty()) {
        loginAs(QStringLiteral("admin"), adminPassword());
        QCOMPARE(fx->window->findChild<QPushButton*>(QStringLiteral("userName"))->text(), QStringLiteral("管理员"));
    } else {
        QVERIFY(!addUser(fx->dataDir, QStringLiteral("clerk"), QStringLiteral("Clerk#1"), menus).isEmpty());
        loginAs(QStringLiteral("clerk"), QStringLiteral("Clerk#1"));
        // Without a name the login name stands for the user.
        QCOMPARE(fx->window->findChild<QPushButton*>(QStringLiteral("userName"))->text(), QStringLiteral("clerk"));
    }
    QCOMPARE(visibleButtons(), visible);
    QCOMPARE(fx->window->unitname(), QStringLiteral("北岸档案研究所"));
    QCOMPARE(fx->window->appname(), QStringLiteral("电子档案管理系统"));
    for (const QString& name : kButtons)
        QVERIFY(!button(name)->isChecked());
    QVERIFY(!fx->window->context()->moduleWidget);
}

// The code column is also the value currentMenu must hold afterwards; the dazl and daly rows both
// expect the same page class.
void TestMainWindow::eachModuleOpensItsPage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("pageClass");
    QTest::newRow("dasj") << "dasj|"
                          << "dasj_toolButton"
                          << "DASJ_Widget";
    QTest::newRow("dazl") << "dazl|"
                          << "dazl_toolButton"
                          << "DAZLandLY_Widget";
    QTest::newRow("daly") << "daly|"
                          << "daly_toolButton"
                          << "DAZLandLY_Widget";
    QTest::newRow("dajs") << "dajs|"
                          << "dajs_toolButton"
                          << "DAJS_Widget";
    QTest::newRow("dajsfull") << "dajsfull|"
                              << "dajsfull_toolButton"
                              << "DAJSFULL_Widget";
    QTest::newRow("logg") << "logg|"
                          << "logg_toolButton"
                          << "Logg_Widget";
    QTest::newRow("xtsz") << "xtsz|"
                          << "xtsz_toolButton"
                          << "XTSZ_Widget";
}

// A click sets currentMenu, builds a page of the row's class inside the central widget, ties the
// page to the window's context, and checks that button alone.
void TestMainWindow::eachModuleOpensItsPage()
{
    QFETCH(QString, code);
    QFETCH(QString, buttonName);
    QFETCH(QString, pageClass);
    loginAs(QStringLiteral("admin"), adminPassword());
    // Before its click the button has a style sheet; once it is checked the sheet is emptied.
    QVERIFY(!button(buttonName)->styleSheet().isEmpty());
    button(buttonName)->click();
    UserDataForUI* context = fx->window->context();
    QCOMPARE(context->currentMenu, code);
    QWidget* page = context->moduleWidget;
    QVERIFY(page);
    QCOMPARE(QString::fromLatin1(page->metaObject()->className()), pageClass);
    QCOMPARE(page->parentWidget(), fx->window->centralWidget());
    QCOMPARE(UserDataForUI::of(page), context);
    QVERIFY(button(buttonName)->isChecked());
    QVERIFY(button(buttonName)->styleSheet().isEmpty());
    for (const QString& name : kButtons) {
        if (name != buttonName)
            QVERIFY(!button(name)->isChecked());
    }
    // A page with a category tree shows the shared model.
    if (QTreeView* tree = page->findChild<QTreeView*>(QStringLiteral("m_archiveCategroy_treeView")))
        QCOMPARE(tree->model(), context->business->getCategoryTreeViewModel());

    // The same button again leaves the page as it is.
    button(buttonName)->click();
    // The same pointer, not merely a page of the same class.
    QCOMPARE(context->moduleWidget, page);
    QVERIFY(button(buttonName)->isChecked());
}

// Drives the buttons through the accessibility toggle action instead of clicks, and expects the
// same module switching as in eachModuleOpensItsPage.
void TestMainWindow::moduleButtonsFollowAccessibilityToggles()
{
    loginAs(QStringLiteral("admin"), adminPassword());
    // A screen reader toggles a button without a click.
    auto toggle = [this](const QString& name) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button(name));
        QVERIFY(face && face->actionInterface());
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    UserDataForUI* context = fx->window->context();
    toggle(QStringLiteral("logg_toolButton"));
    QCOMPARE(context->currentMenu, QStringLiteral("logg|"));
    QPointer<QWidget> logg = context->moduleWidget;
    QVERIFY(logg);
    QCOMPARE(QString::fromLatin1(logg->metaObject()->className()), QStringLiteral("Logg_Widget"));
    QVERIFY(button(QStringLiteral("logg_toolButton"))->isChecked());

    // Toggling the shown module's button off keeps the page and the tick.
    toggle(QStringLiteral("logg_toolButton"));
    QCOMPARE(context->moduleWidget, logg.data());
    QVERIFY(button(QStringLiteral("logg_toolButton"))->isChecked());

    toggle(QStringLiteral("xtsz_toolButton"));
    QCOMPARE(context->currentMenu, QStringLiteral("xtsz|"));
    QCOMPARE(QString::fromLatin1(context->moduleWidget->metaObject()->className()), QStringLiteral("XTSZ_Widget"));
    // The QPointer turns null, so the log page was destroyed when the settings page replaced it.
    QVERIFY(!logg);
    QVERIFY(!button(QStringLiteral("logg_toolButton"))->isChecked());
    QVERIFY(button(QStringLiteral("xtsz_toolButton"))->isChecked());
}

// dazl and daly share one DAZLandLY_Widget: switching between them changes currentMenu and the
// checked button but keeps the same object, while passing through dajs destroys it and a new one
// is made.
void TestMainWindow::arrangementAndUtilisationSharePage()
{
    loginAs(QStringLiteral("admin"), adminPassword());
    fx->window->menuAction(QStringLiteral("dazl|"));
    QPointer<QWidget> page = fx->window->context()->moduleWidget;
    auto* shared = qobject_cast<DAZLandLY_Widget*>(page.data());
    QVERIFY(shared);
    QCOMPARE(fx->window->context()->currentMenu, QStringLiteral("dazl|"));
    fx->window->menuAction(QStringLiteral("daly|"));
    QCOMPARE(fx->window->context()->moduleWidget, page.data());
    QCOMPARE(fx->window->context()->currentMenu, QStringLiteral("daly|"));
    QVERIFY(button(QStringLiteral("daly_toolButton"))->isChecked());
    QVERIFY(!button(QStringLiteral("dazl_toolButton"))->isChecked());
    fx->window->menuAction(QStringLiteral("dazl|"));
    QCOMPARE(fx->window->context()->moduleWidget, page.data());
    QCOMPARE(fx->window->context()->currentMenu, QStringLiteral("dazl|"));

    // Through another module and back: a new page.
    fx->window->menuAction(QStringLiteral("dajs|"));
    QVERIFY(page.isNull());
    fx->window->menuAction(QStringLiteral("dazl|"));
    QVERIFY(qobject_cast<DAZLandLY_Widget*>(fx->window->context()->moduleWidget));
}

// When the page's destroyed signal fires, UserDataForUI::of on it must already return null;
// afterwards the content layout holds exactly one item, the current page.
void TestMainWindow::leavingModuleFreesPage()
{
    loginAs(QStringLiteral("admin"), adminPassword());
    fx->window->menuAction(QStringLiteral("dasj|"));
    QPointer<QWidget> old = fx->window->context()->moduleWidget;
    bool propertyReset = false;
    connect(old.data(), &QObject::destroyed, this,
            [&propertyReset](QObject* object) { propertyReset = UserDataForUI::of(object) == nullptr; });
    fx->window->menuAction(QStringLiteral("dajs|"));
    QVERIFY(old.isNull());
    QVERIFY(propertyReset);
    // Only one page is ever in the content area.
    QLayout* content = fx->window->findChild<QLayout*>(QStringLiteral("content_verticalLayout"));
    QCOMPARE(content->count(), 1);
    QCOMPARE(content->itemAt(0)->widget(), fx->window->context()->moduleWidget);
}

// An unknown code and an empty string both leave currentMenu, the page and the checked button as
// they were.
void TestMainWindow::unknownCodeChangesNothing()
{
    loginAs(QStringLiteral("admin"), adminPassword());
    fx->window->menuAction(QStringLiteral("logg|"));
    QWidget* page = fx->window->context()->moduleWidget;
    fx->window->menuAction(QStringLiteral("nothing|"));
    fx->window->menuAction(QString());
    QCOMPARE(fx->window->context()->currentMenu, QStringLiteral("logg|"));
    QCOMPARE(fx->window->context()->moduleWidget, page);
    QVERIFY(button(QStringLiteral("logg_toolButton"))->isChecked());
    // And the page still follows the buttons afterwards.
    fx->window->menuAction(QStringLiteral("logg|"));
    QCOMPARE(fx->window->context()->moduleWidget, page);
}

// Destroying the window must destroy the page while its Business is still alive, and the Business
// afterwards; the page's destroyed handler records whether the QPointer to Business was still set.
void TestMainWindow::pageDiesBeforeBusiness()
{
    loginAs(QStringLiteral("admin"), adminPassword());
    fx->window->menuAction(QStringLiteral("dasj|"));
    QPointer<Business> business = fx->window->context()->business;
    bool businessAliveAtPageEnd = false;
    connect(fx->window->context()->moduleWidget, &QObject::destroyed, this,
            [&business, &businessAliveAtPageEnd]() { businessAliveAtPageEnd = !business.isNull(); });
    fx->window.reset();
    QVERIFY(businessAliveAtPageEnd);
    QVERIFY(business.isNull());
}

// The user button opens a modal dialog, so the 50 ms timer runs inside that dialog's event loop,
// records the visible dialog's title and rejects it, letting click() return.
void TestMainWindow::settingsPageOpensUsers()
{
    loginAs(QStringLiteral("admin"), adminPassword());
    fx->window->menuAction(QStringLiteral("xtsz|"));
    QToolButton* users
        = fx->window->context()->moduleWidget->findChild<QToolButton*>(QStringLiteral("userManger_toolButton"));
    QVERIFY(users);
    QString title;
    QTimer::singleShot(50, [&title]() {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget* widget : widgets) {
            if (QDialog* dialog = qobject_cast<QDialog*>(widget)) {
                if (dialog->isVisible()) {
                    title = dialog->windowTitle();
                    dialog->reject();
                }
            }
        }
    });
    users->click();
    QCOMPARE(title, QStringLiteral("用户管理"));
}

// Every listed icon must load from ":/icon/", along with the background picture and the Qt
// translation file.
void TestMainWindow::resources()
{
    for (const char* icon :
         {"logo", "dasj", "dazl", "daly", "dajs", "dajsfull", "logg", "xtsz", "winhelp", "winmini", "winrestore",
          "winclose", "user", "Add", "Edit", "Remove", "BOPermission_32x32", "BOCustomer_32x32"})
        QVERIFY2(!QPixmap(QStringLiteral(":/icon/%1.png").arg(QLatin1String(icon))).isNull(), icon);
    QVERIFY(!QPixmap(QStringLiteral(":/icon/ferlo.jpg")).isNull());
    QVERIFY(QFile::exists(QStringLiteral(":qm/qtbase_zh_CN.qm")));
}

// While maximized, dragging on the title area must not move the window; after the restore button,
// a press and move move it by the global distance, and once released a move no longer drags.
void TestMainWindow::dragging()
{
    MainWindow* window = fx->window.data();
    QVERIFY(window->isMaximized());
    const QPoint start = window->pos();
    QWidget* title = window->findChild<QWidget*>(QStringLiteral("productName"));
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(title, QPoint(60, 45));
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(60, 45));
    QCOMPARE(window->pos(), start);

    window->findChild<QPushButton*>(QStringLiteral("winRestoreButton"))->click();
    QVERIFY(!window->isMaximized());
    const QPoint normal = window->pos();
    // The press is given local and global positions; the expected offset below is the global
    // difference between press and move.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(normal + QPoint(100, 20)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(window, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 35), QPointF(normal + QPoint(140, 50)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(window, &move);
    // (140, 50) minus (100, 20) gives the expected move of (40, 30).
    QCOMPARE(window->pos() - normal, QPoint(40, 30));
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(45, 35), QPointF(normal + QPoint(140, 50)), Qt::LeftButton,
                   Qt::NoButton, {});
    QApplication::sendEvent(window, &up);
    const QPoint after = window->pos();
    QApplication::sendEvent(window, &move); // no drag after the release
    QCOMPARE(window->pos(), after);
    // The same button toggles back to maximized.
    window->findChild<QPushButton*>(QStringLiteral("winRestoreButton"))->click();
    QVERIFY(window->isMaximized());
}

void TestMainWindow::fitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

// The row's screen size is passed to fitToScreen; then, with a URL set and the log page open,
// every listed widget must be visible, lie inside the window and keep its minimum size.
void TestMainWindow::fitsTheScreen()
{
    QFETCH(QSize, screen);
    Startup::applyChineseFont();
    loginAs(QStringLiteral("admin"), adminPassword());
    MainWindow* window = fx->window.data();
    // The test platform's own screen is smaller than the form: the window keeps
    // within it.
    const QRect own = window->screen()->availableGeometry();
    QVERIFY(window->minimumWidth() <= own.width() && window->minimumHeight() <= own.height());
    QVERIFY(window->isMaximized());

    // On a screen of the row's size, the window shown normal and at full size.
    window->fitToScreen(QRect(QPoint(0, 0), screen));
    // boundedTo keeps the smaller of each dimension: 1366x768 gives 1366x768, and 1920x1080 gives
    // 1500x900.
    QCOMPARE(window->minimumSize(), QSize(1500, 900).boundedTo(screen));
    window->showNormal();
    window->resize(screen);
    QCOMPARE(window->size(), screen);
    QString url = QStringLiteral("http://192.168.1.20:8080");
    window->setUrl(url);
    window->menuAction(QStringLiteral("logg|"));
    // Lets the pending layout and show events run before any geometry is read.
    QApplication::processEvents();
    QStringList names = kButtons;
    names << "applicationIcon"
          << "productName"
          << "companyName"
          << "winHelpButton"
          << "winMinButton"
          << "winRestoreButton"
          << "winCloseButton"
          << "userIcon"
          << "userName"
          << "statusbar"
          << "urlButton";
    for (const QString& name : qAsConst(names)) {
        QWidget* widget = window->findChild<QWidget*>(name);
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        QVERIFY2(window->rect().contains(area), qPrintable(name));
        // Nothing squeezed below its own minimum (or its fixed size).
        const QSize least = widget->minimumSizeHint().boundedTo(widget->maximumSize());
        QVERIFY2(widget->width() >= least.width() && widget->height() >= least.height(), qPrintable(name));
    }
    // The page fills the room between the title area and the status bar.
    QWidget* page = window->context()->moduleWidget;
    const QRect pageArea(page->mapTo(window, QPoint(0, 0)), page->size());
    QVERIFY(pageArea.bottom()
            < window->findChild<QWidget*>(QStringLiteral("statusbar"))->mapTo(window, QPoint(0, 0)).y());
    // For the 1366x768 row the page must be taller than 384 pixels.
    QVERIFY(pageArea.height() > screen.height() / 2);
}

// The address button does not exist until setUrl creates it in the status bar, showing the URL
// beside its label and the version label.
void TestMainWindow::statusLineAddress()
{
    QStatusBar* bar = fx->window->findChild<QStatusBar*>(QStringLiteral("statusbar"));
    QVERIFY(!fx->window->findChild<QPushButton*>(QStringLiteral("urlButton")));
    QString url = QStringLiteral("http://localhost:8080");
    fx->window->setUrl(url);
    QPushButton* address = bar->findChild<QPushButton*>(QStringLiteral("urlButton"));
    QVERIFY(address);
    QCOMPARE(address->text(), url);
    QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("urlLabel"))->text(), QStringLiteral("   网络访问地址:"));
    QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("creditLabel"))->text(), MainWindow::m_VERSION);
}

// A missing file gives one error box naming its path and an empty picture; a real two-page PDF is
// then shown in help mode, and the monthly log must record exactly one showFile line for it.
void TestMainWindow::helpViewer()
{
    // Log lines go to dataDir/log/ while logger exists; that file is read at the end.
    FileLogger logger(fx->dataDir + QStringLiteral("log/"));
    MessageBoxCatcher boxes;
    {
        FilesViewDialog missing(QStringLiteral("admin"));
        QString path = fx->tmp.path() + QStringLiteral("/nothing.pdf");
        missing.init(path);
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|文件不存-") + path});
        missing.showfile();
        QVERIFY(missing.findChild<QLabel*>(QStringLiteral("image_label"))->pixmap(Qt::ReturnByValue).isNull());
    }

    QString pdf = fx->tmp.path() + QStringLiteral("/help.PDF");
    {
        // The painter and the writer are destroyed at the end of this block, which finishes the
        // file before the viewer opens it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 20));
        painter.drawText(200, 400, QStringLiteral("帮助 第一页"));
        writer.newPage();
        painter.drawText(200, 400, QStringLiteral("第二页"));
    }
    // The page reader runs vesk-textworker from the test program's directory.
    PdfPageReader::settings().program = programDir() + QStringLiteral("vesk-textworker");
    FilesViewDialog viewer(QStringLiteral("admin"));
    viewer.init(pdf);
    viewer.setWindowTitle(QStringLiteral("帮助"));
    viewer.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QVERIFY(!viewer.isMaximized());
    viewer.showfile();
    const QLabel* image = viewer.findChild<QLabel*>(QStringLiteral("image_label"));
    // The picture may arrive after showfile returns, so the check polls for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!image->pixmap(Qt::ReturnByValue).isNull(), 30000);
    // Help mode: only the picture area with its page buttons.
    QVERIFY(viewer.findChild<QPushButton*>(QStringLiteral("nextpushButton"))->isVisible());
    for (const char* hidden :
         {"file_listWidget", "save_toolButton", "print_toolButton", "close_toolButton", "label_doubleClickTip"})
        QVERIFY(!viewer.findChild<QWidget*>(QLatin1String(hidden))->isVisible());
    // Still exactly one box, the one from the missing file: showing the real PDF adds none.
    QCOMPARE(boxes.seen.size(), 1);

    // The log file is named after the current year and month, as yyyyMM followed by ".log".
    const QString log = QString::fromUtf8(readFile(fx->dataDir + QStringLiteral("log/")
                                                   + QDate::currentDate().toString(QStringLiteral("yyyyMM"))
                                                   + QStringLiteral(".log")));
    QCOMPARE(log.count(QStringLiteral("admin\tshowFile\t") + pdf), 1);
    QVERIFY(!log.contains(QStringLiteral("nothing.pdf")));
}

// Each .ui form the build lists must be in the table below; each is built on a holder widget under
// the message handler, and must make its own class, take that class name as its object name, and
// print no connectSlotsByName message.
void TestMainWindow::everyFormConnectsWithoutWarnings()
{
    // Every form of the program, by the name of its .ui file: the class its form
    // builds and how to make one (parent: a holder widget deleted afterwards).
    struct Form
    {
        const char* className;
        std::function<QWidget*(QWidget* holder)> make;
    };
    // context stays null until the login below; the lambdas capture it by reference, so they see
    // the value it holds when they are called.
    UserDataForUI* context = nullptr;
    // user and printer live for the whole test because lambdas in the table refer to them.
    BuSysUserData user;
    QPrinter printer;
    const QMap<QString, Form> forms{
        {"archiveinputmodifyshowdialog",
         {"ArchiveInputModifyShowDialog", [](QWidget* h) { return new ArchiveInputModifyShowDialog(h); }}},
        {"archiveinputmodifyshowitempanel",
         {"ArchiveInputModifyShowItemPanel",
          [](QWidget* h) { return new ArchiveInputModifyShowItemPanel(new QDialog(h), h); }}},
        {"dajs_contentpanel", {"DajsContentPanel", [](QWidget* h) { return new DajsContentPanel(h); }}},
        {"dajs_widget", {"DAJS_Widget", [](QWidget* h) { return new DAJS_Widget(h); }}},
        {"dajsfull_contentpanel", {"DajsFullContentPanel", [](QWidget* h) { return new DajsFullContentPanel(h); }}},
        {"dajsfull_widget", {"DAJSFULL_Widget", [](QWidget* h) { return new DAJSFULL_Widget(h); }}},
        {"dasj_contentpanel", {"DasjContentPanel", [](QWidget* h) { return new DasjContentPanel(h); }}},
        {"dasj_movetoarchivedialog",
         {"DasjMoveToArchiveDialog", [](QWidget* h) { return new DasjMoveToArchiveDialog(h); }}},
        {"dasj_widget", {"DASJ_Widget", [](QWidget* h) { return new DASJ_Widget(h); }}},
        {"dazlandaly_widget", {"DAZLandLY_Widget", [](QWidget* h) { return new DAZLandLY_Widget(h); }}},
        {"dazlanddaly_contentpanel",
         {"DazlAndDalyContentPanel", [](QWidget* h) { return new DazlAndDalyContentPanel(h); }}},
        {"filesviewdialog", {"FilesViewDialog", [](QWidget* h) { return new FilesViewDialog("admin", h); }}},
        {"fileviewpanel", {"FileViewPanel", [](QWidget* h) { return new FileViewPanel("admin", h); }}},
        {"importarchiveitemsmatchdialog",
         {"ImportArchiveItemsMatchDialog", [](QWidget* h) { return new ImportArchiveItemsMatchDialog(h); }}},
        {"inputfilterdialog", {"InputFilterDialog", [](QWidget* h) { return new InputFilterDialog(h); }}},
        {"logg_widget", {"Logg_Widget", [](QWidget* h) { return new Logg_Widget(h); }}},
        {"logindialog", {"LoginDialog", [this](QWidget* h) { return new LoginDialog(fx->window.data(), h); }}},
        // Made by the fixture below, under the message handler.
        {"mainwindow", {"MainWindow", nullptr}},
        {"makeinboxdialog", {"MakeInBoxDialog", [](QWidget* h) { return new MakeInBoxDialog(h); }}},
        {"printpreviewdialog",
         {"PrintPreviewDialog", [&printer](QWidget* h) { return new PrintPreviewDialog(&printer, h); }}},
        {"reportdialog", {"ReportDialog", [&context](QWidget* h) { return new ReportDialog(context, 0, h); }}},
        {"reportselectdialog", {"ReportSelectDialog", [](QWidget* h) { return new ReportSelectDialog(0, h); }}},
        {"usereditdialog",
         {"UserEditDialog", [&context](QWidget* h) { return new UserEditDialog(context->business, {}, h); }}},
        {"usermanagermentdialog",
         {"UserManagermentDialog", [&context](QWidget* h) { return new UserManagermentDialog(context, h); }}},
        {"userprivilegedialog",
         {"UserPrivilegeDialog", [&context, &user](QWidget* h) { return new UserPrivilegeDialog(&user, context, h); }}},
        {"userupdatepassworddialog",
         {"UserUpdatePasswordDialog",
          [&context](QWidget* h) { return new UserUpdatePasswordDialog(context->business, h); }}},
        {"xtsz_categorydialog",
         {"Xtsz_CategoryDialog",
          [&context](QWidget* h) {
              return new Xtsz_CategoryDialog(CategoryLookup::standardCategory(context->business->archiveData, 0),
                                             context, h);
          }}},
        {"xtsz_newcategorydialog",
         {"Xtsz_NewCategoryDialog",
          [&context](QWidget* h) {
              return new Xtsz_NewCategoryDialog(Xtsz_NewCategoryDialog::standardUnitId(), context, h);
          }}},
        {"xtsz_unitdialog", {"XTSZ_UnitDialog", [&context](QWidget* h) { return new XTSZ_UnitDialog(context, h); }}},
        {"xtsz_widget", {"XTSZ_Widget", [](QWidget* h) { return new XTSZ_Widget(h); }}},
        {"xtszcontentpanel", {"XtszContentPanel", [](QWidget* h) { return new XtszContentPanel(h); }}},
    };

    // The build lists the program's forms: none may be missing from the table.
    const QStringList listed = QString::fromLatin1(VESK_FORM_LIST).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // More than 20 names are required, so an empty or cut-short list from the build fails here.
    QVERIFY(listed.size() > 20);
    for (const QString& name : listed)
        QVERIFY2(forms.contains(name), qPrintable(name + QStringLiteral(": a form the test does not make")));
    // Every listed name is in the table, so equal sizes leave no table entry outside the list,
    // provided the list repeats no name.
    QCOMPARE(forms.size(), listed.size());

    g_messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    // The fixture is rebuilt under the handler so the main window's own form is made while
    // messages are collected.
    fx.reset(new WindowFixture);
    const bool loggedIn = fx->start() && fx->loginAs(QStringLiteral("admin"), adminPassword());
    qInstallMessageHandler(previous);
    // Kept aside because the loop clears g_messages for each form that has a factory.
    const QStringList windowMessages = g_messages;
    QVERIFY(loggedIn);
    context = fx->window->context();
    user.loginName = QStringLiteral("admin");
    for (const QString& name : listed) {
        const Form& form = forms[name];
        // The mainwindow entry has no factory, so it is checked against the messages kept from
        // building and logging in to the window.
        g_messages = windowMessages;
        QStringList seen;
        if (form.make) {
            g_messages.clear();
            previous = qInstallMessageHandler(collectMessage);
            // The holder lives on the stack and deletes the form at the end of each pass.
            QWidget holder;
            QWidget* widget = form.make(&holder);
            qInstallMessageHandler(previous);
            // Fails when a factory makes a different class than the table names.
            if (QString::fromLatin1(widget->metaObject()->className()) != QLatin1String(form.className))
                seen << QStringLiteral("made a ") + QString::fromLatin1(widget->metaObject()->className());
            if (widget->objectName() != QLatin1String(form.className))
                seen << QStringLiteral("object name ") + widget->objectName();
        }
        for (const QString& message : qAsConst(g_messages)) {
            // Only connectSlotsByName messages count; other messages are ignored.
            if (message.contains(QLatin1String("connectSlotsByName")))
                seen << message;
        }
        QVERIFY2(seen.isEmpty(), qPrintable(name + QStringLiteral(": ") + seen.join(QStringLiteral("; "))));
    }
}

// QTEST_MAIN creates the application object and runs every private slot in turn.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
