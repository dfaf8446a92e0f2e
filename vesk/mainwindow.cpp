#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStorageInfo>
#include <QUrl>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "business/bufolder.h"
#include "business/buindexfollow.h"
#include "business/business.h"
#include "dajs_widget.h"
#include "dajsfull_widget.h"
#include "dasj_widget.h"
#include "datamodel/tesselresources.h"
#include "dazlandaly_widget.h"
#include "filesviewdialog.h"
#include "filetransfer.h"
#include "journal/filelogger.h"
#include "logg_widget.h"
#include "userupdatepassworddialog.h"
#include "xtsz_widget.h"

QString MainWindow::m_VERSION = QStringLiteral("2022.10.18-2");
QString MainWindow::m_appPath;
QString MainWindow::m_sysConfigPath;
QString MainWindow::m_sysDataPath;
QString MainWindow::m_currentQFileDialogDir;

namespace {
const char kDatabaseFile[] = "db/adb.db";

bool isArrangementCode(const QString& code)
{
    return code == QLatin1String("dazl|") || code == QLatin1String("daly|");
}

// Runs init() and switchMenuType() of a module page, whatever its class.
template <class Page>
Page* makePage(QWidget* parent, UserDataForUI* context, bool switchFirst)
{
    Page* page = new Page(parent);
    UserDataForUI::attach(page, context);
    if (switchFirst)
        page->switchMenuType();
    page->init();
    page->switchMenuType();
    return page;
}
} // namespace

static void initShellResources()
{
    Q_INIT_RESOURCE(vesk);
    initTesselResources();
}

QString MainWindow::sharedConfigPath()
{
    QString dir = qEnvironmentVariable("VESK_USERSHARE_DIR");
    if (dir.isEmpty())
        return QStringLiteral("/data/usershare/com.qxn.vesk/");
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
    , dragOffset(0, 0)
{
    initShellResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    formMinimumSize = minimumSize();

    m_appPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');

    m_sysConfigPath = sharedConfigPath();
    if (!QDir().mkpath(m_sysConfigPath)) {
        m_sysConfigPath = qEnvironmentVariable("HOME") + QStringLiteral("/.config/com.qxn.vesk/");
        QDir().mkpath(m_sysConfigPath);
    }
    settings.load(m_sysConfigPath);
    // Log lines of a run that ends before a data directory is known (refused
    // logins) go to the configuration directory's log folder.
    FileLogger::setFallbackDirectory(m_sysConfigPath + QStringLiteral("log/"));

    // The credit line: credit text, version, hotline text.
    QLabel* credit = new QLabel(settings.creditText + m_VERSION + settings.hotlineText, this);
    credit->setObjectName(QStringLiteral("creditLabel"));
    ui->statusbar->addWidget(credit, 0);

    // The default data directory lies in the configuration directory, also when
    // that fell back to the home folder.
    m_sysDataPath = m_sysConfigPath + QStringLiteral("data/");
    QDir().mkpath(m_sysDataPath);
    configure();

    // A frameless window larger than the screen would put its own title buttons
    // and the status bar out of reach.
    if (QScreen* area = screen()) {
        fitToScreen(area->availableGeometry());
        connect(area, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen);
    }
    showMaximized();
}

void MainWindow::fitToScreen(const QRect& available)
{
    if (available.isEmpty())
        return;
    setMinimumSize(formMinimumSize.boundedTo(available.size()));
    if (!isMaximized() && !isFullScreen())
        resize(size().boundedTo(available.size()));
}

MainWindow::~MainWindow()
{
    // The page still uses the Business: it goes first.
    QWidget* page = userData.moduleWidget;
    userData.moduleWidget = nullptr;
    delete page;
    delete ui;
    delete userData.business;
    userData.business = nullptr;
}

void MainWindow::configure()
{
    userData.dataPath = m_sysDataPath;
    QDir().mkpath(m_sysDataPath);
    Business::m_dataPath = m_sysDataPath;
    userData.tempPath = m_sysDataPath + QStringLiteral("temp/");
    // Only a data directory that holds the database owns its "temp/": an
    // ordinary folder chosen by mistake keeps its own "temp/" untouched.
    if (QFileInfo::exists(m_sysDataPath + QLatin1String(kDatabaseFile)))
        emptyTemp();

    if (m_sysDataPath == m_appPath)
        return;
    const QString targetDir = m_sysDataPath + QStringLiteral("xlsx/");
    QDir().mkpath(targetDir);
    QDirIterator it(m_appPath + QStringLiteral("xlsx/"), {QStringLiteral("*.xlsx")}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QString target = targetDir + it.fileName();
        if (!QFileInfo::exists(target))
            QFile::copy(it.filePath(), target);
    }
}

namespace {

// The data directory's disk is full.
QString diskFullError(const QString& dataPath)
{
    return QStringLiteral("数据目录所在的磁盘空间不足，无法登录:\n") + dataPath + QStringLiteral("\n\n")
           + QStringLiteral("请腾出磁盘空间后再登录，或重新选择数据位置!");
}

// True when the data directory's disk has no room left to open the database
// for writing (its log and the log's index).
bool nearlyFull(const QString& dataPath)
{
    const QStorageInfo disk(dataPath);
    return disk.isValid() && disk.bytesAvailable() < 128 * 1024;
}

// The database could not be read at all (error: the system's error number).
QString unreadDatabaseError(const QString& dataPath, const QString& databaseFile, int error)
{
    if (Business::diskFull(error))
        return diskFullError(dataPath);
    return QStringLiteral("无法读取数据库文件（文件未作任何改动）：") + BuFolder::errorText(error)
           + QStringLiteral(":\n") + databaseFile + QStringLiteral("\n\n") + QStringLiteral("请排除原因后再登录，或重新选择数据位置!");
}

} // namespace

QString MainWindow::foreignDatabaseError(const QString& databaseFile)
{
    QString text = QStringLiteral("数据库文件不是本系统的数据库（文件未作任何改动）:\n") + databaseFile;
    const QString backup = databaseFile + QStringLiteral(".bak");
    if (QFileInfo(backup).isFile())
        text += QStringLiteral("\n\n") + QStringLiteral("同一目录下有备份:\n") + backup + QStringLiteral("\n")
                + QStringLiteral("可用它替换该文件后再登录，或重新选择数据位置!");
    else
        text += QStringLiteral("\n\n") + QStringLiteral("请重新选择数据位置!");
    return text;
}

void MainWindow::emptyTemp()
{
    QDir temp(userData.tempPath);
    if (temp.exists())
        temp.removeRecursively();
    QDir().mkpath(userData.tempPath);
}

void MainWindow::setDataPath(QString& path)
{
    if (path.isEmpty())
        return;
    m_sysDataPath = path;
    configure();
}

namespace {

// The folder cannot be written: named, for the login.
QString unwritableFolderError(const QString& folder)
{
    return QStringLiteral("Error5:") + QStringLiteral("目录没有写权限:") + folder + QStringLiteral("\n\n")
           + QStringLiteral("请重新选择数据位置!");
}

// The write check makes a folder "testiscanwrite.<13 base-36 digits>.tmp"
// in the folder it checks and removes it again. The digits are drawn as a
// scratch name's (a scratch name of 15 bytes is ".~" and 13 of them), so no
// two programs checking at once share one, and one never removes the other's
// as its own.
QString writeProbeName()
{
    return QStringLiteral("testiscanwrite.") + QString::fromLatin1(FileTransfer::scratchName(15).mid(2))
           + QStringLiteral(".tmp");
}

bool isWriteProbeName(const QString& name)
{
    const QLatin1String head("testiscanwrite.");
    const QLatin1String tail(".tmp");
    if (name.size() != head.size() + 13 + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return false;
    for (int i = head.size(); i < head.size() + 13; ++i) {
        const QChar c = name.at(i);
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return false;
    }
    return true;
}

} // namespace

int MainWindow::writeProbe(const QString& folder)
{
    const QByteArray base = QFile::encodeName(folder);
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        const QByteArray probe = base + QFile::encodeName(writeProbeName());
        if (::mkdir(probe.constData(), 0700) != 0) {
            error = errno;
            continue;
        }
        // Made, so the folder takes new entries. It is gone already when
        // another program's check took it for a leftover.
        error = ::rmdir(probe.constData()) == 0 || errno == ENOENT ? 0 : errno;
    }
    if (error != 0)
        return error;
    // What checks killed between their two steps left: empty folders of the
    // exact form alone (anything else of such a name stays as it is).
    const BuFolder opened = BuFolder::open(folder);
    for (const BuFolder::Entry& entry : opened.entries()) {
        if (entry.type == DT_DIR && isWriteProbeName(entry.name))
            opened.removeFolder(entry.name);
    }
    return 0;
}

QString MainWindow::login(QString loginName, QString password)
{
    const QString dirError = unwritableFolderError(m_sysDataPath);
    QString databaseFile = m_sysDataPath + QLatin1String(kDatabaseFile);
    // From before the database is opened until the program ends, no other
    // program restores the data directory; while one does, no login works.
    // Without a lock file (none can be made) no restore can run either.
    auto lock = std::make_unique<RestoreMark::Lock>(m_sysDataPath, RestoreMark::Lock::Program);
    if (lock->take(RestoreMark::LoginWaitMs) == RestoreMark::Lock::Busy)
        return RestoreMark::runningText();
    // A full disk is no matter of rights.
    auto unwritable = [&](int error) { return Business::diskFull(error) ? diskFullError(m_sysDataPath) : dirError; };
    // The database's own folder, where its log and the log's index are made.
    const QString databaseFolder = QFileInfo(databaseFile).absolutePath() + QLatin1Char('/');
    if (QFileInfo::exists(databaseFile)) {
        if (const int error = writeProbe(m_sysDataPath))
            return unwritable(error);
        // An empty or foreign file is refused before it is opened for writing,
        // so it stays byte for byte as it is; one that could not be read at
        // all (a full disk, a failing one, a folder where the index of its
        // log cannot be made) is told by its cause.
        int unread = 0;
        if (!Business::checkDatabase(databaseFile, &unread).isEmpty()) {
            if (!unread)
                return foreignDatabaseError(databaseFile);
            if (const int error = Business::diskFull(unread) ? 0 : writeProbe(databaseFolder))
                return Business::diskFull(error) ? diskFullError(m_sysDataPath) : unwritableFolderError(databaseFolder);
            return unreadDatabaseError(m_sysDataPath, databaseFile, unread);
        }
    } else {
        // Without the template beside the program no directory could help.
        const QString templateFile = m_appPath + QStringLiteral("adb");
        if (!QFileInfo(templateFile).isFile())
            return QStringLiteral("找不到模板数据库:") + templateFile + QStringLiteral("\n\n")
                   + QStringLiteral("请重新安装本程序!");
        if (!QDir().mkpath(m_sysDataPath + QStringLiteral("db")))
            return dirError;
        if (!QFile::copy(m_appPath + QStringLiteral("adb"), databaseFile)) {
            const QStorageInfo disk(m_sysDataPath);
            return disk.isValid() && disk.bytesAvailable() < QFileInfo(templateFile).size() ? diskFullError(m_sysDataPath)
                                                                                            : dirError;
        }
        // The folder has just become a data directory: its scratch folder starts empty.
        emptyTemp();
    }

    // A disk without room refuses the login even when the database opens
    // without writing (its log and the log's index left by a program that
    // was killed): the first change would fail.
    QString error = Business::setDatabase(databaseFile, QString(), QString());
    if (nearlyFull(m_sysDataPath))
        return diskFullError(m_sysDataPath);
    if (!error.isEmpty()) {
        const int unwritten = writeProbe(databaseFolder);
        return unwritten && !Business::diskFull(unwritten) ? unwritableFolderError(databaseFolder) : error;
    }

    Business* business = nullptr;
    error = Business::login(&business, loginName, password, QString());
    if (!error.isEmpty() || !business)
        return error;

    QString displayName;
    business->getUserInfo(displayName);
    ui->userName->setText(displayName);
    delete userData.business;
    userData.business = business;
    dataDirectoryLock = std::move(lock);
    return QString();
}

bool MainWindow::init()
{
    if (!userData.business)
        return false;
    Business::dbUpgrade();
    userData.business->init();
    // What the index still owes the store (a program killed meanwhile, or
    // one whose changes found the index busy) is completed at the start.
    const BuIndexFollow::Completion owed = BuIndexFollow::complete(userData.business->archiveData, m_sysDataPath);
    if (!owed.error.isEmpty())
        qDebug() << "the index documents follow later:" << owed.error;
    ui->companyName->setText(settings.unitName);
    checkPrivilege();
    return true;
}

QStringList MainWindow::moduleCodes()
{
    return {QStringLiteral("dasj|"),     QStringLiteral("dazl|"), QStringLiteral("daly|"), QStringLiteral("dajs|"),
            QStringLiteral("dajsfull|"), QStringLiteral("logg|"), QStringLiteral("xtsz|")};
}

QList<QToolButton*> MainWindow::moduleButtons() const
{
    return {ui->dasj_toolButton,     ui->dazl_toolButton, ui->daly_toolButton, ui->dajs_toolButton,
            ui->dajsfull_toolButton, ui->logg_toolButton, ui->xtsz_toolButton};
}

void MainWindow::checkPrivilege()
{
    if (!userData.business)
        return;
    QStringList codes = moduleCodes();
    QStringList types;
    for (int i = 0; i < codes.size(); ++i)
        types << QStringLiteral("menu");
    const QList<bool> answers = userData.business->checkPrivilege(codes, types);
    const QList<QToolButton*> buttons = moduleButtons();
    for (int i = 0; i < answers.size() && i < buttons.size(); ++i)
        buttons.at(i)->setVisible(answers.at(i));
}

QWidget* MainWindow::createPage(const QString& code)
{
    if (code == QLatin1String("dasj|"))
        return makePage<DASJ_Widget>(this, &userData, false);
    if (code == QLatin1String("dajs|"))
        return makePage<DAJS_Widget>(this, &userData, false);
    if (code == QLatin1String("dajsfull|"))
        return makePage<DAJSFULL_Widget>(this, &userData, false);
    if (code == QLatin1String("logg|"))
        return makePage<Logg_Widget>(this, &userData, false);
    if (code == QLatin1String("xtsz|"))
        return makePage<XTSZ_Widget>(this, &userData, false);
    if (isArrangementCode(code))
        return makePage<DAZLandLY_Widget>(this, &userData, true);
    return nullptr;
}

void MainWindow::menuAction(QString code)
{
    const int index = moduleCodes().indexOf(code);
    if (index < 0)
        return; // an unknown code changes nothing
    const QList<QToolButton*> buttons = moduleButtons();
    // The buttons react to every change of their state (a click, the keyboard, an
    // accessibility action); the checks set here call nothing.
    auto setChecked = [](QToolButton* button, bool checked) {
        const QSignalBlocker block(button);
        button->setChecked(checked);
    };
    for (QToolButton* button : buttons)
        setChecked(button, false);
    QToolButton* button = buttons.at(index);

    const QString previous = userData.currentMenu;
    userData.currentMenu = code;
    if (code == previous) {
        setChecked(button, true);
        return;
    }
    button->setStyleSheet(QString());
    setChecked(button, true);

    if (isArrangementCode(code) && isArrangementCode(previous)) {
        if (DAZLandLY_Widget* page = qobject_cast<DAZLandLY_Widget*>(userData.moduleWidget))
            page->switchMenuType();
        return;
    }
    replacePage(createPage(code));
}

void MainWindow::replacePage(QWidget* page)
{
    QWidget* old = userData.moduleWidget;
    userData.moduleWidget = page;
    if (old)
        ui->content_verticalLayout->removeWidget(old);
    ui->content_verticalLayout->addWidget(page, 0);
    delete old;
}

void MainWindow::setUrl(QString& url)
{
    serviceUrl = url;
    QPushButton* button = new QPushButton(url, this);
    button->setObjectName(QStringLiteral("urlButton"));
    connect(button, &QPushButton::clicked, this, &MainWindow::urlButton_clicked);
    QLabel* label = new QLabel(QStringLiteral("   网络访问地址:"), this);
    label->setObjectName(QStringLiteral("urlLabel"));
    ui->statusbar->addWidget(label, 0);
    ui->statusbar->addWidget(button, 0);
}

QString MainWindow::unitname()
{
    return ui->companyName->text();
}

QString MainWindow::appname()
{
    return ui->productName->text();
}

void MainWindow::urlButton_clicked(bool checked)
{
    Q_UNUSED(checked)
    QDesktopServices::openUrl(QUrl(serviceUrl));
}

void MainWindow::on_winHelpButton_clicked()
{
    FilesViewDialog dialog(QStringLiteral("admin"), nullptr);
    QString help = m_appPath + QStringLiteral("help.pdf");
    dialog.init(help);
    dialog.setWindowTitle(QStringLiteral("帮助"));
    dialog.showNormal();
    dialog.showfile();
    dialog.exec();
}

void MainWindow::on_winRestoreButton_clicked()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void MainWindow::on_dasj_toolButton_toggled(bool checked)
{
    Q_UNUSED(checked)
    menuAction(QStringLiteral("dasj|"));
}

void MainWindow::on_dazl_toolButton_toggled(bool checked)
{
    Q_UNUSED(checked)
    menuAction(QStringLiteral("dazl|"));
}

void MainWindow::on_daly_toolButton_toggled(bool checked)
{
    Q_UNUSED(checked)
    menuAction(QStringLiteral("daly|"));
}

void MainWindow::on_dajs_toolButton_toggled(bool checked)
{
    Q_UNUSED(checked)
    menuAction(QStringLiteral("dajs|"));
}

void MainWindow::on_dajsfull_toolButton_toggled(bool checked)
{
    Q_UNUSED(checked)
    menuAction(QStringLiteral("dajsfull|"));
}

void MainWindow::on_logg_toolButton_toggled(bool checked)
{
    Q_UNUSED(checked)
    menuAction(QStringLiteral("logg|"));
}

void MainWindow::on_xtsz_toolButton_toggled(bool checked)
{
    Q_UNUSED(checked)
    menuAction(QStringLiteral("xtsz|"));
}

void MainWindow::on_userName_clicked()
{
    UserUpdatePasswordDialog dialog(userData.business, nullptr);
    dialog.exec();
}

void MainWindow::on_userIcon_clicked()
{
    on_userName_clicked();
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (isMaximized() || event->button() != Qt::LeftButton)
        return;
    dragOffset = event->globalPos() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (isMaximized() || dragOffset.isNull())
        return;
    move((event->globalPos() - dragOffset).toPoint());
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    dragOffset = QPointF(0, 0);
}
