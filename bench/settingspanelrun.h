#ifndef SETTINGSPANELRUN_H
#define SETTINGSPANELRUN_H

// The settings page's panel of a data directory, logged in as the
// administrator, as the benchmark programs drive it: its folder dialogs
// answer with chosen, its message boxes are collected in messages.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>

#include "business/business.h"
#include "vesk/desktophooks.h"
#include "vesk/userdataforui.h"
#include "vesk/xtszcontentpanel.h"

class SettingsPanelRun
{
public:
    ~SettingsPanelRun()
    {
        DesktopHooks::reset();
        panel.reset();
        context.business = nullptr;
        delete business;
    }

    // Opens database (the data directory dataPath's) and logs in; false on failure.
    bool start(const QString& dataPath, QString database, QString password)
    {
        Business::m_dataPath = dataPath;
        if (!Business::setDatabase(database, QString(), QString()).isEmpty())
            return false;
        QString admin = QStringLiteral("admin");
        if (!Business::login(&business, admin, password, QString()).isEmpty() || !business)
            return false;
        business->init();
        context.dataPath = dataPath;
        context.business = business;
        panel.reset(new XtszContentPanel);
        panel->setUserData(&context);
        DesktopHooks::existingDirectoryHook = [this](QWidget*, const QString&, const QString&) { return chosen; };
        DesktopHooks::messageHook = [this](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons) {
            messages << title + QLatin1Char('|') + text;
            return QMessageBox::Ok;
        };
        return true;
    }

    // A message handler that lets warnings through and keeps the debug output out.
    static void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            QTextStream(stderr) << message << '\n';
    }

    Business* business = nullptr;
    UserDataForUI context;
    std::unique_ptr<XtszContentPanel> panel;
    QString chosen;       // what the folder dialogs answer
    QStringList messages; // "title|text" of every box
};

#endif // SETTINGSPANELRUN_H
