#ifndef SERVICEGETARCHIVES_H
#define SERVICEGETARCHIVES_H

#include "webservicesinterface.h"

#include "datamodel/veskarchiveleveldata.h"

// The command "getarchives": one page of 5000 arranged records of a level.
class ServiceGetArchives : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
    QStringList requiredMenus() const override;
    void toJson(QJsonObject& reply, QList<VeskArchiveLevelRecordData>& records, QStringList& keys, int total);
};

#endif // SERVICEGETARCHIVES_H
