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
#include <QFile>
#include <QMap>
#include <QTcpSocket>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class FunctionHandler : public qtwebapp::HttpRequestHandler
{
public:
    std::function<void(qtwebapp::HttpRequest&, qtwebapp::HttpResponse&)> onService;
    std::function<void(const QString&)> onThreadQuit;
    std::function<QByteArray(const QByteArray& path, const QByteArray& body)> onKind;

    void service(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response) override
    {
        if (onService)
            onService(request, response);
    }
    QByteArray requestKind(const QByteArray& path, const QByteArray& body) const override
    {
        return onKind ? onKind(path, body) : QByteArray();
    }
    void handleThreadQuit(QString connectionName) override
    {
        if (onThreadQuit)
            onThreadQuit(connectionName);
    }
};

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file of size bytes (holes).
inline bool makeFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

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

// The most bytes a listener holds at once while this lives (in memory, or what the
// member given tells), looked at every 5 ms on a thread of its own.
class HeldBytesPeak
{
public:
    explicit HeldBytesPeak(const qtwebapp::HttpListener& listener,
                           qint64 (qtwebapp::HttpListener::*bytes)() const = &qtwebapp::HttpListener::heldBytes)
        : m_thread([this, &listener, bytes]() {
            while (m_sampling) {
                m_most = std::max(m_most.load(), (listener.*bytes)());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    { }
    ~HeldBytesPeak() { stop(); }
    HeldBytesPeak(const HeldBytesPeak&) = delete;
    HeldBytesPeak& operator=(const HeldBytesPeak&) = delete;

    // Ends the sampling; the most seen.
    qint64 stop()
    {
        m_sampling = false;
        if (m_thread.joinable())
            m_thread.join();
        return m_most.load();
    }
    qint64 most() const { return m_most.load(); }

private:
    std::atomic<bool> m_sampling{true};
    std::atomic<qint64> m_most{0};
    std::thread m_thread;
};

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

// True when the whole of data went out on the socket in one call.
inline bool sendAll(int fd, const QByteArray& data)
{
    return ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == ssize_t(data.size());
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

// A non-blocking IPv4 socket whose connection to the port on 127.0.0.1 is under way
// (the service need not have taken it yet); -1 when it cannot be begun.
inline int connectWithoutWaiting(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno != EINPROGRESS) {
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

// A reply read at a fixed pace, as a client on a slow link takes it: its head, then
// its body up to the length the head announced, and, when the server ends the
// connection after it, up to that end.
class PacedReply
{
public:
    PacedReply(int fd, qint64 bytesPerSecond, bool untilClosed)
        : m_fd(fd)
        , m_rate(bytesPerSecond)
        , m_untilClosed(untilClosed)
    {
        m_clock.start();
    }

    // Reads what is due by now, if it has come; true once the reply is done with
    // (whole, or the connection ended or was reset).
    bool readDue()
    {
        if (done())
            return true;
        const qint64 due = m_clock.elapsed() * m_rate / 1000 - m_received;
        if (due <= 0)
            return false;
        char buffer[64 * 1024];
        const ssize_t n = ::recv(m_fd, buffer, size_t(qMin<qint64>(due, qint64(sizeof(buffer)))), MSG_DONTWAIT);
        if (n < 0) {
            m_reset = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            return done();
        }
        if (n == 0) {
            m_ended = true;
            return true;
        }
        m_received += n;
        if (m_length >= 0) {
            m_body += n;
        } else {
            m_head.append(buffer, int(n));
            const int end = m_head.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QList<QByteArray> lines = m_head.left(end).split('\n');
                status = lines.value(0).split(' ').value(1).toInt();
                for (const QByteArray& line : lines) {
                    if (line.toLower().startsWith("content-length:"))
                        m_length = line.mid(15).trimmed().toLongLong();
                }
                m_body = m_head.size() - end - 4;
                m_head.clear();
            }
        }
        return done();
    }

    bool done() const
    {
        return m_reset || m_ended || (!m_untilClosed && m_length >= 0 && m_body >= m_length);
    }
    // Every byte the head announced came, and nothing was cut off.
    bool whole() const { return status == 200 && !m_reset && m_length >= 0 && m_body == m_length; }
    bool reset() const { return m_reset; }
    qint64 length() const { return m_length; }
    qint64 body() const { return qMax<qint64>(0, m_body); }
    qint64 received() const { return m_received; }

    int status = 0;

private:
    const int m_fd;
    const qint64 m_rate;
    const bool m_untilClosed;
    QElapsedTimer m_clock;
    QByteArray m_head;
    qint64 m_received = 0;
    qint64 m_length = -1;
    qint64 m_body = 0;
    bool m_reset = false;
    bool m_ended = false;
};

// Reads the replies at their pace until each is done, until() (when given) holds, or
// waitMs pass. True when every one is done.
inline bool readPaced(const std::vector<PacedReply*>& replies, int waitMs,
                      const std::function<bool()>& until = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool all = true;
        for (PacedReply* reply : replies)
            all = reply->readDue() && all;
        if (all || (until && until()) || timer.elapsed() >= waitMs)
            return all;
        ::usleep(5000);
    }
}

// Connections to the port that send nothing, held by a thread of their own: at most
// `most` open at once, opened as fast as the service ends them (or `perSecond` a
// second, when given, each closed here once `lifetimeMs` old), so that the service
// must keep making room for new ones. Connecting never waits on the service.
class SilentFlood
{
public:
    SilentFlood(quint16 port, int most, int perSecond = 0, int lifetimeMs = 10000)
        : m_port(port)
        , m_most(most)
        , m_perSecond(perSecond)
        , m_lifetime(lifetimeMs)
    {
        m_thread = std::thread([this]() { run(); });
    }
    ~SilentFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    long opened() const { return m_opened.load(); }
    // Ended by the service (a reset, or its side closed).
    long ended() const { return m_ended.load(); }

private:
    void run()
    {
        std::vector<pollfd> fds;
        std::vector<qint64> born;
        QElapsedTimer clock;
        clock.start();
        long made = 0;
        while (!m_stop) {
            const qint64 now = clock.elapsed();
            if (!fds.empty())
                ::poll(fds.data(), nfds_t(fds.size()), 0);
            size_t kept = 0;
            for (size_t i = 0; i < fds.size(); ++i) {
                const bool gone = fds[i].revents & (POLLERR | POLLHUP | POLLRDHUP);
                if (gone || (m_perSecond > 0 && now - born[i] >= m_lifetime)) {
                    ::close(fds[i].fd);
                    m_ended += gone ? 1 : 0;
                    continue;
                }
                fds[kept] = fds[i];
                born[kept] = born[i];
                ++kept;
            }
            fds.resize(kept);
            born.resize(kept);
            long wanted = m_perSecond > 0 ? long(now * m_perSecond / 1000) - made : long(m_most) - long(fds.size());
            for (; wanted > 0 && int(fds.size()) < m_most; --wanted) {
                const int fd = connectWithoutWaiting(m_port);
                ++made;
                if (fd < 0)
                    continue;
                fds.push_back(pollfd{fd, POLLRDHUP, 0});
                born.push_back(now);
                ++m_opened;
            }
            // Past the most open at once, the rate is not made up later.
            made = m_perSecond > 0 ? std::max(made, long(now * m_perSecond / 1000)) : made;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const pollfd& entry : fds)
            ::close(entry.fd);
    }

    const quint16 m_port;
    const int m_most;
    const int m_perSecond;
    const int m_lifetime;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::atomic<long> m_ended{0};
    std::thread m_thread;
};

// Clients that hold room of the service, each on a connection of its own: each sends
// the head of a POST announcing a body of `length` bytes, then `burst` bytes of it at
// once, then the rest at its own pace, between `rate` and `topRate` bytes a second
// spread evenly over the connections (0: nothing more). A connection the service ends
// (a reply, its side closed, a reset) is opened again at once, so that the count stays
// up. Run by a thread of their own; connecting never waits on the service.
class RoomHolders
{
public:
    struct Pace
    {
        qint64 length = 1024 * 1024;
        qint64 burst = 0;
        qint64 rate = 0;
        qint64 topRate = 0;
    };

    RoomHolders(quint16 port, int count, const Pace& pace)
        : m_port(port)
        , m_pace(pace)
        , m_holders(size_t(std::max(0, count)))
    {
        m_head = "POST /hold HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Length: "
                 + QByteArray::number(pace.length) + "\r\n\r\n";
        m_thread = std::thread([this]() { run(); });
    }
    ~RoomHolders()
    {
        m_stop = true;
        m_thread.join();
        for (const Holder& holder : m_holders) {
            if (holder.fd >= 0)
                ::close(holder.fd);
        }
    }
    RoomHolders(const RoomHolders&) = delete;
    RoomHolders& operator=(const RoomHolders&) = delete;

    // Connections open now, those whose head went out whole, and those the service ended.
    int openCount() const { return m_open.load(); }
    int announced() const { return m_announced.load(); }
    long ended() const { return m_ended.load(); }

private:
    struct Holder
    {
        int fd = -1;
        qint64 headSent = 0;
        qint64 bodySent = 0;
        qint64 since = 0; // ms of the clock when its head went out whole
    };

    // True when the service ended the connection, as poll saw it: a reply, its side
    // closed, or a reset.
    static bool ended(const pollfd& entry)
    {
        if (entry.revents & (POLLERR | POLLHUP | POLLRDHUP))
            return true;
        if (!(entry.revents & POLLIN))
            return false;
        char reply[512];
        const ssize_t n = ::recv(entry.fd, reply, sizeof(reply), MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    // Sends what is due of the head and the body (the body a kilobyte at a time at
    // least); false when the socket failed.
    bool send(Holder& holder, size_t index, qint64 now) const
    {
        const auto put = [&holder](const char* data, qint64 length) -> qint64 {
            const ssize_t n = ::send(holder.fd, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
                return n;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN || errno == EINTR ? 0 : -1;
        };
        if (holder.headSent < m_head.size()) {
            const qint64 n = put(m_head.constData() + holder.headSent, m_head.size() - holder.headSent);
            holder.headSent += std::max<qint64>(0, n);
            holder.since = now;
            return n >= 0;
        }
        const qint64 top = std::max(m_pace.rate, m_pace.topRate);
        const qint64 rate = m_holders.size() > 1
                                ? m_pace.rate + (top - m_pace.rate) * qint64(index) / qint64(m_holders.size() - 1)
                                : m_pace.rate;
        const qint64 due = std::min(m_pace.length, m_pace.burst + (now - holder.since) * rate / 1000) - holder.bodySent;
        if (due <= 0 || (due < 1024 && holder.bodySent + due < m_pace.length && holder.bodySent >= m_pace.burst))
            return true;
        static const QByteArray body(256 * 1024, 'h');
        const qint64 n = put(body.constData(), std::min<qint64>(due, body.size()));
        holder.bodySent += std::max<qint64>(0, n);
        return n >= 0;
    }

    void run()
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<pollfd> entries(m_holders.size());
        while (!m_stop) {
            for (size_t i = 0; i < m_holders.size(); ++i)
                entries[i] = pollfd{m_holders[i].headSent > 0 ? m_holders[i].fd : -1, POLLIN | POLLRDHUP, 0};
            ::poll(entries.data(), nfds_t(entries.size()), 0);
            int open = 0;
            int announced = 0;
            for (size_t i = 0; i < m_holders.size(); ++i) {
                Holder& holder = m_holders[i];
                if (entries[i].fd >= 0 && ended(entries[i])) {
                    ::close(holder.fd);
                    holder.fd = -1;
                    ++m_ended;
                }
                if (holder.fd < 0) {
                    holder = Holder();
                    holder.fd = connectWithoutWaiting(m_port);
                }
                if (holder.fd >= 0 && !send(holder, i, clock.elapsed())) {
                    ::close(holder.fd);
                    holder.fd = -1;
                    ++m_ended;
                }
                open += holder.fd >= 0 ? 1 : 0;
                announced += holder.fd >= 0 && holder.headSent == m_head.size() ? 1 : 0;
            }
            m_open = open;
            m_announced = announced;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const quint16 m_port;
    const Pace m_pace;
    QByteArray m_head;
    std::vector<Holder> m_holders;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::atomic<int> m_announced{0};
    std::atomic<long> m_ended{0};
    std::thread m_thread;
};

// An honest upload of `size` bytes to "/upload" on a new connection that ends after the
// reply, sent at `rate` bytes a second (0: as fast as the system takes them); with
// waitForGoAhead, it asks for "100 Continue" and sends nothing of its body before it
// comes. Milliseconds are counted from the last byte handed to the system to the whole
// reply (-1: none came within waitMs of it), and from the head to the go-ahead.
struct HonestUpload
{
    QByteArray reply; // as sent, the go-ahead first when it came
    qint64 afterLastByte = -1;
    qint64 toGoAhead = -1;
    qint64 sending = -1; // milliseconds from the head to the last byte
};

inline HonestUpload honestUpload(quint16 port, int size, qint64 rate, bool waitForGoAhead, int waitMs)
{
    HonestUpload upload;
    const int fd = connectTo(port);
    if (fd < 0)
        return upload;
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    const QByteArray head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                            "Connection: close\r\n"
                            + QByteArray(waitForGoAhead ? "Expect: 100-continue\r\n" : "")
                            + "Content-Length: " + QByteArray::number(size) + "\r\n\r\n";
    QElapsedTimer clock;
    clock.start();
    bool sent = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
    if (sent && waitForGoAhead) {
        upload.reply = readWhile(
            fd, [](const QByteArray& data) { return data.contains("\r\n\r\n"); }, waitMs);
        sent = upload.reply.startsWith("HTTP/1.1 100 Continue\r\n\r\n");
        upload.toGoAhead = sent ? clock.elapsed() : -1;
    }
    const QByteArray body(size, 'u');
    qint64 done = 0;
    QElapsedTimer pace;
    pace.start();
    // Until every byte is handed over, or the service answers (or ends) early.
    while (sent && done < size && untouched(fd)) {
        const qint64 due = rate > 0 ? std::min<qint64>(size, pace.elapsed() * rate / 1000) - done : size - done;
        if (due > 0) {
            const ssize_t n = ::send(fd, body.constData() + done, size_t(due), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
            done += std::max<qint64>(0, n);
        }
        pollfd entry{fd, short(rate > 0 ? 0 : POLLOUT), 0};
        ::poll(&entry, 1, rate > 0 ? 10 : 50);
    }
    if (done == size)
        upload.sending = clock.elapsed();
    QElapsedTimer answer;
    answer.start();
    bool closed = false;
    upload.reply += readToClose(fd, waitMs, &closed);
    if (done == size && closed && upload.reply.contains("\r\n\r\n"))
        upload.afterLastByte = answer.elapsed();
    ::close(fd);
    return upload;
}

#endif // WEBTESTSUPPORT_H
