#ifndef SERVICELOGIN_H
#define SERVICELOGIN_H

#include "webservicesinterface.h"

// The command "login": signs the web client in and hands out the session token.
class ServiceLogin : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
};

#endif // SERVICELOGIN_H
