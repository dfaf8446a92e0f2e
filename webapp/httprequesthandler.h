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
    /// Of a complete request, before it goes to a worker: a name that tells apart the
    /// kinds of request sharing its path (the path as sent, undecoded) whose replies
    /// differ much in size, such as the commands of one service path. The listener
    /// remembers which kinds gave large replies lately and sets aside as much room for
    /// their next requests; a small request of another kind passes them. The default
    /// tells none (empty). Called on the listener's connection thread, for every
    /// request: it must be quick and keep no state.
    virtual QByteArray requestKind(const QByteArray& path, const QByteArray& body) const;

public slots:
    /// Called on a worker thread just before it ends, with the thread's id in
    /// decimal (the name under which that thread's database connection is kept).
    virtual void handleThreadQuit(QString connectionName);
};

} // namespace qtwebapp

#endif // HTTPREQUESTHANDLER_H
