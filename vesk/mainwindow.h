#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

#include "installsettings.h"
#include "restoremark.h"
#include "userdataforui.h"

QT_BEGIN_NAMESPACE
class Ui_MainWindow;
class QToolButton;
QT_END_NAMESPACE

// The one top-level window: frameless, with its own title area (logo, product and
// unit names, the seven module buttons, window buttons and the user), the content
// area holding one module page, and the status line. Owns the per-login context
// and the logged-in Business.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void configure();
    void setDataPath(QString& path);
    QString login(QString loginName, QString password);
    bool init();
    void checkPrivilege();
    void menuAction(QString code);
    void setUrl(QString& url);
    QString unitname();
    QString appname();
    // Keeps the window within a screen's available area: its minimum becomes the
    // lesser of the form's minimum and that area, and a larger size shrinks to it.
    void fitToScreen(const QRect& available);

    const InstallSettings& installSettings() const { return settings; }
    UserDataForUI* context() { return &userData; }

    static QString m_VERSION;
    static QString m_appPath;
    static QString m_sysConfigPath;
    static QString m_sysDataPath;
    static QString m_currentQFileDialogDir;

    // The shared configuration directory; the environment variable
    // VESK_USERSHARE_DIR names another one (used by tests).
    static QString sharedConfigPath();
    // Whether folder (its path ending in "/") can be written, as the login
    // checks it: a folder of a name of its own is made in it and removed
    // again, and the empty ones of that form that checks killed meanwhile
    // left are removed. 0, or the system's error number.
    static int writeProbe(const QString& folder);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void on_winHelpButton_clicked();
    void on_winRestoreButton_clicked();
    void on_dasj_toolButton_toggled(bool checked);
    void on_dazl_toolButton_toggled(bool checked);
    void on_daly_toolButton_toggled(bool checked);
    void on_dajs_toolButton_toggled(bool checked);
    void on_dajsfull_toolButton_toggled(bool checked);
    void on_logg_toolButton_toggled(bool checked);
    void on_xtsz_toolButton_toggled(bool checked);
    void on_userName_clicked();
    void on_userIcon_clicked();
    void urlButton_clicked(bool checked);

private:
    QList<QToolButton*> moduleButtons() const;
    static QStringList moduleCodes();
    QWidget* createPage(const QString& code);
    void replacePage(QWidget* page);
    void emptyTemp();
    static QString foreignDatabaseError(const QString& databaseFile);

    Ui_MainWindow* ui;
    QPointF dragOffset;
    UserDataForUI userData;
    QString serviceUrl;
    InstallSettings settings;
    QSize formMinimumSize;
    // The data directory of the login, held shared against restores by other
    // programs until the program ends or logs in elsewhere.
    std::unique_ptr<RestoreMark::Lock> dataDirectoryLock;
};

#endif // MAINWINDOW_H
