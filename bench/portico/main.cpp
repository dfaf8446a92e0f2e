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
// never ends (goal: none refused, median under 300 ms, worst under 800 ms); the growth of resident memory
// while 500 complete 1 MiB requests wait for the busy workers of a listener of the
// service's size (goal: under 100 MB, back within 20 MB once they close); honest
// 1 MiB uploads (at 200 KB/s, as fast as taken, and one waiting for "100 Continue")
// beside 1,000 and 3,000 clients that announce 1 MiB bodies and send nothing of them or
// their first byte, 1,000 that pace them at 4.5-8 KB/s and 1,000 that send 128 KB and
// stop (goal: answered, and the go-ahead given, within the read timeout of the last
// byte, small requests within 1 s, the bytes held in memory and on disk within their
// bounds; the peak of resident memory shown); a 100 MB
// download beside reading the same file (goal: at most twice the time);
// downloads of files and pages, kept alive or not, begun before a flood of 2,000 new
// connections a second at the ceiling of a service limited to 1,024 descriptors
// (goal: none reset, every one complete); last, the growth of the service's memory
// over 200,000 requests without a session cookie (goal: under 30 MB).
//
// Usage: bench_portico [seconds of the concurrent run, default 30] [clients, default 100]
//                      [slow connections, default 1000] [requests without a cookie, default 200000]

#include "porticofixture.h"
#include "webtestsupport.h"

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
#include <QProcess>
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
#include <cstdio>
#include <functional>
#include <iterator>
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
// send a chunked body of 63 chunks of 16 KB and never its last chunk. A connection the
// service closes (its deadline passed, or it was cut off) is opened again, so that the
// count stays up. Counts the connections the service ended.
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
        // The system keeps little for a client that does not read.
        return connectTo(m_port, m_kind == NeverReading ? 16 * 1024 : 0);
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

// A field of /proc/self/status in MB ("VmRSS:" resident now, "VmHWM:" its peak).
double statusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Resident memory of the process in MB, after giving freed heap back.
double residentMegabytes()
{
    malloc_trim(0);
    return statusMegabytes("VmRSS:");
}

// Runs the event loop of this thread (where the session store announces ended
// sessions) until done() is true.
void serveEventsUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

// Milliseconds of one static page (or what the path gives) fetched on a new
// connection; -1 when it failed.
double normalRequest(quint16 port, const char* path = "/index.html")
{
    QElapsedTimer timer;
    timer.start();
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(120, 0);
    http.set_connection_timeout(120, 0);
    const auto result = http.Get(path);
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
// given) that sends small writes at once, -1 when it cannot connect.
int connectLoopback(quint16 port, int receiveBuffer = 0)
{
    const int fd = connectTo(port, receiveBuffer);
    int yes = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    return fd;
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
    bool closed = false;
    const QByteArray reply = sent ? readToClose(fd, 30000, &closed) : QByteArray();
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
        bool closed = false;
        readToClose(fd, 10000, &closed);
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

// One kind of clients holding room of the service beside the honest uploads.
struct RoomRow
{
    const char* name;
    int count;
    RoomHolders::Pace pace;
};

// An honest 1 MiB upload of the kind asked for: milliseconds from its last byte to its
// whole reply with 200 (negative: none came within a minute), and from its head to
// the go-ahead when it waits for "100 Continue".
double timedUpload(quint16 port, qint64 rate, bool goAhead, Samples* goAheads = nullptr)
{
    const int size = 1024 * 1024;
    const HonestUpload upload = honestUpload(port, size, rate, goAhead, 60000);
    if (goAheads)
        goAheads->ms.push_back(double(upload.toGoAhead));
    const int status = upload.reply.indexOf("HTTP/1.1 200");
    const bool whole = status >= 0 && (status == 0 || upload.reply.startsWith("HTTP/1.1 100 Continue\r\n\r\n"))
                       && upload.reply.endsWith("\r\n\r\n" + QByteArray::number(size));
    return whole ? double(upload.afterLastByte) : -1;
}

// Starts the peak of resident memory afresh (see statusMegabytes).
void resetMemoryPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Honest 1 MiB uploads, sent at 200 KB/s and as fast as taken, one that waits for
// "100 Continue", and small requests, on a listener with the service's settings, while
// clients keep the rows' numbers of connections that announce 1 MiB bodies and send
// nothing of them, their first byte alone, their bytes at 4.5-8 KB/s, or 128 KB and
// then nothing (each one the service ends opened again): the time from each upload's
// last byte to its reply, the peak of the process's resident memory, and the bytes held
// in memory and on disk. True when every upload is answered and the go-ahead given
// within the read timeout, every small request within 1 s, and the bytes held stay
// within their bounds.
bool uploadsBesideRoomHolders(const std::vector<RoomRow>& rows, int samples)
{
    GateHandler gate;
    const qtwebapp::HttpServerConfig config = loopbackConfig();
    qtwebapp::HttpListener listener(config, &gate);
    if (!listener.listen()) {
        out << "\nlistener failed: " << listener.errorString() << "\n";
        return false;
    }
    const quint16 port = listener.serverPort();
    out << "\nhonest 1 MiB uploads (at 200 KB/s, as fast as taken, and waiting for 100 Continue; each on a new"
        << " connection; " << samples << " samples) while clients hold room (read timeout " << config.readTimeout
        << " ms, bound " << config.maxHeldBytes / 1048576 << " MB in memory and "
        << config.maxSpooledBytes / 1048576 << " MB on disk, ceiling " << listener.connectionCeiling()
        << " connections); goal each answered within the read timeout of its last byte, the go-ahead within"
        << " the read timeout, small requests within 1000 ms\n";
    std::vector<double> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(timedUpload(port, 0, false));
    out << "idle service: upload answered " << QString::number(median(idle), 'f', 1)
        << " ms after its last byte (median)\n";
    out.flush();
    // The answered samples' median and worst, and how many were not answered.
    const auto shown = [](const Samples& samples) {
        Samples answered;
        std::copy_if(samples.ms.begin(), samples.ms.end(), std::back_inserter(answered.ms),
                     [](double one) { return one >= 0; });
        QString text = answered.ms.empty() ? QStringLiteral("none answered")
                                           : QStringLiteral("median %1, worst %2 ms")
                                                 .arg(answered.median(), 0, 'f', 0)
                                                 .arg(answered.worst(), 0, 'f', 0);
        if (samples.failed() > 0 && !answered.ms.empty())
            text += QStringLiteral(", %1 of %2 unanswered").arg(samples.failed()).arg(samples.ms.size());
        return text;
    };
    bool met = true;
    for (const RoomRow& row : rows) {
        resetMemoryPeak();
        HeldBytesPeak held(listener);
        HeldBytesPeak kept(listener, &qtwebapp::HttpListener::spooledBytes);
        RoomHolders holders(port, row.count, row.pace);
        // Every client is taken in and has its head read.
        for (int i = 0; i < 300 && holders.announced() < row.count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int openAtStart = holders.openCount();
        Samples paced;
        Samples fast;
        Samples waiting;
        Samples goAheads;
        Samples smalls;
        for (int i = 0; i < samples; ++i) {
            paced.ms.push_back(timedUpload(port, 200 * 1024, false));
            fast.ms.push_back(timedUpload(port, 0, false));
            waiting.ms.push_back(timedUpload(port, 0, true, &goAheads));
            smalls.ms.push_back(normalRequest(port, "/small"));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const qint64 most = held.stop();
        const qint64 mostKept = kept.stop();
        const double peak = statusMegabytes("VmHWM:");
        const bool within = paced.within(config.readTimeout) && fast.within(config.readTimeout)
                            && waiting.within(config.readTimeout) && goAheads.within(config.readTimeout)
                            && smalls.within(1000) && most <= config.maxHeldBytes
                            && mostKept <= config.maxSpooledBytes;
        met = met && within;
        out << "with " << QLocale(QLocale::English).toString(row.count) << ' ' << row.name << " (" << openAtStart
            << " open, " << holders.ended() << " ended by the service and opened again):\n";
        out << "  after the last byte: at 200 KB/s " << shown(paced) << "; as fast as taken " << shown(fast)
            << "; waiting for 100 Continue " << shown(waiting) << " (go-ahead " << shown(goAheads)
            << ")\n  small request worst " << QString::number(smalls.worst(), 'f', 1) << " ms; peak resident "
            << QString::number(peak, 'f', 0) << " MB; held at most " << QString::number(most / 1048576.0, 'f', 1)
            << " MB in memory and " << QString::number(mostKept / 1048576.0, 'f', 1)
            << " MB on disk: " << (within ? "met" : "NOT met") << "\n";
        out << "  (at 200 KB/s " << paced.shown() << " ms; as fast as taken " << fast.shown()
            << " ms; waiting for 100 Continue " << waiting.shown() << " ms, go-ahead " << goAheads.shown()
            << " ms; small requests " << smalls.shown() << " ms)\n";
        out.flush();
    }
    listener.close();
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

// The child's side of the descriptor rows: the service of the program directory with
// the soft descriptor limit lowered to limit, until its input ends; with a data
// directory, on the database there.
int serveWithLimit(int argc, char** argv)
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t(std::strtoul(argv[2], nullptr, 10)));
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return 3;
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    if (argc > 4) {
        Business::m_dataPath = QString::fromLocal8Bit(argv[4]);
        QString database = Business::m_dataPath + QStringLiteral("db/adb.db");
        QString none;
        if (!Business::setDatabase(database, none, none).isEmpty())
            return 2;
    }
    Portico portico(QString::fromLocal8Bit(argv[3]), QString(), QString());
    QString url;
    if (!portico.start(url, QStringLiteral("127.0.0.1"), 0).isEmpty())
        return 2;
    std::thread input([]() {
        char c;
        while (::read(0, &c, 1) > 0) { }
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
    });
    std::printf("port %d limit %lu\n", int(portico.port()), (unsigned long)files.rlim_cur);
    std::fflush(stdout);
    const int code = app.exec();
    input.join();
    portico.close();
    return code;
}

// The child's side of holding idle connections: count connections to the port that
// send nothing, each one the service closes opened again, until its input ends.
int holdIdle(char** argv)
{
    const quint16 port = quint16(std::atoi(argv[2]));
    const int count = std::atoi(argv[3]);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    std::atomic<bool> stop{false};
    std::thread input([&stop]() {
        char c;
        while (::read(0, &c, 1) > 0) { }
        stop = true;
    });
    std::vector<int> fds(size_t(count), -1);
    bool reported = false;
    while (!stop) {
        int open = 0;
        for (int& fd : fds) {
            if (fd >= 0) {
                pollfd entry{fd, POLLRDHUP, 0};
                if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLERR | POLLHUP | POLLRDHUP))) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd < 0)
                fd = connectLoopback(port);
            open += fd >= 0 ? 1 : 0;
        }
        if (!reported) {
            std::printf("open %d\n", open);
            std::fflush(stdout);
            reported = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    input.join();
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    return 0;
}

// A child process of this program, started with the arguments; its first line of
// output, empty when it gave none.
QByteArray startChild(QProcess& child, const QStringList& arguments)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray line;
    for (int i = 0; i < 1200 && !line.contains('\n') && child.state() != QProcess::NotRunning; ++i) {
        child.waitForReadyRead(100);
        line += child.readAllStandardOutput();
    }
    return line.trimmed();
}

void stopChild(QProcess& child)
{
    child.closeWriteChannel();
    if (!child.waitForFinished(60000))
        child.kill();
    child.waitForFinished(10000);
}

// The service in a child process with the soft descriptor limit given (0: the
// program's own, the hard limit), more idle connections than the limit allows held
// by other processes, and 80 requests a second for a static page, each on a new
// connection, for seconds; true when the service stays alive and every request is
// answered with the page or 503.
bool descriptorsFilled(const QString& programDir, rlim_t limit, int seconds)
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (limit == 0)
        limit = files.rlim_max;
    QProcess service;
    const QByteArray started
        = startChild(service, {QStringLiteral("--serve-with-limit"), QString::number(limit), programDir});
    if (!started.startsWith("port ")) {
        out << "\nservice with the limit " << limit << " did not start: " << started << "\n";
        stopChild(service);
        return false;
    }
    const quint16 port = quint16(started.split(' ').value(1).toUInt());
    // More silent connections than the descriptor table holds, from processes of their own.
    const int idle = int(limit + limit / 12);
    const int perHolder = 10000;
    std::vector<std::unique_ptr<QProcess>> holders;
    int held = 0;
    for (int left = idle; left > 0; left -= perHolder) {
        holders.push_back(std::make_unique<QProcess>());
        const QByteArray line = startChild(*holders.back(), {QStringLiteral("--hold-idle"), QString::number(port),
                                                             QString::number(std::min(left, perHolder))});
        held += line.startsWith("open ") ? line.mid(5).toInt() : 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // 80 requests a second, each in its own thread.
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::atomic<int> other{0};
    std::atomic<int> forbidden{0};
    std::mutex worstMutex;
    double worst = 0;
    std::vector<std::thread> requests;
    QElapsedTimer timer;
    timer.start();
    const int total = 80 * seconds;
    for (int i = 0; i < total; ++i) {
        const qint64 due = qint64(i) * 1000 / 80;
        if (timer.elapsed() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(due - timer.elapsed()));
        requests.emplace_back([&, port]() {
            QElapsedTimer one;
            one.start();
            httplib::Client http("127.0.0.1", port);
            http.set_connection_timeout(60, 0);
            http.set_read_timeout(60, 0);
            const auto result = http.Get("/index.html");
            const double ms = one.nsecsElapsed() / 1e6;
            if (result && result->status == 200) {
                ++answered;
                std::lock_guard<std::mutex> lock(worstMutex);
                worst = std::max(worst, ms);
            } else if (result && result->status == 503 && result->has_header("Retry-After")) {
                ++refused;
            } else {
                ++other;
                forbidden += result && result->status == 403 ? 1 : 0;
            }
        });
    }
    for (std::thread& request : requests)
        request.join();
    const bool alive = service.state() == QProcess::Running;
    // Once the idle clients are gone, the page is served as ever.
    for (auto& holder : holders)
        stopChild(*holder);
    bool stillServes = false;
    for (int i = 0; i < 50 && alive && !stillServes; ++i) {
        stillServes = normalRequest(port) > 0;
        if (!stillServes)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stopChild(service);
    const bool exited = service.exitStatus() == QProcess::NormalExit && service.exitCode() == 0;
    const bool met = stillServes && exited && other == 0;
    out << "with the descriptor table filled (limit " << limit << ", " << held << " idle connections) and 80 requests"
        << " a second: answered " << answered << ", refused (503) " << refused << ", other " << other
        << ", service alive " << (stillServes && exited ? "yes" : "no") << "\n";
    out << "  (" << total << " static pages over " << seconds << " s, each on a new connection; idle connections"
        << " closed by the service are opened again; answered worst " << QString::number(worst, 'f', 1) << " ms, "
        << forbidden << " of them 403; running at the end " << (alive ? "yes" : "no") << ", the page served once"
        << " they left " << (stillServes ? "yes" : "no") << ", clean exit " << (exited ? "yes" : "no")
        << "): goal alive, other 0, no 403 " << (met ? "met" : "NOT met") << "\n";
    out.flush();
    return met;
}

// A getarchives page request of a session, as the browser client sends it.
QByteArray pageRequest(const Session& session, const QJsonArray& args)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"appid", "vesk"},
                                                      {"cmd", "getarchives"},
                                                      {"count", args.size()},
                                                      {"args", args},
                                                      {"token", session.token}})
                                .toJson(QJsonDocument::Compact);
    return "POST /webservices HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nCookie: "
           + session.cookie + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Downloads begun before a flood of perSecond new connections a second that send
// nothing, at the ceiling of the service in a child process with the descriptor limit
// given: files of 20 MB read at 1 MB/s and 5,000-record pages read at 200 KB/s, each
// kept alive and with "Connection: close"; true when none is reset and every one
// arrives whole.
bool downloadsBeforeFlood(const PorticoFixture& fx, const std::function<QJsonArray(int)>& pageArgs, rlim_t limit,
                          int perSecond)
{
    QProcess service;
    const QByteArray started = startChild(
        service, {QStringLiteral("--serve-with-limit"), QString::number(limit), fx.programDir(), fx.dataDir()});
    if (!started.startsWith("port ")) {
        out << "\nservice with the limit " << limit << " did not start: " << started << "\n";
        stopChild(service);
        return false;
    }
    const quint16 port = quint16(started.split(' ').value(1).toUInt());
    struct Kind
    {
        const char* name;
        bool page;
        bool close;
    };
    const Kind kinds[] = {{"files, kept alive", false, false},
                          {"files, Connection: close", false, true},
                          {"JSON pages, kept alive", true, false},
                          {"JSON pages, Connection: close", true, true}};
    const int perKind = 3;
    std::vector<int> fds;
    std::vector<std::unique_ptr<PacedReply>> replies;
    std::vector<PacedReply*> all;
    for (const Kind& kind : kinds) {
        for (int i = 0; i < perKind; ++i) {
            const QByteArray close = kind.close ? "Connection: close\r\n" : "";
            // Each page by a session of its own: a session runs one command at a time.
            Client client(port);
            if (kind.page && !client.login()) {
                out << "\nlogin failed: " << client.lastFailure << "\n";
                stopChild(service);
                return false;
            }
            QByteArray request = kind.page ? pageRequest(client.session, pageArgs(i + 1))
                                           : "GET /bench/twenty.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            request.insert(request.indexOf("\r\n") + 2, close);
            const int fd = connectLoopback(port);
            if (fd >= 0)
                ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            fds.push_back(fd);
            replies.push_back(std::make_unique<PacedReply>(fd, kind.page ? 200 * 1024 : 1024 * 1024, kind.close));
            all.push_back(replies.back().get());
        }
    }
    // Under way first, then the flood until every download is done.
    readPaced(all, 1000, []() { return false; });
    QElapsedTimer timer;
    timer.start();
    long opened = 0;
    long ended = 0;
    {
        SilentFlood flood(port, 30000, perSecond, 5000);
        readPaced(all, 180000);
        opened = flood.opened();
        ended = flood.ended();
    }
    const double seconds = timer.elapsed() / 1000.0;
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    const bool alive = service.state() == QProcess::Running;
    stopChild(service);
    int complete = 0;
    int reset = 0;
    QStringList lines;
    for (size_t k = 0; k < std::size(kinds); ++k) {
        int kindComplete = 0;
        int kindReset = 0;
        QStringList received;
        for (int i = 0; i < perKind; ++i) {
            const PacedReply& reply = *replies[k * perKind + size_t(i)];
            // A page is a page of records, not a refusal in the envelope.
            kindComplete += reply.whole() && (!kinds[k].page || reply.length() > 1024 * 1024) ? 1 : 0;
            kindReset += reply.reset() ? 1 : 0;
            received.append(QStringLiteral("%1 of %2").arg(reply.body()).arg(reply.length()));
        }
        complete += kindComplete;
        reset += kindReset;
        lines.append(QStringLiteral("  %1: complete %2 of %3, reset %4 (bytes %5)")
                         .arg(QLatin1String(kinds[k].name))
                         .arg(kindComplete)
                         .arg(perKind)
                         .arg(kindReset)
                         .arg(received.join(QStringLiteral(", "))));
    }
    const int total = int(all.size());
    const bool met = alive && reset == 0 && complete == total;
    out << "\ndownloads begun before a connection flood at the ceiling (limit " << limit << ", "
        << QLocale(QLocale::English).toString(perSecond) << " connections a second): complete " << complete << " of "
        << total << ", reset " << reset << "\n";
    for (const QString& line : qAsConst(lines))
        out << line << "\n";
    out << "  (files of 20 MB read at 1 MB/s, 5,000-record pages at 200 KB/s; the flood " << opened
        << " connections that send nothing over " << QString::number(seconds, 'f', 1) << " s, " << ended
        << " of them ended by the service, each closed here after 5 s; service alive " << (alive ? "yes" : "no")
        << "): goal reset 0, every one complete " << (met ? "met" : "NOT met") << "\n";
    out.flush();
    return met;
}

// Sessions that ask for a 5,000-record page each and never read it: the growth of
// resident memory (as it stands, nothing given back by the benchmark) while they wait
// and after they close, and the worst normal request meanwhile; true when the goals
// are met.
bool sessionsThatNeverRead(quint16 port, int sessions, const std::function<QJsonArray(int)>& pageArgs)
{
    // Sessions in use: logged in, each having read a page (what a session keeps of its
    // own is no reply's cost).
    std::vector<Session> logged;
    for (int i = 0; i < sessions; ++i) {
        Client client(port);
        if (!client.login() || client.post("getarchives", pageArgs(1)).isEmpty()) {
            out << "\nsession failed: " << client.lastFailure << "\n";
            return false;
        }
        logged.push_back(client.session);
    }
    malloc_trim(0);
    const double before = statusMegabytes("VmRSS:");
    std::atomic<bool> sampling{true};
    std::atomic<double> peak{before};
    std::thread sampler([&]() {
        while (sampling) {
            peak = std::max(peak.load(), statusMegabytes("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Normal requests every 100 ms while the pages are built and held.
    std::atomic<bool> probing{true};
    std::atomic<double> worst{0};
    std::atomic<int> failedProbes{0};
    std::thread prober([&]() {
        while (probing) {
            const double ms = normalRequest(port);
            if (ms < 0)
                ++failedProbes;
            worst = std::max(worst.load(), ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<int> fds;
    for (int i = 0; i < sessions; ++i) {
        const int fd = connectLoopback(port, 16 * 1024);
        const QByteArray request = pageRequest(logged[size_t(i)], pageArgs(i % 20 + 1));
        if (fd >= 0)
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    // Until the service has given up on each (its reply's deadline), at most a minute.
    QElapsedTimer timer;
    timer.start();
    int ended = 0;
    for (int fd : fds)
        ended += fd >= 0 && endedUnread(fd, int(std::max<qint64>(0, 60000 - timer.elapsed()))) ? 1 : 0;
    const double endedAfter = timer.elapsed() / 1000.0;
    probing = false;
    prober.join();
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    sampling = false;
    sampler.join();
    const double after = statusMegabytes("VmRSS:");
    const double growth = peak - before;
    const double left = after - before;
    const bool met = growth < 100 && left < 20 && worst < 1000 && failedProbes == 0;
    out << "\nwith " << sessions << " sessions that never read their 1.8 MB replies: resident memory growth "
        << QString::number(growth, 'f', 1) << " MB, after they close " << QString::number(left, 'f', 1)
        << " MB, normal request worst " << QString::number(worst, 'f', 1) << " ms\n";
    out << "  (5,000-record getarchives pages at once, each client with a 16 KB receive buffer, each session having"
        << " read a page before; resident "
        << QString::number(before, 'f', 1) << " MB -> peak " << QString::number(peak.load(), 'f', 1) << " MB -> "
        << QString::number(after, 'f', 1) << " MB; " << ended << " ended by the service after "
        << QString::number(endedAfter, 'f', 1) << " s; a static page every 100 ms, " << failedProbes
        << " failed): goal growth under 100 MB, under 20 MB after, worst under 1000 ms " << (met ? "met" : "NOT met")
        << "\n";
    out.flush();
    return met;
}

// A client that asks for a 20 MB file and never reads: seconds until the service
// cuts it off; true within the read timeout and 10 s.
bool neverReadDownload(quint16 port)
{
    const int readTimeout = qtwebapp::HttpServerConfig().readTimeout;
    const int fd = connectLoopback(port, 16 * 1024);
    const QByteArray get = "GET /bench/twenty.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QElapsedTimer timer;
    timer.start();
    const bool sent = fd >= 0 && ::send(fd, get.constData(), size_t(get.size()), MSG_NOSIGNAL) == get.size();
    const bool ended = sent && endedUnread(fd, readTimeout + 120000);
    const double seconds = timer.elapsed() / 1000.0;
    if (fd >= 0)
        ::close(fd);
    const bool met = ended && seconds <= readTimeout / 1000.0 + 10;
    out << "\na client that never reads a 20 MB file: cut after "
        << (ended ? QString::number(seconds, 'f', 1) : QStringLiteral("more than %1").arg(seconds, 0, 'f', 0))
        << " s\n";
    out << "  (a 16 KB receive buffer, not a byte read; read timeout " << readTimeout
        << " ms): goal within the read timeout + 10 s " << (met ? "met" : "NOT met") << "\n";
    out.flush();
    return met;
}

// Clients that each ask for a 20 MB file at once and never read: the worst of normal
// requests a second apart meanwhile; true under 1 s.
bool burstOfNonReaders(quint16 port, int count, int samples)
{
    const QByteArray get = "GET /bench/twenty.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = connectLoopback(port);
        fds.push_back(fd);
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::send(fd, get.constData(), size_t(get.size()), MSG_NOSIGNAL);
    }
    const Samples busy = sampleEverySecond(samples, [port]() { return normalRequest(port); });
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    const bool met = busy.within(1000);
    out << "\nwith " << QLocale(QLocale::English).toString(count)
        << " clients that never read asking for a 20 MB file at once: normal request worst "
        << QString::number(busy.worst(), 'f', 1) << " ms\n";
    out << "  (each on its own connection with the system's receive buffer; median "
        << QString::number(busy.median(), 'f', 1) << " ms, samples " << busy.shown() << " ms): goal under 1000 ms "
        << (met ? "met" : "NOT met") << "\n";
    out.flush();
    return met;
}

} // namespace

int main(int argc, char* argv[])
{
    // The service and the idle clients of the descriptor rows run as processes of their own.
    if (argc > 3 && qstrcmp(argv[1], "--serve-with-limit") == 0)
        return serveWithLimit(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--hold-idle") == 0)
        return holdIdle(argv);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 30;
    const int clients = argc > 2 ? qMax(1, atoi(argv[2])) : 100;
    const int slowClients = argc > 3 ? qMax(1, atoi(argv[3])) : 1000;
    const long cookieless = argc > 4 ? qMax(1, atoi(argv[4])) : 200000;
    // Rows to run, by name (all when none is given).
    const QStringList only
        = argc > 5 ? QString::fromLocal8Bit(argv[5]).split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    const auto wanted = [&only](const char* row) { return only.isEmpty() || only.contains(QLatin1String(row)); };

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
    // The file of the download rows.
    if (!makeFile(fx.programDir() + QStringLiteral("web/bench/twenty.bin"), 20LL * 1024 * 1024)) {
        out << "download file not written\n";
        return 1;
    }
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

    bool allUnder = true;
    if (wanted("page")) {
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

        out << "\n5,000-record getarchives page of " << kRecords << " records (" << shown.size()
            << " columns, median of " << kPageRuns << " runs)\n";
        out << qSetFieldWidth(28) << Qt::left << "page" << qSetFieldWidth(14) << "HTTP ms"
            << "in-process ms" << qSetFieldWidth(8) << "ratio" << qSetFieldWidth(0) << "\n";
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
    }

    std::atomic<long> failed{0};
    if (wanted("concurrent")) {
        // Concurrent clients, each with its own session and connection.
        out << "\n"
            << clients << " concurrent clients for " << seconds << " s (login once, then getarchive and "
            << "getarchives pages in a loop)\n";
        out.flush();
        std::atomic<long> requests{0};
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
    }

    const int samples = 12;
    bool slowMet = true;
    if (wanted("slow")) {
        // A normal request while slow connections are open, each sample on a new connection.
        const int readTimeout = qtwebapp::HttpServerConfig().readTimeout;
        out << "\nnormal request (a static page on a new connection, " << samples << " samples a second apart) while "
            << slowClients
            << " connections stay idle, trickle their request heads (a byte every 100 ms) or their bodies"
            << " (read timeout " << readTimeout << " ms, a connection cut off is opened again); goal within 1000 ms\n";
        out.flush();
        std::vector<double> idle;
        for (int i = 0; i < 5; ++i)
            idle.push_back(normalRequest(port));
        out << "idle service: median " << QString::number(median(idle), 'f', 1) << " ms\n";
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
    }

    // Logins in two writes while one client keeps the bound on held bytes full.
    bool fillMet = true;
    if (wanted("fill")) {
        std::vector<double> idleLogins;
        for (int i = 0; i < 5; ++i)
            idleLogins.push_back(loginInTwoWrites(port));
        out << "\nidle service: login in two writes median " << QString::number(median(idleLogins), 'f', 1) << " ms\n";
        SlowConnections filling(port, 100, SlowConnections::Filling);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Samples logins = sampleEverySecond(samples, [port]() { return loginInTwoWrites(port); });
        fillMet = logins.within(800) && logins.median() < 300;
        out << "with the body bound filled by one client: login in two writes median "
            << QString::number(logins.median(), 'f', 1) << " ms, worst " << QString::number(logins.worst(), 'f', 1)
            << " ms, refused " << logins.failed() << "\n";
        out << "  (100 connections each sending 63 chunks of 16 KB and never the last, a connection cut off opened"
            << " again: " << filling.ended() << " cut off; samples " << logins.shown()
            << " ms): goal refused 0, median under 300 ms, worst under 800 ms " << (fillMet ? "met" : "NOT met")
            << "\n";
        out.flush();
    }

    const bool waitingMet = !wanted("waiting") || waitingRequestsMemory(500);
    // Clients that hold room, as many as the descriptor limit leaves room for beside the
    // client's own.
    const qint64 megabyte = 1024 * 1024;
    std::vector<RoomRow> roomRows;
    for (const RoomRow& row : {RoomRow{"silent announcers", 1000, {megabyte, 0, 0, 0}},
                               RoomRow{"silent announcers", 3000, {megabyte, 0, 0, 0}},
                               RoomRow{"announcers sending one byte", 1000, {megabyte, 1, 0, 0}},
                               RoomRow{"announcers sending one byte", 3000, {megabyte, 1, 0, 0}},
                               RoomRow{"clients pacing 1 MiB at 4.5-8 KB/s", 1000, {megabyte, 0, 4608, 8192}},
                               RoomRow{"clients bursting 128 KB, then silent", 1000, {megabyte, 128 * 1024, 0, 0}}}) {
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && rlim_t(2 * row.count + 600) <= files.rlim_cur)
            roomRows.push_back(row);
    }
    const bool uploadMet = !wanted("upload") || uploadsBesideRoomHolders(roomRows, 4);
    const bool downloadMet
        = !wanted("download") || downloadBesideReading(fx.programDir() + QStringLiteral("web/bench/large.bin"), port);

    // Clients that never read their replies, and the descriptor table filled.
    const bool sessionsMet = !wanted("sessions") || sessionsThatNeverRead(port, 100, pageArgs);
    const bool cutMet = !wanted("cut") || neverReadDownload(port);
    const bool burstMet = !wanted("burst") || burstOfNonReaders(port, 1000, samples);
    bool descriptorsMet = true;
    if (wanted("descriptors")) {
        out << "\n";
        descriptorsMet = descriptorsFilled(fx.programDir(), 1024, 10);
        descriptorsMet = descriptorsFilled(fx.programDir(), 0, 10) && descriptorsMet;
    }

    const bool floodMet = !wanted("flood") || downloadsBeforeFlood(fx, pageArgs, 1024, 2000);

    bool memoryMet = true;
    if (wanted("cookieless")) {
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
        memoryMet = growth < 30 && anonFailed == 0;
    }
    portico.close();
    return failed == 0 && allUnder && slowMet && fillMet && waitingMet && uploadMet && downloadMet && sessionsMet
                   && cutMet && burstMet && descriptorsMet && floodMet && memoryMet
               ? 0
               : 2;
}
