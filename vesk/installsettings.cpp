/*
 * Reads the installation's unit name, credit text and hotline text from the "installation" group
 * of a UTF-8 INI file, and writes the values back when the file did not exist.
 */
#include "installsettings.h"

#include <QFileInfo>
#include <QSettings>

namespace {
const char kUnitName[] = "unitName";
const char kCreditText[] = "creditText";
const char kHotlineText[] = "hotlineText";

QString defaultUnitName()
{
    return QStringLiteral("北岸档案研究所");
}
} // namespace

InstallSettings::InstallSettings()
    : unitName(defaultUnitName())
{ }

QString InstallSettings::fileName(const QString& configDir)
{
    // configDir must end with "/": "cfg/" gives "cfg/settings.ini".
    return configDir + QStringLiteral("settings.ini");
}

void InstallSettings::load(const QString& configDir)
{
    const QString file = fileName(configDir);
    // Checked before QSettings is made, since the settings object writes the file once it goes out
    // of scope.
    const bool existed = QFileInfo::exists(file);
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(QStringLiteral("installation"));
    unitName = settings.value(QLatin1String(kUnitName), defaultUnitName()).toString();
    creditText = settings.value(QLatin1String(kCreditText), QString()).toString();
    hotlineText = settings.value(QLatin1String(kHotlineText), QString()).toString();
    if (!existed) {
        settings.setValue(QLatin1String(kUnitName), unitName);
        settings.setValue(QLatin1String(kCreditText), creditText);
        settings.setValue(QLatin1String(kHotlineText), hotlineText);
    }
    settings.endGroup();
    // A file that cannot be written leaves the defaults in effect.
}
