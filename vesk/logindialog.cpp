/*
 * Collects login data and hands it to the main window. The constructor reads the remembered user
 * name and data folder. Login checks for a running restore, sets the data path and logs in, and
 * only a changed user name or a newly chosen folder is saved back. Any touch of the dialog (a
 * button, focus on an edit, expanding) clears autoLoginAllowed, which the 30-second timer checks
 * before logging in.
 */
#include "logindialog.h"
#include "ui_logindialog.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "desktophooks.h"
#include "mainwindow.h"
#include "heldfilechanges.h"
#include "restoremark.h"

LoginDialog::LoginDialog(MainWindow* mainWindow, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_LoginDialog)
    , mainWindow(mainWindow)
{
    ui->setupUi(this);
    autoLoginAllowed = true;
    const QString hotline = mainWindow ? mainWindow->installSettings().hotlineText : QString();
    setWindowTitle(windowTitle() + hotline + QLatin1Char(' ') + MainWindow::m_VERSION);
    resize(width(), collapsedHeight());
    readconfig();
    dataPathChosen = false;
    // Taken after readconfig, so a user name typed later counts as a change worth saving.
    initialUserName = ui->username_lineEdit->text();
    ui->username_lineEdit->installEventFilter(this);
    ui->userpassword_lineEdit->installEventFilter(this);
    ui->login_pushButton->setFocus();
    QTimer::singleShot(30000, this, &LoginDialog::on_auto_login);
}

LoginDialog::~LoginDialog()
{
    delete ui;
}

QString LoginDialog::configFile()
{
    return MainWindow::m_sysConfigPath + QStringLiteral("config");
}

void LoginDialog::readconfig()
{
    QFile file(configFile());
    QStringList lines;
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            // Each read takes at most 511 bytes, so a longer line is split into several entries.
            QString line = QString::fromUtf8(file.readLine(512));
            line.remove(QLatin1Char('\r'));
            line.remove(QLatin1Char('\n'));
            lines.append(line);
        }
        file.close();
    }
    for (const QString& line : qAsConst(lines)) {
        const QStringList parts = line.split(QLatin1Char('='));
        // A line needs exactly one "=", so a value containing "=" is ignored, as are unknown keys.
        if (parts.size() != 2)
            continue;
        if (parts.at(0) == QLatin1String("username"))
            ui->username_lineEdit->setText(parts.at(1));
        else if (parts.at(0) == QLatin1String("datapath"))
            ui->datapath_lineEdit->setText(parts.at(1));
    }
    // Without a remembered folder, the default data directory is offered.
    if (ui->datapath_lineEdit->text().isEmpty())
        ui->datapath_lineEdit->setText(MainWindow::m_sysDataPath);
}

void LoginDialog::writeconfig()
{
    QFile file(configFile());
    // A file that cannot be opened keeps the remembered values as they were.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QStringLiteral("username=%1\n").arg(ui->username_lineEdit->text()).toUtf8());
    file.write(QStringLiteral("datapath=%1\n").arg(ui->datapath_lineEdit->text()).toUtf8());
    file.flush();
    file.close();
}

void LoginDialog::on_login_pushButton_clicked()
{
    autoLoginAllowed = false;
    QString path = ui->datapath_lineEdit->text();
    // The folder from the dialog may lack the trailing slash the data path needs.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Until another program's restore is done the data directory is part old,
    // part new, and its database is being replaced: no login works on it.
    if (RestoreMark::running(path)) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), RestoreMark::runningText());
        return;
    }
    mainWindow->setDataPath(path);
    const QString error = mainWindow->login(ui->username_lineEdit->text(), ui->userpassword_lineEdit->text());
    if (error.isEmpty()) {
        if (ui->username_lineEdit->text() != initialUserName)
            dataPathChosen = true;
        if (dataPathChosen) {
            writeconfig();
            mainWindow->configure();
        }
        // Told, never refused: the user may want to look before restoring again.
        // A restore begun by another program since the question above is told too.
        // A name a record holds is never a leftover of the restore.
        const QString unfinished = RestoreMark::check(path, HeldFileChanges::holdsFile(mainWindow->context()->business));
        if (!unfinished.isEmpty())
            DesktopHooks::message(nullptr, QMessageBox::Warning, QStringLiteral("提示"), unfinished);
        accept();
        return;
    }
    // Errors marked "Error5" concern the data folder, so the dialog expands to show its location.
    if (error.startsWith(QLatin1String("Error5")))
        resize(width(), expandedHeight());
    QMessageBox::critical(nullptr, QStringLiteral("错误"), error, QMessageBox::Ok);
}

void LoginDialog::on_auto_login()
{
    if (autoLoginAllowed)
        on_login_pushButton_clicked();
}

void LoginDialog::on_cancel_pushButton_clicked()
{
    autoLoginAllowed = false;
    reject();
}

void LoginDialog::on_more_pushButton_clicked()
{
    autoLoginAllowed = false;
    // Toggles the height: any height below 440 expands, otherwise the dialog collapses to 260.
    resize(width(), height() <= expandedHeight() - 1 ? expandedHeight() : collapsedHeight());
}

void LoginDialog::on_dbSelect_pushButton_clicked()
{
    autoLoginAllowed = false;
    const QString folder = QFileDialog::getExistingDirectory(
        nullptr, QStringLiteral("选择数据目录"), MainWindow::m_currentQFileDialogDir, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = folder;
    // Only a different folder counts as a choice to save; any chosen folder is still kept as the
    // file dialog's next start folder.
    if (folder != ui->datapath_lineEdit->text()) {
        dataPathChosen = true;
        ui->datapath_lineEdit->setText(folder);
    }
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == ui->username_lineEdit || watched == ui->userpassword_lineEdit)
        && event->type() == QEvent::FocusIn) {
        autoLoginAllowed = false;
        // Focusing either field empties it, so a remembered user name must be typed again; the
        // event still goes on to the base filter.
        static_cast<QLineEdit*>(watched)->clear();
    }
    return QDialog::eventFilter(watched, event);
}
