#ifndef SERVICEGETATTACHMENT_H
#define SERVICEGETATTACHMENT_H

#include "webservicesinterface.h"

#include <QList>

// The command "getattachment": the stored file names of several records.
class ServiceGetAttachment : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
    QStringList requiredMenus() const override;
    void toJson(QJsonObject& reply, QList<QStringList>& fileLists);
};

#endif // SERVICEGETATTACHMENT_H
