#ifndef SERVICESEARCHITEM_H
#define SERVICESEARCHITEM_H

#include "webservicesinterface.h"

#include "datamodel/veskarchiveleveldata.h"

#include <QList>

// The command "searchitem": catalogue search over the searchable text columns
// of every level of the chosen categories.
class ServiceSearchItem : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
    QStringList requiredMenus() const override;
    void toJson(QJsonObject& reply, QList<VeskArchiveLevelData>& levels, QList<QStringList>& keys,
                QList<QList<VeskArchiveLevelRecordData>>& records);
};

#endif // SERVICESEARCHITEM_H
