#ifndef SERVICEGETARCHIVE_H
#define SERVICEGETARCHIVE_H

#include "webservicesinterface.h"

#include "datamodel/veskarchiveleveldata.h"

// The command "getarchive": one record with the columns the client names.
class ServiceGetArchive : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
    QStringList requiredMenus() const override;
    void toJson(QJsonObject& reply, VeskArchiveLevelRecordData& record);
};

#endif // SERVICEGETARCHIVE_H
