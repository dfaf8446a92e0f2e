#ifndef SERVICEARCHIVECATEGORIES_H
#define SERVICEARCHIVECATEGORIES_H

#include "webservicesinterface.h"

// The command "archivescategorys": the catalogue configuration the user may see.
class ServiceArchiveCategories : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
    QString toJson(qtwebapp::HttpSession& session, QJsonObject& reply);
};

#endif // SERVICEARCHIVECATEGORIES_H
