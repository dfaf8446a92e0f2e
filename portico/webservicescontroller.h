#ifndef WEBSERVICESCONTROLLER_H
#define WEBSERVICESCONTROLLER_H

#include "webapp/httprequesthandler.h"

#include <QMutex>
#include <QString>

#include <functional>

class Portico;

// The JSON envelope of "/webservices": parses the body, finds or makes the
// client's session, lets one request of a session run at a time (others get
// "busy"), checks login, token, that the account is still usable (not deleted,
// not expired) and the command's menu privilege, runs the command and writes
// the reply. Made on the stack for one request.
class WebServicesController : public qtwebapp::HttpRequestHandler
{
    Q_OBJECT

public:
    explicit WebServicesController(Portico* server, QObject* parent = nullptr);

    void service(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response) override;

    // Diagnostics: called on the worker thread just before a command runs, with
    // its name; an exception it throws counts as the command's. It may be set and
    // cleared from any thread while the service runs; a request that already took
    // the hook runs it to its end.
    static void setProcessHook(std::function<void(const QString& cmd)> hook);

    // Guards the session lookup and the test-and-set of the busy flag.
    static QMutex m_Mutex;

private:
    Portico* m_server;
};

#endif // WEBSERVICESCONTROLLER_H
