#ifndef STATICFILECONTROLLERCONFIG_H
#define STATICFILECONTROLLERCONFIG_H

#include <QByteArray>
#include <QString>

namespace qtwebapp {

/// Settings of a StaticFileController.
struct StaticFileControllerConfig
{
    /// Document root; files outside it are never served.
    QString path;
    /// Character set announced for text files.
    QByteArray encoding = QByteArrayLiteral("UTF-8");
    /// Cache time sent to browsers, in milliseconds.
    int maxAge = 60000;
};

} // namespace qtwebapp

#endif // STATICFILECONTROLLERCONFIG_H
