#ifndef SHELLTESTKIT_H
#define SHELLTESTKIT_H

// Helpers shared by the shell's tests: a temporary home and configuration
// directory, the program directory of the build, and a catcher that answers the
// modal message boxes the dialogs open.

#include <QApplication>

#include "business/business.h"
#include "business/busysuser.h"
#include "vesk/fulltextextractionpool.h"
#include "vesk/mainwindow.h"
#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ShellTestKit {

// The build's program directory (template database "adb"), ending with "/".
inline QString programDir()
{
    QString dir = qEnvironmentVariable("VESK_PROGRAM_DIR");
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

inline QString adminPassword()
{
#ifdef VESK_TEST_ADMIN_PASSWORD
    return QStringLiteral(VESK_TEST_ADMIN_PASSWORD);
#else
    return QStringLiteral("Admin@123");
#endif
}

// How long a test waits for an event (a box shown, the end of work on another
// thread) before it fails. The events come within a second on a quiet machine;
// the deadline allows for a loaded one many times slower and costs nothing when
// they come.
constexpr int eventWaitMs = 120000;

// A data directory (ending with "/") that already holds a copy of the template
// database as "db/adb.db".
inline QString dataDirWithDatabase(const QString& dir)
{
    const QString path = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    QDir().mkpath(path + QStringLiteral("db"));
    QFile::copy(programDir() + QStringLiteral("adb"), path + QStringLiteral("db/adb.db"));
    return path;
}

// Adds an account to the database of a data directory, as the administrator
// would, with the given module codes; returns its id ("" on failure).
inline QString addUser(const QString& dataDir, const QString& loginName, const QString& password, const QString& menus,
                       const QString& name = QString())
{
    QString file = dataDir + QStringLiteral("db/adb.db");
    if (!Business::setDatabase(file, QString(), QString()).isEmpty())
        return QString();
    Business* admin = nullptr;
    QString adminName = QStringLiteral("admin");
    QString adminPwd = adminPassword();
    if (!Business::login(&admin, adminName, adminPwd, QString()).isEmpty() || !admin)
        return QString();
    BuSysUser users(admin->session());
    BuSysUserData user;
    user.loginName = loginName;
    user.pwd = password;
    user.name = name;
    QString id;
    if (users.add(user).isEmpty()) {
        id = user.sysId;
        QStringList companies{QStringLiteral("menu_privileges")};
        QStringList categories{menus};
        if (!users.setPrivilege(id, companies, categories).isEmpty())
            id.clear();
    }
    delete admin;
    return id;
}

// The processes whose parent is this test program (the text workers).
inline QStringList childProcesses()
{
    QStringList children;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!entry.at(0).isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self)
            children.append(entry);
    }
    return children;
}

// Writes a small file, creating its folder.
inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// A small JPEG whose header claims size (up to 65,535 on a side): a picture
// that would take gigabytes if decoded as it claims.
inline QByteArray jpegClaiming(const QSize& size)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    // The frame header: FF C0, length, precision, height, width.
    const int frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return QByteArray();
    bytes[frame + 5] = char(size.height() >> 8);
    bytes[frame + 6] = char(size.height() & 0xff);
    bytes[frame + 7] = char(size.width() >> 8);
    bytes[frame + 8] = char(size.width() & 0xff);
    return bytes;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a folder refuse new files, also for root (immutable flag); false when
// the file system allows neither.
inline bool makeReadOnly(const QString& folder, bool readOnly)
{
    QFile::setPermissions(folder, readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    if (!readOnly)
        return true;
    QFile probe(folder + QStringLiteral("/probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        return false;
    }
    return true;
}

// Points HOME and the shared configuration directory into the temporary folder,
// so that no test touches the real ones.
inline void useTemporaryHome(const QTemporaryDir& dir)
{
    qputenv("HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
    qputenv("VESK_USERSHARE_DIR", QFile::encodeName(dir.path() + QStringLiteral("/usershare/")));
    QDir().mkpath(dir.path() + QStringLiteral("/home"));
}

// The visible labels, line edits and push buttons below top that are smaller than
// their size hint at the fonts in use (their text or its echo would be cut),
// as "objectName widthxheight < hint".
inline QStringList cutWidgets(QWidget* top)
{
    QStringList cut;
    const QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(top))
            continue;
        const bool text = qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget);
        const bool field = qobject_cast<QLineEdit*>(widget);
        if (!text && !field)
            continue;
        const QSize hint = widget->sizeHint();
        // A field scrolls its text sideways: only its height counts.
        if (widget->height() < hint.height() || (text && widget->width() < hint.width()))
            cut << QStringLiteral("%1 %2x%3 < %4x%5")
                       .arg(widget->objectName(), QString::number(widget->width()), QString::number(widget->height()),
                            QString::number(hint.width()), QString::number(hint.height()));
    }
    return cut;
}

// Closes every message box that opens while it lives and records "title|text".
// A box offering the answer button (Yes unless set otherwise) is answered with it,
// any other box is closed with OK.
class MessageBoxCatcher
{
public:
    explicit MessageBoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Yes)
        : answer(answer)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            for (QWidget* widget : widgets) {
                QMessageBox* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible()) {
                    if (shown)
                        shown(box);
                    seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
                    if (QAbstractButton* button = box->button(this->answer))
                        button->click();
                    else
                        box->done(QMessageBox::Ok);
                }
            }
        });
        timer.start();
    }

    QStringList seen;
    QMessageBox::StandardButton answer;
    // Called with each box as it is seen, before it is answered.
    std::function<void(QMessageBox*)> shown;

private:
    QTimer timer;
};

// Counts its ticks: a window that keeps processing events keeps it ticking.
class Ticker
{
public:
    Ticker()
    {
        QObject::connect(&timer, &QTimer::timeout, [this]() { ++ticks; });
        timer.start(20);
    }
    int ticks = 0;

private:
    QTimer timer;
};

// Calls seen for each event of one type that an object receives, before the
// object handles it.
class EventSpy : public QObject
{
public:
    EventSpy(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : type(type)
        , seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type)
            seen();
        return false;
    }

private:
    QEvent::Type type;
    std::function<void()> seen;
};

// Runs action once the event loop of a modal dialog has started.
inline void later(int ms, std::function<void()> action)
{
    QTimer::singleShot(ms, action);
}

// A temporary home, a data directory holding the template database, and a main
// window (not logged in yet) whose program directory is the build's.
class WindowFixture
{
public:
    bool start()
    {
        if (!tmp.isValid())
            return false;
        useTemporaryHome(tmp);
        dataDir = dataDirWithDatabase(tmp.path() + QStringLiteral("/data"));
        window.reset(new MainWindow);
        MainWindow::m_appPath = programDir();
        // The text worker beside the program, as the program finds it.
        FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
        return true;
    }

    // Logs in on the data directory and initialises the window.
    bool loginAs(const QString& name, const QString& password)
    {
        window->setDataPath(dataDir);
        return window->login(name, password).isEmpty() && window->init();
    }

    QTemporaryDir tmp;
    QString dataDir;
    QScopedPointer<MainWindow> window;
};

} // namespace ShellTestKit

#endif // SHELLTESTKIT_H
