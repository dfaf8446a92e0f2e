#ifndef HTTPREQUESTHANDLER_H
#define HTTPREQUESTHANDLER_H

#include <QObject>
#include <QString>

namespace qtwebapp {

class HttpRequest;
class HttpResponse;

/// Base of every request handler. The listener calls service() on its worker
/// threads, many at once, so a handler keeps no unguarded per-request state.
class HttpRequestHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpRequestHandler)
public:
    explicit HttpRequestHandler(QObject* parent = nullptr);
    ~HttpRequestHandler() override;

    /// Answers one request. The default answers 501.
    virtual void service(HttpRequest& request, HttpResponse& response);

public slots:
    /// Called on a worker thread just before it ends, with the thread's id in
    /// decimal (the name under which that thread's database connection is kept).
    virtual void handleThreadQuit(QString connectionName);
};

} // namespace qtwebapp

#endif // HTTPREQUESTHANDLER_H
