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
};

#endif // SERVICEGETFILE_H
