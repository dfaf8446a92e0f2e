#ifndef SERVICEGETFILE_H
#define SERVICEGETFILE_H

#include "webservicesinterface.h"

// The command "getfile": registers one file of a category for download under
// "/getfile/" followed by the last component of its name.
class ServiceGetFile : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
    QStringList requiredMenus() const override;
    void toJson(QJsonObject& reply, const QString& path);
    // The file registered at path (below the data directory's "files/"),
    // opened from its category's folder without following a link at any
    // depth: its descriptor, or -1 when no regular file is reached so
    // (errno tells why: a want of descriptors is no missing file).
    static int servedFile(const QString& path);
};

#endif // SERVICEGETFILE_H
