#ifndef USERDATAFORUI_H
#define USERDATAFORUI_H

#include <QString>

class Business;
class BuVeskArchiveCategoryData;
class QObject;
class QWidget;

// The per-login context of the desktop program. One instance lives in the main
// window; module pages receive its address through their dynamic property
// "UserDataForUI", dialogs as a plain pointer.
struct UserDataForUI
{
    UserDataForUI();
    ~UserDataForUI();

    QString dataPath;                                     // data directory, ends with "/"
    QString tempPath;                                     // dataPath + "temp/"
    QString currentMenu;                                  // module code shown, "" before the first
    QWidget* moduleWidget = nullptr;                      // page shown; not owned
    Business* business = nullptr;                         // owned by the main window
    BuVeskArchiveCategoryData* currentCategory = nullptr; // not owned
    QString jgwtName;                                     // chosen second-level node
    QString jgwtCode;

    // Rebuilds the configuration tree of the Business from the database and
    // forgets what was chosen in the old tree (current category and
    // second-level node), whose nodes the rebuild frees.
    void reloadConfiguration();

    // The context set on a widget, or null when the property is missing or null.
    static UserDataForUI* of(const QObject* object);
    // Sets the widget's property to the context (null resets it).
    static void attach(QObject* object, UserDataForUI* context);
    // The context of a widget that cannot work without it: a missing or null
    // property is a programming error and stops the program with the assertion
    // "userdata != NULL" naming the source file and function.
    static UserDataForUI* require(const QObject* object, const char* function, const char* file, int line);
};

#define VESK_USERDATA(object) UserDataForUI::require((object), Q_FUNC_INFO, __FILE__, __LINE__)

#endif // USERDATAFORUI_H
