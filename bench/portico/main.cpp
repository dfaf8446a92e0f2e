// Web service figures on loopback: the time of one 5,000-record getarchives page
// of a 100,000-record level (goal: under 200 ms) beside the same page read
// in-process through the business layer, and 100 concurrent clients that log in
// once and then call getarchive and getarchives in a loop for 30 s (requests per
// second; goal: no failed request, each failure printed with its reason); then the
// time of a normal request while 1,000 connections stay idle, while 1,000
// connections trickle their request heads a byte at a time, and while 1,000 send a
// complete head and then their bodies a byte every 500 ms (goal: within 1 s) beside
// the same request on an idle service, and while 1,000 connections pipeline requests
// for a 27 KB script and never read a byte (goal: within 1 s); a login sent in two
// writes while one client keeps the bound on held bytes full with chunked bodies it
// never ends (goal: none refused, each within 1 s); the growth of resident memory
// while 500 complete 1 MiB requests wait for the busy workers of a listener of the
// service's size (goal: under 100 MB, back within 20 MB once they close); a 100 MB
// download beside reading the same file (goal: at most twice the time);
// last, the growth of the service's memory over 200,000 requests without a
// session cookie (goal: under 30 MB).
//
// Usage: bench_portico [seconds of the concurrent run, default 30] [clients, default 100]
//                      [slow connections, default 1000] [requests without a cookie, default 200000]

#include "porticofixture.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "portico/portico.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/dbresultset.h"
#include "webapp/httplistener.h"
#include "webapp/httprequest.h"
#include "webapp/httprequesthandler.h"
#include "webapp/httpresponse.h"
#include "webapp/httpserverconfig.h"
#include "webapp/httpsessionstore.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

const int kRecords = 100000;
const int kPageRuns = 9;

QTextStream out(stdout);

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        QTextStream(stderr) << text << "\n";
}

struct Session
{
    QByteArray cookie;
    QString token;
};

// One keep-alive connection of one client.
class Client
{
public:
    explicit Client(quint16 port)
        : m_http("127.0.0.1", port)
    {
        m_http.set_keep_alive(true);
        m_http.set_read_timeout(60, 0);
        m_http.set_connection_timeout(10, 0);
    }

    // The reply object; empty when the exchange failed.
    QJsonObject call(const QString& cmd, const QJsonArray& args)
    {
        return QJsonDocument::fromJson(post(cmd, args)).object();
    }

    // The reply body as received; empty when the exchange failed.
    QByteArray post(const QString& cmd, const QJsonArray& args)
    {
        QJsonObject envelope{{"appid", "vesk"}, {"cmd", cmd}, {"count", args.size()}, {"args", args}};
        if (!session.token.isEmpty())
            envelope.insert("token", session.token);
        httplib::Headers headers;
        if (!session.cookie.isEmpty())
            headers.emplace("Cookie", session.cookie.toStdString());
        const qint64 idle = m_lastReply.isValid() ? m_lastReply.elapsed() : -1;
        // As a client that heeds the announced keep-alive time: a connection idle that
        // long is closed here, before the service closes it, and a new one is opened.
        if (m_keepAlive > 0 && idle >= m_keepAlive)
            m_http.stop();
        const auto result
            = m_http.Post("/webservices", headers, QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString(),
                          "application/json");
        m_lastReply.start();
        if (!result || result->status != 200) {
            lastFailure = (result ? QStringLiteral("status %1").arg(result->status)
                                  : QString::fromStdString(httplib::to_string(result.error())))
                          + QStringLiteral(" (%1 after %2 ms idle)").arg(cmd).arg(idle);
            return QByteArray();
        }
        lastFailure.clear();
        const std::string keepAlive = result->get_header_value("Keep-Alive");
        if (keepAlive.rfind("timeout=", 0) == 0)
            m_keepAlive = qint64(std::atoi(keepAlive.c_str() + 8)) * 1000;
        const std::string setCookie = result->get_header_value("Set-Cookie");
        if (setCookie.rfind("sessionid=", 0) == 0)
            session.cookie = QByteArray::fromStdString(setCookie.substr(0, setCookie.find(';')));
        return QByteArray::fromStdString(result->body);
    }

    bool login()
    {
        const QJsonObject reply
            = call("login", {QJsonObject{{"loginname", "zhang"}, {"password", PorticoFixture::password}}});
        session.token = reply.value("result").toArray().at(0).toObject().value("token").toString();
        return reply.value("code").toInt() == 0 && !session.token.isEmpty();
    }

    Session session;
    // Why the last exchange failed: the transport's error or the status, and how long
    // the connection had been idle before it; empty after a success.
    QString lastFailure;

private:
    httplib::Client m_http;
    QElapsedTimer m_lastReply;
    qint64 m_keepAlive = 0; // announced by the service, in ms
};

// The level's physical columns by column id.
QMap<QString, QString> physicalColumns(const QString& categoryId, int level)
{
    QMap<QString, QString> columns;
    DBHelper db;
    DBResultSet* rs = db.select(QStringLiteral("select [sys_id],[realcolumnname] from [sys_archives_column]"
                                               " where [archiveid]='%1' and [level]=%2")
                                    .arg(categoryId)
                                    .arg(level));
    while (rs && rs->next())
        columns.insert(rs->getString(0), rs->getString(1));
    if (rs)
        rs->close();
    return columns;
}

// 100,000 arranged records on the file level, with plausible values, in one transaction.
QStringList addRecords(const PorticoFixture& fx)
{
    const QMap<QString, QString> physical = physicalColumns(PorticoFixture::categoryId, 2);
    const QStringList names = {"全宗号", "年度", "保管期限", "机构(问题)", "件号", "档号", "题名", "责任者", "日期"};
    QStringList columns;
    for (const QString& name : names)
        columns.append(QLatin1Char('[') + physical.value(fx.columns2.value(name)) + QLatin1Char(']'));
    QStringList placeholders;
    for (int i = 0; i < names.size() + 2; ++i)
        placeholders.append(QStringLiteral(":%1").arg(i));
    const QString sql
        = QStringLiteral("insert into [%1_2]([sys_userorder],[sys_id],%2) values(%3)")
              .arg(PorticoFixture::categoryId, columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    QStringList ids;
    DBHelper db;
    db.beginTrans();
    void* statement = db.parpare(sql);
    const QStringList terms = {"Y", "D30", "D10"};
    const QStringList orgs = {"BGS", "RSK", "CWK", "YWK"};
    for (int i = 0; i < kRecords; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ids.append(id);
        const QString year = QString::number(2000 + i % 24);
        const QString term = terms.at(i % 3);
        const QString number = QString::number(i / 72 + 1).rightJustified(4, QLatin1Char('0'));
        const QStringList values = {QString::number(100 + i),
                                    id,
                                    "Z001",
                                    year,
                                    term,
                                    orgs.at(i % 4),
                                    number,
                                    QStringLiteral("Z001-%1-%2-%3").arg(year, term, number),
                                    QStringLiteral("关于第%1号文件的通知").arg(i),
                                    QStringLiteral("档案室"),
                                    QStringLiteral("%1%2").arg(year).arg(101 + i % 300)};
        for (int v = 0; v < values.size(); ++v)
            db.bindValue(statement, QStringLiteral(":%1").arg(v), values.at(v));
        db.execParpare(statement);
    }
    db.endParpare(statement);
    db.endTrans(true);
    return ids;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Slow connections held by one thread: idle ones send nothing, trickling heads send
// their request head a byte at a time, each byte to every connection in turn every
// 100 ms, trickling bodies send a complete head with "Content-Length: 100000"
// and then a byte of the body every 500 ms, never-reading ones pipeline 64 requests
// for a 27 KB script and never read (with a small receive buffer), and filling ones
// send a chunked body of 63 chunks of 16 KB and never its last chunk. A connection
// the service closes (its deadline passed, or it was cut off) is opened again, so
// that the count stays up. Counts the connections the service ended.
class SlowConnections
{
public:
    enum Kind { Idle, TricklingHead, TricklingBody, NeverReading, Filling };

    SlowConnections(quint16 port, int count, Kind kind)
        : m_port(port)
        , m_kind(kind)
        , m_sockets(size_t(count), -1)
        , m_sent(size_t(count), 0)
    {
        for (int& fd : m_sockets)
            fd = open();
        m_thread = std::thread([this]() { run(); });
    }
    ~SlowConnections()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_sockets) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    int openCount() const { return m_open.load(); }
    long ended() const { return m_ended.load(); }

private:
    int open()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd >= 0 && m_kind == NeverReading) {
            // The system keeps little for a client that does not read.
            int small = 16 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    // True when the service has given up on the connection: for one that never reads,
    // seen without reading (a reset or the end); for the others, a reply or the end.
    bool ended(int fd) const
    {
        if (m_kind == NeverReading) {
            pollfd entry{fd, POLLRDHUP, 0};
            return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLERR | POLLHUP | POLLRDHUP));
        }
        pollfd entry{fd, POLLIN, 0};
        char reply[512];
        return ::poll(&entry, 1, 0) > 0 && ::recv(fd, reply, sizeof(reply), MSG_DONTWAIT) >= 0;
    }

    void run()
    {
        const std::string head
            = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4000, 'a') + "\r\n\r\n";
        const std::string bodyHead
            = "POST /webservices HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: 100000\r\n\r\n";
        std::string pipelined;
        for (int i = 0; i < 64; ++i)
            pipelined += "GET /bench/app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::string filling = "POST /webservices HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 63; ++i)
            filling += "4000\r\n" + std::string(16 * 1024, 'f') + "\r\n";
        const std::string& whole = m_kind == NeverReading ? pipelined : filling;
        for (long round = 0; !m_stop; ++round) {
            int open = 0;
            for (size_t i = 0; i < m_sockets.size(); ++i) {
                int& fd = m_sockets[i];
                if (fd >= 0 && ended(fd)) {
                    ::close(fd);
                    fd = -1;
                    ++m_ended;
                }
                if (fd < 0) {
                    fd = this->open();
                    m_sent[i] = 0;
                }
                if (fd >= 0 && m_kind == TricklingHead && m_sent[i] + 4 < head.size()
                    && ::send(fd, head.data() + m_sent[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++m_sent[i];
                if (fd >= 0 && m_kind == TricklingBody && m_sent[i] == 0
                    && ::send(fd, bodyHead.data(), bodyHead.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                           == ssize_t(bodyHead.size()))
                    m_sent[i] = bodyHead.size();
                else if (fd >= 0 && m_kind == TricklingBody && round % 5 == 0
                         && ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++m_sent[i];
                if (fd >= 0 && (m_kind == NeverReading || m_kind == Filling) && m_sent[i] < whole.size()) {
                    const ssize_t n = ::send(fd, whole.data() + m_sent[i], whole.size() - m_sent[i],
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    m_sent[i] += n > 0 ? size_t(n) : 0;
                }
                open += fd >= 0 ? 1 : 0;
            }
            m_open = open;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const quint16 m_port;
    const Kind m_kind;
    std::vector<int> m_sockets;
    std::vector<size_t> m_sent;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::atomic<long> m_ended{0};
    std::thread m_thread;
};

// Resident memory of the process in MB, after giving freed heap back.
double residentMegabytes()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Runs the event loop of this thread (where the session store announces ended
// sessions) until done() is true.
void serveEventsUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

// Milliseconds of one static page fetched on a new connection; -1 when it failed.
double normalRequest(quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(120, 0);
    http.set_connection_timeout(120, 0);
    const auto result = http.Get("/index.html");
    if (!result || result->status != 200)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// Milliseconds of samples taken a second apart; a negative one failed.
class Samples
{
public:
    std::vector<double> ms;

    double median() const { return ::median(ms); }
    double worst() const
    {
        double worst = 0;
        for (double one : ms)
            worst = qMax(worst, one);
        return worst;
    }
    int failed() const { return int(std::count_if(ms.begin(), ms.end(), [](double one) { return one < 0; })); }
    bool within(double goal) const { return failed() == 0 && worst() < goal; }
    QString shown() const
    {
        QStringList shown;
        for (double one : ms)
            shown.append(one < 0 ? QStringLiteral("failed") : QString::number(one, 'f', 1));
        return shown.join(QStringLiteral(", "));
    }
};

Samples sampleEverySecond(int count, const std::function<double()>& one)
{
    Samples samples;
    for (int i = 0; i < count; ++i) {
        samples.ms.push_back(one());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return samples;
}

// A connected socket to the port on 127.0.0.1 (with that receive buffer, when
// given), -1 when it cannot connect.
int connectLoopback(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    return fd;
}

// What the server sends until it closes the connection, at most waitMs.
QByteArray readToClose(int fd, int waitMs)
{
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    char buffer[16 * 1024];
    while (timer.elapsed() < waitMs) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        data.append(buffer, int(n));
    }
    return data;
}

// Milliseconds of a login on a new connection whose body follows its head in a
// second write; -1 when it was not answered with a session.
double loginInTwoWrites(quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = connectLoopback(port);
    if (fd < 0)
        return -1;
    const QByteArray body
        = QJsonDocument(QJsonObject{{"appid", "vesk"},
                                    {"cmd", "login"},
                                    {"count", 1},
                                    {"args", QJsonArray{QJsonObject{{"loginname", "zhang"},
                                                                    {"password", PorticoFixture::password}}}}})
              .toJson(QJsonDocument::Compact);
    const QByteArray head = "POST /webservices HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Connection: close\r\nContent-Length: "
                            + QByteArray::number(body.size()) + "\r\n\r\n";
    const bool sent = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size()
                      && ::send(fd, body.constData(), size_t(body.size()), MSG_NOSIGNAL) == body.size();
    const QByteArray reply = sent ? readToClose(fd, 30000) : QByteArray();
    ::close(fd);
    const int end = reply.indexOf("\r\n\r\n");
    const QJsonObject answer = QJsonDocument::fromJson(reply.mid(end + 4)).object();
    if (!reply.startsWith("HTTP/1.1 200") || end < 0 || answer.value("code").toInt(-1) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// Holds every request for "/busy" until released; answers the others with the size of their body.
class GateHandler : public qtwebapp::HttpRequestHandler
{
public:
    std::atomic<int> held{0};
    std::atomic<bool> released{false};

    void service(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response) override
    {
        if (request.getPath() == "/busy") {
            ++held;
            while (!released)
                QThread::msleep(10);
        }
        response.write(QByteArray::number(request.getBody().size()));
    }
};

// Resident memory while complete requests of 1 MiB wait for the busy workers of a
// listener with the service's settings, and after they close; true when the goals are met.
bool waitingRequestsMemory(int requests)
{
    GateHandler gate;
    qtwebapp::HttpServerConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 0;
    qtwebapp::HttpListener listener(config, &gate);
    if (!listener.listen()) {
        out << "\nlistener failed: " << listener.errorString() << "\n";
        return false;
    }
    const quint16 port = listener.serverPort();
    // Every worker is busy.
    std::vector<int> busy;
    const QByteArray busyRequest = "GET /busy HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < config.maxThreads; ++i) {
        const int fd = connectLoopback(port);
        if (fd >= 0)
            ::send(fd, busyRequest.constData(), size_t(busyRequest.size()), MSG_NOSIGNAL);
        busy.push_back(fd);
    }
    for (int i = 0; i < 1000 && gate.held < config.maxThreads; ++i)
        QThread::msleep(10);
    const double start = residentMegabytes();

    // The requests, sent by one thread as fast as the service takes them.
    const std::string request = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Length: "
                                + std::to_string(config.maxRequestSize) + "\r\n\r\n"
                                + std::string(size_t(config.maxRequestSize), 'w');
    std::vector<int> fds;
    std::vector<size_t> sent(size_t(requests), 0);
    for (int i = 0; i < requests; ++i) {
        const int fd = connectLoopback(port);
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        fds.push_back(fd);
    }
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int whole = 0;
    while (sinceProgress.elapsed() < 2000 && whole < requests) {
        whole = 0;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] >= 0 && sent[i] < request.size()) {
                const ssize_t n = ::send(fds[i], request.data() + sent[i], request.size() - sent[i], MSG_NOSIGNAL);
                if (n > 0) {
                    sent[i] += size_t(n);
                    sinceProgress.restart();
                }
            }
            whole += sent[i] == request.size() ? 1 : 0;
        }
        QThread::msleep(5);
    }
    const double waiting = residentMegabytes();
    const double held = listener.heldBytes() / 1048576.0;

    // They close; the workers are let go.
    for (int fd : fds)
        ::close(fd);
    gate.released = true;
    for (int fd : busy) {
        readToClose(fd, 10000);
        ::close(fd);
    }
    for (int i = 0; i < 1000 && listener.heldBytes() > 64 * 1024; ++i)
        QThread::msleep(10);
    QThread::msleep(500);
    const double after = residentMegabytes();
    listener.close();

    const double growth = waiting - start;
    const bool met = growth < 100 && after - start < 20;
    out << "\nwith " << requests << " complete 1 MiB requests waiting: resident memory growth "
        << QString::number(growth, 'f', 1) << " MB\n";
    out << "  (" << config.maxThreads << " workers busy; " << whole << " requests sent whole, "
        << QString::number(held, 'f', 1) << " MB held, bound " << config.maxHeldBytes / 1048576 << " MB; resident "
        << QString::number(start, 'f', 1) << " MB -> " << QString::number(waiting, 'f', 1) << " MB -> "
        << QString::number(after, 'f', 1) << " MB after they close): goal under 100 MB and back within 20 MB "
        << (met ? "met" : "NOT met") << "\n";
    out.flush();
    return met;
}

// Seconds to read the whole file, or to download it on a new connection; -1 on failure.
double readSeconds(const QString& path, std::vector<char>& buffer)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    while (::read(fd, buffer.data(), buffer.size()) > 0) { }
    ::close(fd);
    return timer.nsecsElapsed() / 1e9;
}

double downloadSeconds(quint16 port, const QByteArray& target, qint64 size, std::vector<char>& buffer)
{
    QElapsedTimer timer;
    timer.start();
    // A client on a fast link: its receive window as large as the system lets it grow.
    const int fd = connectLoopback(port, 4 * 1024 * 1024);
    if (fd < 0)
        return -1;
    const QByteArray get = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, get.constData(), size_t(get.size()), MSG_NOSIGNAL);
    QByteArray head;
    qint64 body = -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        if (body >= 0) {
            body += n;
            continue;
        }
        head.append(buffer.data(), int(n));
        const int end = head.indexOf("\r\n\r\n");
        if (end >= 0)
            body = head.size() - end - 4;
    }
    ::close(fd);
    return head.startsWith("HTTP/1.1 200") && body == size ? timer.nsecsElapsed() / 1e9 : -1;
}

// Drops the file from the page cache, so that the next reading comes from the disk.
void evict(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// A 100 MB static file downloaded beside reading it, both through the same buffer,
// best of three: as stored (out of the page cache, as a stored file usually is) and
// cached; true when the goal is met for the file as stored.
bool downloadBesideReading(const QString& path, quint16 port)
{
    const qint64 size = 100LL * 1024 * 1024;
    {
        QFile file(path);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(7);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (qint64 done = 0; done < size; done += block.size()) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
    }
    std::vector<char> buffer(256 * 1024);
    // The best of three runs; one failed run fails the figure.
    struct Best
    {
        double seconds = -1;
        bool failed = false;
        void add(double next)
        {
            failed = failed || next < 0;
            seconds = seconds < 0 ? next : std::min(seconds, next);
        }
        double value() const { return failed ? -1 : seconds; }
    } reading, downloading, cachedReading, cachedDownloading;
    for (int run = 0; run < 3; ++run) {
        evict(path);
        reading.add(readSeconds(path, buffer));
        evict(path);
        downloading.add(downloadSeconds(port, "/bench/large.bin", size, buffer));
        cachedReading.add(readSeconds(path, buffer));
        cachedDownloading.add(downloadSeconds(port, "/bench/large.bin", size, buffer));
    }
    QFile::remove(path);
    const double read = reading.value();
    const double download = downloading.value();
    const double cachedRead = cachedReading.value();
    const double cachedDownload = cachedDownloading.value();
    const double ratio = read > 0 && download > 0 ? download / read : -1;
    const double cachedRatio = cachedRead > 0 && cachedDownload > 0 ? cachedDownload / cachedRead : -1;
    const bool met = ratio > 0 && ratio <= 2;
    out << "\ndownload 100 MB: " << (download < 0 ? QStringLiteral("failed") : QString::number(download, 'f', 3))
        << " s, ratio to reading the file " << QString::number(ratio, 'f', 2) << "\n";
    out << "  (a static file on a new connection with a 4 MB receive buffer, beside read() of it, both into a 256 KB"
        << " buffer, best of 3, the file out of the page cache; reading " << QString::number(read, 'f', 3)
        << " s): goal ratio at most 2 " << (met ? "met" : "NOT met") << "\n";
    out << "  the file in the page cache: download " << QString::number(cachedDownload, 'f', 3) << " s, reading "
        << QString::number(cachedRead, 'f', 3) << " s, ratio " << QString::number(cachedRatio, 'f', 2)
        << " (the loopback connection's own speed)\n";
    out.flush();
    return met;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 30;
    const int clients = argc > 2 ? qMax(1, atoi(argv[2])) : 100;
    const int slowClients = argc > 3 ? qMax(1, atoi(argv[3])) : 1000;
    const long cookieless = argc > 4 ? qMax(1, atoi(argv[4])) : 200000;

    // A thousand connections need more descriptors than the usual soft limit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    qputenv("VESK_PROGRAM_DIR", QCoreApplication::applicationDirPath().toUtf8());
    PorticoFixture fx;
    if (!fx.build()) {
        out << "fixture failed\n";
        return 1;
    }
    // The script the never-reading clients ask for, of the browser client's size.
    QDir().mkpath(fx.programDir() + QStringLiteral("web/bench"));
    QFile script(fx.programDir() + QStringLiteral("web/bench/app.js"));
    if (!script.open(QIODevice::WriteOnly) || script.write(QByteArray(27 * 1024, 'j')) != 27 * 1024) {
        out << "script not written\n";
        return 1;
    }
    script.close();
    QElapsedTimer timer;
    timer.start();
    const QStringList ids = addRecords(fx);
    out << "level filled with " << ids.size() << " records in " << timer.elapsed() << " ms\n";

    Portico portico(fx.programDir(), QString(), QString());
    QString url;
    const QString error = portico.start(url, QStringLiteral("127.0.0.1"), 0);
    if (!error.isEmpty()) {
        out << "start failed: " << error << "\n";
        return 1;
    }
    const quint16 port = portico.port();

    const QStringList shown = {"档号", "年度", "保管期限", "机构(问题)", "题名", "责任者", "日期", "件号"};
    QJsonArray cols;
    QStringList columnIds;
    for (const QString& name : shown) {
        cols.append(QJsonObject{{"cid", fx.columns2.value(name)}, {"dk", name}});
        columnIds.append(fx.columns2.value(name));
    }
    auto pageArgs = [&](int page) {
        QJsonObject arg{{"cid", PorticoFixture::categoryId}, {"le", 2}, {"cols", cols}};
        if (page != 0)
            arg.insert("curPage", page);
        return QJsonArray{arg};
    };

    // One page over HTTP against the same page read in-process.
    Client client(port);
    if (!client.login()) {
        out << "login failed\n";
        return 1;
    }
    QString admin = QStringLiteral("zhang");
    QString password = PorticoFixture::password;
    Business* business = nullptr;
    Business::login(&business, admin, password, QString());
    business->init();
    QString categoryId = PorticoFixture::categoryId;
    BuArchiveCategoryLevel level(business->session(), business->getLevelData(categoryId, 2));

    out << "\n5,000-record getarchives page of " << kRecords << " records (" << shown.size() << " columns, median of "
        << kPageRuns << " runs)\n";
    out << qSetFieldWidth(28) << Qt::left << "page" << qSetFieldWidth(14) << "HTTP ms"
        << "in-process ms" << qSetFieldWidth(8) << "ratio" << qSetFieldWidth(0) << "\n";
    bool allUnder = true;
    for (int page : {0, 1, 10, 20}) {
        std::vector<double> web;
        std::vector<double> direct;
        int got = 0;
        for (int run = 0; run < kPageRuns; ++run) {
            timer.restart();
            // Until the whole reply is received; the client's own parsing is not timed.
            const QByteArray body = client.post("getarchives", pageArgs(page));
            web.push_back(timer.nsecsElapsed() / 1e6);
            got = QJsonDocument::fromJson(body).object().value("count").toInt();
            timer.restart();
            QList<VeskArchiveLevelRecordData> records;
            int total = 0;
            level.getArchives(records, columnIds, {}, {}, page <= 0 ? 0 : (page - 1) * 5000, 5000,
                              page <= 0 ? &total : nullptr);
            direct.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double w = median(web);
        const double d = median(direct);
        allUnder = allUnder && w < 200;
        const QString label = page == 0 ? QStringLiteral("first, with total (%1)").arg(got)
                                        : QStringLiteral("curPage %1 (%2)").arg(page).arg(got);
        out << qSetFieldWidth(28) << label << qSetFieldWidth(14) << QString::number(w, 'f', 1)
            << QString::number(d, 'f', 1) << qSetFieldWidth(8) << QString::number(d > 0 ? w / d : 0, 'f', 2)
            << qSetFieldWidth(0) << "\n";
    }
    out << "goal under 200 ms: " << (allUnder ? "met" : "NOT met") << "\n";
    delete business;

    // Concurrent clients, each with its own session and connection.
    out << "\n"
        << clients << " concurrent clients for " << seconds << " s (login once, then getarchive and "
        << "getarchives pages in a loop)\n";
    out.flush();
    std::atomic<long> requests{0};
    std::atomic<long> failed{0};
    std::atomic<long> pages{0};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    QStringList failures;
    std::vector<std::thread> threads;
    timer.restart();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c]() {
            Client me(port);
            std::mt19937 random(c + 1);
            // A wrong answer names its code; a failed exchange its transport error.
            const auto fail = [&](const QJsonObject& reply) {
                ++failed;
                const QString reason = !me.lastFailure.isEmpty() ? me.lastFailure
                                                                 : QStringLiteral("code %1: %2")
                                                                       .arg(reply.value("code").toInt(-1))
                                                                       .arg(reply.value("msg").toString());
                std::lock_guard<std::mutex> lock(failureMutex);
                failures.append(QStringLiteral("client %1: %2").arg(c).arg(reason));
            };
            ++requests;
            if (!me.login()) {
                fail(QJsonObject());
                return;
            }
            while (!stop) {
                const QString id = ids.at(int(random() % uint(ids.size())));
                QJsonObject reply
                    = me.call("getarchive", {QJsonObject{{"cid", PorticoFixture::categoryId},
                                                         {"le", 2},
                                                         {"aid", id},
                                                         {"cols", QJsonArray::fromStringList(columnIds)}}});
                ++requests;
                if (reply.value("code").toInt(-1) != 0 || reply.value("result").toArray().at(0).toString() != id)
                    fail(reply);
                reply = me.call("getarchives", pageArgs(int(random() % 20) + 1));
                ++requests;
                ++pages;
                if (reply.value("code").toInt(-1) != 0 || reply.value("count").toInt() != 5000)
                    fail(reply);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    const double elapsed = timer.elapsed() / 1000.0;
    out << "requests: " << requests << " in " << QString::number(elapsed, 'f', 1)
        << " s = " << QString::number(requests / elapsed, 'f', 1) << " requests/s (" << pages
        << " pages of 5,000 records = " << QString::number(pages * 5000 / elapsed, 'f', 0) << " records/s)\n";
    out << "failed requests: " << failed << " (goal 0)\n";
    for (const QString& failure : qAsConst(failures))
        out << "  failed: " << failure << "\n";

    // A normal request while slow connections are open, each sample on a new connection.
    const int readTimeout = qtwebapp::HttpServerConfig().readTimeout;
    const int samples = 12;
    out << "\nnormal request (a static page on a new connection, " << samples << " samples a second apart) while "
        << slowClients << " connections stay idle, trickle their request heads (a byte every 100 ms) or their bodies"
        << " (read timeout " << readTimeout << " ms, a connection cut off is opened again); goal within 1000 ms\n";
    out.flush();
    std::vector<double> idle;
    for (int i = 0; i < 5; ++i)
        idle.push_back(normalRequest(port));
    out << "idle service: median " << QString::number(median(idle), 'f', 1) << " ms\n";
    bool slowMet = true;
    const QString many = QLocale(QLocale::English).toString(slowClients);
    for (SlowConnections::Kind kind : {SlowConnections::Idle, SlowConnections::TricklingHead,
                                       SlowConnections::TricklingBody, SlowConnections::NeverReading}) {
        SlowConnections slow(port, slowClients, kind);
        // Let every slow connection be accepted and start its request.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int openAtStart = slow.openCount();
        const Samples busy = sampleEverySecond(samples, [port]() { return normalRequest(port); });
        const bool met = busy.within(1000);
        slowMet = slowMet && met;
        if (kind == SlowConnections::TricklingBody || kind == SlowConnections::NeverReading) {
            out << "with " << many
                << (kind == SlowConnections::NeverReading ? " clients that never read" : " trickling bodies")
                << ": median " << QString::number(busy.median(), 'f', 1) << " ms, worst "
                << QString::number(busy.worst(), 'f', 1) << " ms, cut off " << slow.ended() << "\n";
            out << (kind == SlowConnections::NeverReading
                        ? "  (64 pipelined requests for a 27 KB script each, never a byte read; "
                        : "  (a complete head, then a byte of the body every 500 ms; ")
                << openAtStart << " open; samples " << busy.shown() << " ms): goal under 1000 ms "
                << (met ? "met" : "NOT met") << "\n";
        } else {
            out << (kind == SlowConnections::TricklingHead ? "with trickling connections" : "with idle connections")
                << " (" << openAtStart << " open, " << slow.ended() << " cut off and reopened): " << busy.shown()
                << " ms; median " << QString::number(busy.median(), 'f', 1) << ", worst "
                << QString::number(busy.worst(), 'f', 1) << " ms: " << (met ? "met" : "NOT met") << "\n";
        }
        out.flush();
    }

    // Logins in two writes while one client keeps the bound on held bytes full.
    bool fillMet;
    {
        std::vector<double> idleLogins;
        for (int i = 0; i < 5; ++i)
            idleLogins.push_back(loginInTwoWrites(port));
        out << "\nidle service: login in two writes median " << QString::number(median(idleLogins), 'f', 1) << " ms\n";
        SlowConnections filling(port, 100, SlowConnections::Filling);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Samples logins = sampleEverySecond(samples, [port]() { return loginInTwoWrites(port); });
        fillMet = logins.within(1000);
        out << "with the body bound filled by one client: login in two writes median "
            << QString::number(logins.median(), 'f', 1) << " ms, worst " << QString::number(logins.worst(), 'f', 1)
            << " ms, refused " << logins.failed() << "\n";
        out << "  (100 connections each sending 63 chunks of 16 KB and never the last, a connection cut off opened"
            << " again: " << filling.ended() << " cut off; samples " << logins.shown()
            << " ms): goal refused 0, worst under 1000 ms " << (fillMet ? "met" : "NOT met") << "\n";
        out.flush();
    }

    const bool waitingMet = waitingRequestsMemory(500);
    const bool downloadMet = downloadBesideReading(fx.programDir() + QStringLiteral("web/bench/large.bin"), port);

    // Requests without a session cookie: each makes a session that never logs in.
    out << "\n" << cookieless << " requests without a session cookie (8 keep-alive clients)\n";
    out.flush();
    const double before = residentMegabytes();
    std::atomic<long> sent{0};
    std::atomic<long> anonFailed{0};
    std::atomic<int> running{8};
    std::vector<std::thread> anonymous;
    timer.restart();
    for (int c = 0; c < 8; ++c) {
        anonymous.emplace_back([&]() {
            httplib::Client http("127.0.0.1", port);
            http.set_keep_alive(true);
            http.set_tcp_nodelay(true);
            const std::string body = R"({"appid":"vesk","cmd":"archivescategorys","count":0})";
            while (sent++ < cookieless) {
                const auto result = http.Post("/webservices", body, "application/json");
                if (!result || result->status != 200 || result->get_header_value("Set-Cookie").empty())
                    ++anonFailed;
            }
            --running;
        });
    }
    serveEventsUntil([&]() { return running.load() == 0; });
    for (std::thread& thread : anonymous)
        thread.join();
    const double seconds2 = timer.elapsed() / 1000.0;
    const double after = residentMegabytes();
    const double growth = after - before;
    out << "in " << QString::number(seconds2, 'f', 1) << " s (" << QString::number(cookieless / seconds2, 'f', 0)
        << " requests/s, " << anonFailed << " failed); sessions kept: " << g_sessionStore->sessionCount()
        << "; resident memory " << QString::number(before, 'f', 1) << " MB -> " << QString::number(after, 'f', 1)
        << " MB, growth " << QString::number(growth, 'f', 1) << " MB: goal under 30 MB "
        << (growth < 30 ? "met" : "NOT met") << "\n";
    const bool memoryMet = growth < 30 && anonFailed == 0;
    portico.close();
    return failed == 0 && allUnder && slowMet && fillMet && waitingMet && downloadMet && memoryMet ? 0 : 2;
}
