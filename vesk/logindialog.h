#ifndef LOGINDIALOG_H
#define LOGINDIALOG_H

#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class Ui_LoginDialog;
QT_END_NAMESPACE

class MainWindow;

// The modal login dialog run before the main window shows: user name, password and
// (expanded) the data location. Remembers the user name and the data location in
// the file "config" of the configuration directory and logs in by itself after
// 30 seconds unless the user touches it.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    LoginDialog(MainWindow* mainWindow, QWidget* parent = nullptr);
    ~LoginDialog() override;

    void readconfig();
    void writeconfig();
    // The target of the 30-second timer: logs in unless the user touched the
    // dialog. A plain member function, so that the connection of the form's
    // slots by name does not look for a signal of that name.
    void on_auto_login();

    static QString configFile();
    static int collapsedHeight() { return 260; }
    static int expandedHeight() { return 440; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_login_pushButton_clicked();
    void on_cancel_pushButton_clicked();
    void on_more_pushButton_clicked();
    void on_dbSelect_pushButton_clicked();

private:
    Ui_LoginDialog* ui;
    MainWindow* mainWindow;
    bool dataPathChosen = false;
    QString initialUserName;
    bool autoLoginAllowed = true;
};

#endif // LOGINDIALOG_H
