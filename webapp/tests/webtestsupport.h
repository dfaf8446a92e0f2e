#ifndef WEBTESTSUPPORT_H
#define WEBTESTSUPPORT_H

// Helpers shared by the webapp tests: a handler built from functions, a listener on
// a free loopback port, and a raw HTTP exchange that sends the target exactly as given.

#include "webapp/httplistener.h"
#include "webapp/httprequest.h"
#include "webapp/httprequesthandler.h"
#include "webapp/httpresponse.h"

#include <QByteArray>
#include <QMap>
#include <QTcpSocket>

#include <functional>
#include <memory>

class FunctionHandler : public qtwebapp::HttpRequestHandler
{
public:
    std::function<void(qtwebapp::HttpRequest&, qtwebapp::HttpResponse&)> onService;
    std::function<void(const QString&)> onThreadQuit;

    void service(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response) override
    {
        if (onService)
            onService(request, response);
    }
    void handleThreadQuit(QString connectionName) override
    {
        if (onThreadQuit)
            onThreadQuit(connectionName);
    }
};

inline qtwebapp::HttpServerConfig loopbackConfig()
{
    qtwebapp::HttpServerConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 0;
    return config;
}

inline std::unique_ptr<qtwebapp::HttpListener>
startListener(qtwebapp::HttpRequestHandler* handler, const qtwebapp::HttpServerConfig& config = loopbackConfig())
{
    auto listener = std::make_unique<qtwebapp::HttpListener>(config, handler);
    if (!listener->listen())
        return nullptr;
    return listener;
}

struct RawReply
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Sends one request ("Connection: close" is added) and reads the reply until the server closes.
inline RawReply rawRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                           const QByteArray& extraHeaders = QByteArray())
{
    RawReply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders
                 + "\r\n");
    QByteArray data;
    for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.waitForReadyRead(100);
        data += socket.readAll();
    }
    data += socket.readAll();
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    reply.body = data.mid(end + 4);
    return reply;
}

#endif // WEBTESTSUPPORT_H
