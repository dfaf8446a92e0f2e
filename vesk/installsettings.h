#ifndef INSTALLSETTINGS_H
#define INSTALLSETTINGS_H

#include <QString>

// Settings of one installation, kept in the file "settings.ini" beside "config"
// in the configuration directory: the unit name shown after login and handed to
// the web service, and the credit and hotline texts of the status line and the
// login dialog's title. A missing file is written with the defaults, so that it
// can be edited; missing keys take their defaults.
class InstallSettings
{
public:
    InstallSettings();

    // Reads the file of the configuration directory (ending with "/").
    void load(const QString& configDir);
    static QString fileName(const QString& configDir);

    QString unitName;    // default "北岸档案研究所"
    QString creditText;  // default ""
    QString hotlineText; // default ""
};

#endif // INSTALLSETTINGS_H
