#ifndef WEBTESTSUPPORT_H
#define WEBTESTSUPPORT_H

// Helpers shared by the webapp tests: a handler built from functions, a listener on
// a free loopback port, a raw HTTP exchange that sends the target exactly as given,
// and raw sockets that send and read exactly what a test says.

#include "webapp/httplistener.h"
#include "webapp/httprequest.h"
#include "webapp/httprequesthandler.h"
#include "webapp/httpresponse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QTcpSocket>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A connected IPv4 socket to the port on 127.0.0.1, with the receive buffer
// given (0: the system's); -1 when it cannot connect.
inline int connectTo(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the server sent before it closed the connection, waiting at most waitMs;
// closed tells whether it did close.
inline QByteArray readToClose(int fd, int waitMs, bool* closed)
{
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    *closed = false;
    while (timer.elapsed() < waitMs) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            *closed = true;
            break;
        }
        data.append(buffer, int(n));
    }
    return data;
}

// What the socket receives until enough(data) holds, the server closes the
// connection, or waitMs pass.
inline QByteArray readWhile(int fd, const std::function<bool(const QByteArray&)>& enough, int waitMs)
{
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    while (!enough(data) && timer.elapsed() < waitMs) {
        pollfd entry{fd, POLLIN, 0};
        char buffer[256];
        if (::poll(&entry, 1, 50) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            data.append(buffer, int(n));
        }
    }
    return data;
}

// True while the server has neither sent anything on the socket nor closed it.
inline bool untouched(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

// Waits, without reading, until the server ends the connection (a reset or its side
// closed); false when waitMs pass first.
inline bool endedUnread(int fd, int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
        pollfd entry{fd, POLLRDHUP, 0};
        if (::poll(&entry, 1, 50) > 0 && (entry.revents & (POLLERR | POLLHUP | POLLRDHUP)))
            return true;
    }
    return false;
}

#endif // WEBTESTSUPPORT_H
