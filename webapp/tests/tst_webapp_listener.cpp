// Listener, request and response objects, body limit, worker threads.

#include "webtestsupport.h"

#include "webapp/httpconnectionloop.h"
#include "webapp/httpfilebody.h"

#include <httplib.h>

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace qtwebapp;

namespace {

QString currentThreadName()
{
    return QString::number(quintptr(QThread::currentThreadId()));
}

// A listening IPv4 socket on 127.0.0.1 with SO_REUSEPORT (as a second program sharing
// the port would open it); -1 when it cannot be bound.
int reusePortSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the socket receives until the text ends with end (an empty end: until the
// server closes the connection), at most about 10 s.
QByteArray readUntil(QTcpSocket& socket, const QByteArray& end)
{
    QByteArray data;
    for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        if (!end.isEmpty() && data.endsWith(end))
            break;
        socket.waitForReadyRead(100);
        data += socket.readAll();
    }
    return data + socket.readAll();
}

// The listener of the slow-client tests: a few workers at most, with the read timeout.
HttpServerConfig fewWorkers(int workers, int readTimeout = HttpServerConfig().readTimeout)
{
    HttpServerConfig config = loopbackConfig();
    config.readTimeout = readTimeout;
    config.minThreads = 1;
    config.maxThreads = workers;
    return config;
}

// Answers every request with its path, a colon and its body, and keeps the paths served.
class PathRecorder : public FunctionHandler
{
public:
    PathRecorder()
    {
        onService = [this](HttpRequest& request, HttpResponse& response) {
            QMutexLocker lock(&m_mutex);
            m_served.append(request.getPath());
            response.write(request.getPath() + ':' + request.getBody());
        };
    }
    QList<QByteArray> served() const
    {
        QMutexLocker lock(&m_mutex);
        return m_served;
    }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_served;
};

// Holds the worker that serves "/busy" until released (a minute at most): the tests'
// way to keep the workers busy.
struct WorkerGate
{
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};

    void holdBusy(const HttpRequest& request)
    {
        if (request.getPath() != "/busy")
            return;
        entered = true;
        for (int i = 0; i < 6000 && !released; ++i)
            QThread::msleep(10);
        finished = true;
    }
};

// A normal request on a new connection, answered "normal" by the slow-client tests'
// handler: empty when it was, else what went wrong.
QString normalRequestFails(quint16 port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    auto reply = client.Get("/normal");
    if (!reply)
        return QString::fromStdString(httplib::to_string(reply.error()));
    if (reply->status != 200 || reply->body != "normal")
        return QStringLiteral("%1 %2").arg(reply->status).arg(QString::fromStdString(reply->body));
    return QString();
}

// Sends "POST /echo" with the headers (ending in a line break) and the body on a new
// connection and returns what the server sent before it closed the connection; an
// empty reply when the server did not close it within 10 s.
QByteArray postToClose(quint16 port, const QByteArray& headers, const QByteArray& body)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return QByteArray();
    const QByteArray request
        = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n" + body;
    bool closed = false;
    QByteArray reply;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == ssize_t(request.size()))
        reply = readToClose(fd, 10000, &closed);
    ::close(fd);
    return closed ? reply : QByteArray();
}

// Sends the bytes on a new connection and returns what the server sent before it
// closed the connection; closed tells whether it did within 20 s (false also when
// the bytes could not be sent).
QByteArray sendToClose(quint16 port, const QByteArray& sent, bool* closed)
{
    *closed = false;
    const int fd = connectTo(port);
    if (fd < 0)
        return QByteArray();
    QByteArray reply;
    if (::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL) == ssize_t(sent.size()))
        reply = readToClose(fd, 20000, closed);
    ::close(fd);
    return reply;
}

// A connection loop of its own on a free loopback port, whose worker answers every
// request "ok" at once and hands the connection back. hook, when given, runs just
// before the loop checks its deadlines.
struct OwnLoop
{
    using Clock = HttpConnectionLoop::Clock;

    explicit OwnLoop(HttpConnectionLoop::Settings settings,
                     std::function<void(OwnLoop&, Clock::time_point)> hook = nullptr)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0
            || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        if (hook)
            settings.beforeDeadlineCheck = [this, hook](Clock::time_point now) { hook(*this, now); };
        m_loop = std::make_unique<HttpConnectionLoop>(
            m_listen, settings, [this](HttpPendingRequest&& request) { serve(std::move(request)); }, nullptr);
        m_runner = std::thread([this]() { m_loop->run(); });
        port = ntohs(addr.sin_port);
    }
    // Answers the requests held so far, and from now on every request at once.
    void answerHeld()
    {
        QList<std::uint64_t> connections;
        {
            std::lock_guard<std::mutex> lock(mutex);
            holding = false;
            connections.swap(held);
        }
        for (std::uint64_t connection : connections)
            m_loop->answer(connection, okReply());
    }
    std::int64_t heldBytes() const { return m_loop->heldBytes(); }
    ~OwnLoop()
    {
        if (m_loop) {
            m_loop->stop();
            m_runner.join();
        }
        if (m_listen >= 0)
            ::close(m_listen);
    }
    quint16 port = 0;
    std::mutex mutex; // guards the members below
    QList<QByteArray> requests;
    Clock::time_point handedBack;
    // Requests are kept unanswered (as by busy workers) until answerHeld().
    bool holding = false;
    QList<std::uint64_t> held;

private:
    static HttpReply okReply()
    {
        HttpReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        return reply;
    }
    void serve(HttpPendingRequest&& request)
    {
        {
            // Counted before the client can see the reply.
            std::lock_guard<std::mutex> lock(mutex);
            requests.append(QByteArray::fromStdString(request.head) + request.body);
            handedBack = Clock::now();
            if (holding) {
                held.append(request.connection);
                return;
            }
        }
        m_loop->answer(request.connection, okReply());
    }

    int m_listen = -1;
    std::unique_ptr<HttpConnectionLoop> m_loop;
    std::thread m_runner;
};

} // namespace

class TestListener : public QObject
{
    Q_OBJECT

private slots:
    void servesOnFreeLoopbackPort();
    void givenDescriptorFailureTold_data();
    void givenDescriptorFailureTold();
    void requestAndResponseObjects();
    void multipartBodyGivesParameters();
    void unansweredAndDefaultReplies();
    void handlerExceptionGives500();
    void portCannotBeShared();
    void addressWithPercentSignInError();
    void bodyLimit_data();
    void bodyLimit();
    void idleConnectionIsDropped();
    void firstRequestGetsReadTimeout();
    void tricklingHeadIsCutOff();
    void slowClientsHoldNoWorker();
    void tricklingBodiesHoldNoWorker();
    void bodyInPieces_data();
    void bodyInPieces();
    void bodyFraming_data();
    void bodyFraming();
    void requestAtIdleDeadlineIsRead();
    void heldBodiesAreBounded();
    void keepAliveTimeIsAnnounced_data();
    void keepAliveTimeIsAnnounced();
    void missedHeadDeadlineClosesConnection();
    void contentLengthFraming_data();
    void contentLengthFraming();
    void badHeadsEndTheConnection_data();
    void badHeadsEndTheConnection();
    void bodiesOfOtherMethodsAreDropped_data();
    void bodiesOfOtherMethodsAreDropped();
    void doubtfulFramingEndsTheConnection_data();
    void doubtfulFramingEndsTheConnection();
    void pipelinedRequestsOnOneConnection();
    void protocolCorners_data();
    void protocolCorners();
    void clientsThatNeverReadHoldNoWorker();
    void downloadHoldsWorkerOnlyWhileBuilt();
    void waitingRequestsStayWithinTheBound();
    void fullBoundFailsNoLogin();
    void fileBodyReportsOutcome();
    void truncatedFileDropsConnection();
    void rangesOfBodiesAndFiles();
    void workersAreBoundedAndQueued();
    void connectionBurstIsServed();
    void workerExitCallsHandleThreadQuit();
    void closeLetsRunningRequestFinish();
};

void TestListener::servesOnFreeLoopbackPort()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) {
        response.write(request.getMethod() + ' ' + request.getPath());
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    QVERIFY(listener->isListening());
    QVERIFY(listener->serverPort() != 0);

    httplib::Client client("127.0.0.1", listener->serverPort());
    auto reply = client.Get("/hello?x=1");
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(QByteArray::fromStdString(reply->body), QByteArray("GET /hello"));

    // Every path reaches the handler, the longest the library accepts included.
    const std::string longPath = "/" + std::string(8000, 'p');
    reply = client.Get(longPath.c_str());
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->body, "GET " + longPath);
    reply = client.Options("/any");
    QVERIFY(reply);
    QCOMPARE(reply->body, std::string("OPTIONS /any"));
    reply = client.Delete("/any");
    QVERIFY(reply);
    QCOMPARE(reply->body, std::string("DELETE /any"));
}

void TestListener::requestAndResponseObjects()
{
    struct Seen
    {
        QByteArray method, path, rawPath, header, body, cookieOne, cookieTwo;
        QList<QByteArray> a;
        QByteArray b, c, d;
        QString peer;
    } seen;
    FunctionHandler handler;
    handler.onService = [&seen](HttpRequest& request, HttpResponse& response) {
        seen.method = request.getMethod();
        seen.path = request.getPath();
        seen.rawPath = request.getRawPath();
        seen.header = request.getHeader("X-Test");
        seen.body = request.getBody();
        seen.cookieOne = request.getCookie("one");
        seen.cookieTwo = request.getCookie("two");
        seen.a = request.getParameters("a");
        seen.b = request.getParameter("b");
        seen.c = request.getParameter("c");
        seen.d = request.getParameter("d");
        seen.peer = request.getPeerAddress().toString();

        response.setStatus(201, "Created");
        response.setHeader("X-Reply", "first");
        response.setHeader("x-reply", "yes");
        response.setHeader("X-Bad", "a\r\nInjected: 1");
        HttpCookie cookie("k", "v");
        cookie.setPath("/");
        response.setCookie(cookie);
        response.write("part1");
        response.write("part2", true);
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);

    httplib::Client client("127.0.0.1", listener->serverPort());
    httplib::Headers headers = {{"X-Test", "v1"}, {"Cookie", "one=1; two=\"2\""}};
    auto reply = client.Post("/%E4%B8%AD%E6%96%87/path?a=1&a=2&b=%E4%B8%AD", headers, "c=3+4&d=%41",
                             "application/x-www-form-urlencoded");
    QVERIFY(reply);
    QCOMPARE(reply->status, 201);
    QCOMPARE(reply->get_header_value("X-Reply"), std::string("yes"));
    QCOMPARE(reply->get_header_value_count("X-Reply"), size_t(1));
    QVERIFY(!reply->has_header("X-Bad"));
    QVERIFY(!reply->has_header("Injected"));
    QCOMPARE(reply->get_header_value("Set-Cookie"), std::string("k=v; Path=/"));
    QCOMPARE(reply->body, std::string("part1part2"));

    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(QString::fromUtf8(seen.path), QString::fromUtf8("/中文/path"));
    QCOMPARE(seen.rawPath, QByteArray("/%E4%B8%AD%E6%96%87/path?a=1&a=2&b=%E4%B8%AD"));
    QCOMPARE(seen.header, QByteArray("v1"));
    QCOMPARE(seen.body, QByteArray("c=3+4&d=%41"));
    QCOMPARE(seen.cookieOne, QByteArray("1"));
    QCOMPARE(seen.cookieTwo, QByteArray("2"));
    QCOMPARE(seen.a, QList<QByteArray>({"1", "2"}));
    QCOMPARE(QString::fromUtf8(seen.b), QString::fromUtf8("中"));
    QCOMPARE(seen.c, QByteArray("3 4"));
    QCOMPARE(seen.d, QByteArray("A"));
    QCOMPARE(seen.peer, QStringLiteral("127.0.0.1"));
}

void TestListener::multipartBodyGivesParameters()
{
    QByteArray name, note;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        name = request.getParameter("name");
        note = request.getParameter("note");
        response.write("ok");
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    httplib::Client client("127.0.0.1", listener->serverPort());
    httplib::MultipartFormDataItems items = {{"name", "档案", "", ""}, {"note", "a\r\nb", "n.txt", "text/plain"}};
    auto reply = client.Post("/upload", items);
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(QString::fromUtf8(name), QString::fromUtf8("档案"));
    QCOMPARE(note, QByteArray("a\r\nb"));
}

void TestListener::unansweredAndDefaultReplies()
{
    FunctionHandler silent;
    auto listener = startListener(&silent);
    QVERIFY(listener);
    httplib::Client client("127.0.0.1", listener->serverPort());
    auto reply = client.Get("/getfile/unknown");
    QVERIFY(reply);
    QCOMPARE(reply->status, 404);

    HttpRequestHandler base;
    auto baseListener = startListener(&base);
    QVERIFY(baseListener);
    httplib::Client baseClient("127.0.0.1", baseListener->serverPort());
    reply = baseClient.Get("/");
    QVERIFY(reply);
    QCOMPARE(reply->status, 501);
}

void TestListener::handlerExceptionGives500()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) {
        if (request.getPath() == "/throw") {
            response.write("half written");
            throw std::runtime_error("broken");
        }
        response.write("fine");
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    httplib::Client client("127.0.0.1", listener->serverPort());
    auto reply = client.Get("/throw");
    QVERIFY(reply);
    QCOMPARE(reply->status, 500);
    QVERIFY(reply->body.find("half written") == std::string::npos);
    reply = client.Get("/next");
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->body, std::string("fine"));
}

void TestListener::portCannotBeShared()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest&, HttpResponse& response) { response.write("first"); };
    auto first = startListener(&handler);
    QVERIFY(first);
    const quint16 port = first->serverPort();

    // A second listener on the same port is refused, with a reason.
    HttpServerConfig config = loopbackConfig();
    config.port = port;
    HttpListener second(config, &handler);
    QVERIFY(!second.listen());
    QVERIFY(!second.isListening());
    QVERIFY(second.errorString().contains(QString::number(port)));

    // Nor can a program that asks to share the port (SO_REUSEPORT) join in.
    const int sharing = reusePortSocket(port);
    if (sharing >= 0)
        ::close(sharing);
    QCOMPARE(sharing, -1);

    // The first listener still serves.
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Get("/");
    QVERIFY(reply);
    QCOMPARE(reply->body, std::string("first"));

    // Once closed, the port can be bound again at once (SO_REUSEADDR), despite the
    // connection the server closed a moment ago.
    first->close();
    QVERIFY(!first->isListening());
    HttpListener again(config, &handler);
    QVERIFY2(again.listen(), qPrintable(again.errorString()));
    again.close();

    // A port held by another program with SO_REUSEPORT cannot be taken either.
    const int other = reusePortSocket(0);
    QVERIFY(other >= 0);
    sockaddr_in addr{};
    socklen_t length = sizeof(addr);
    QCOMPARE(::getsockname(other, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    config.port = ntohs(addr.sin_port);
    HttpListener intruder(config, &handler);
    const bool bound = intruder.listen();
    ::close(other);
    QVERIFY(!bound);
}

void TestListener::addressWithPercentSignInError()
{
    // A link-local address with its interface number: "%1" belongs to the address text.
    FunctionHandler handler;
    HttpServerConfig config = loopbackConfig();
    config.host = QStringLiteral("fe80::1%1");
    config.port = 8089;
    HttpListener listener(config, &handler);
    QVERIFY(!listener.listen());
    QVERIFY2(listener.errorString().contains(QStringLiteral("地址 fe80::1%1 的端口 8089 上")),
             qPrintable(listener.errorString()));
}

void TestListener::bodyLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("status");
    QTest::newRow("empty") << qint64(0) << false << 200;
    QTest::newRow("exactly 1 MiB") << qint64(1024 * 1024) << false << 200;
    QTest::newRow("1 MiB and one byte") << qint64(1024 * 1024 + 1) << false << 413;
    QTest::newRow("8 MiB") << qint64(8 * 1024 * 1024) << false << 413;
    QTest::newRow("chunked 1 MiB") << qint64(1024 * 1024) << true << 200;
    QTest::newRow("chunked 3 MiB") << qint64(3 * 1024 * 1024) << true << 413;
}

void TestListener::bodyLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, chunked);
    QFETCH(int, status);

    QAtomicInt calls;
    FunctionHandler handler;
    handler.onService = [&calls](HttpRequest& request, HttpResponse& response) {
        calls.ref();
        response.write(QByteArray::number(request.getBody().size()));
    };
    auto listener = startListener(&handler); // the default limit: 1 MiB
    QVERIFY(listener);
    QCOMPARE(listener->config().maxRequestSize, qint64(1024 * 1024));

    httplib::Client client("127.0.0.1", listener->serverPort());
    // A loaded machine may stall either side for seconds: that is no refusal.
    client.set_write_timeout(120, 0);
    client.set_read_timeout(120, 0);
    qint64 sent = 0;
    auto reply = chunked ? client.Post(
                     "/webservices",
                     [&sent, size](size_t, httplib::DataSink& sink) {
                         if (sent >= size) {
                             sink.done();
                             return true;
                         }
                         const std::string piece(size_t(qMin<qint64>(64 * 1024, size - sent)), 'b');
                         sent += qint64(piece.size());
                         return sink.write(piece.data(), piece.size());
                     },
                     "application/json")
                         : client.Post("/webservices", std::string(size_t(size), 'a'), "application/json");
    // A body past the limit is refused with 413, or the connection ends while the client
    // still sends it; either way the handler never runs.
    QVERIFY2(reply || status == 413, httplib::to_string(reply.error()).c_str());
    if (reply)
        QCOMPARE(reply->status, status);
    if (status == 200) {
        QCOMPARE(calls.loadAcquire(), 1);
        QCOMPARE(QByteArray::fromStdString(reply->body).toLongLong(), size);
    } else {
        QCOMPARE(calls.loadAcquire(), 0);
    }
}

void TestListener::idleConnectionIsDropped()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest&, HttpResponse& response) { response.write("ok"); };
    HttpServerConfig config = loopbackConfig();
    config.readTimeout = 1000;
    config.keepAliveTimeout = 300;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);

    // A connection that sends nothing loses its worker after the read timeout.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), listener->serverPort());
    QVERIFY(socket.waitForConnected(5000));
    QElapsedTimer timer;
    timer.start();
    readUntil(socket, QByteArray());
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

    // After a request, an idle keep-alive connection loses it after the keep-alive time.
    QTcpSocket kept;
    kept.connectToHost(QStringLiteral("127.0.0.1"), listener->serverPort());
    QVERIFY(kept.waitForConnected(5000));
    kept.write("GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray data = readUntil(kept, "ok");
    QVERIFY2(data.startsWith("HTTP/1.1 200"), data.constData());
    readUntil(kept, QByteArray());
    QCOMPARE(kept.state(), QAbstractSocket::UnconnectedState);
}

void TestListener::firstRequestGetsReadTimeout()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest&, HttpResponse& response) { response.write("late but served"); };
    HttpServerConfig config = loopbackConfig();
    config.readTimeout = 5000;
    config.keepAliveTimeout = 300;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);

    // The first request comes well after the keep-alive time, within the read timeout.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), listener->serverPort());
    QVERIFY(socket.waitForConnected(5000));
    QTest::qWait(1500);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    socket.write("GET /late HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QByteArray data = readUntil(socket, QByteArray());
    QVERIFY2(data.startsWith("HTTP/1.1 200"), data.constData());
    QVERIFY(data.endsWith("late but served"));
}

void TestListener::tricklingHeadIsCutOff()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest&, HttpResponse& response) { response.write("normal"); };
    HttpServerConfig config = loopbackConfig();
    config.readTimeout = 1500;
    config.minThreads = 1;
    config.maxThreads = 3;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // As many slow clients as workers, each sending a byte every 100 ms: one still in
    // its request line, the others in their headers. Each would take 20 s or more.
    const QByteArray head = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(200, 'a') + "\r\n\r\n";
    const int slowClients = 3;
    std::vector<qint64> cutAfter(slowClients, -1);
    std::vector<std::thread> slow;
    for (int c = 0; c < slowClients; ++c) {
        slow.emplace_back([&, c]() {
            const int fd = connectTo(port);
            if (fd < 0)
                return;
            QElapsedTimer timer;
            timer.start();
            int sent = c == 0 ? 0 : int(head.indexOf("X-Slow"));
            bool open = ::send(fd, head.constData(), size_t(sent), MSG_NOSIGNAL) == sent;
            while (open && sent < head.size()) {
                open = ::send(fd, head.constData() + sent, 1, MSG_NOSIGNAL) == 1;
                ++sent;
                pollfd entry{fd, POLLIN, 0};
                char reply[512];
                // The service answers (a refusal) or ends the connection: either way it gave up.
                if (open && ::poll(&entry, 1, 100) > 0 && ::recv(fd, reply, sizeof(reply), 0) >= 0)
                    open = false;
            }
            if (!open)
                cutAfter[size_t(c)] = timer.elapsed();
            ::close(fd);
        });
    }
    // A normal request meanwhile is served once the slow clients are cut off.
    QTest::qWait(300);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    auto reply = client.Get("/normal");
    for (std::thread& thread : slow)
        thread.join();
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->body, std::string("normal"));
    for (int c = 0; c < slowClients; ++c) {
        QVERIFY2(cutAfter[size_t(c)] >= 0, qPrintable(QString::number(c)));
        QVERIFY2(cutAfter[size_t(c)] < 15000, qPrintable(QString::number(cutAfter[size_t(c)])));
    }
}

void TestListener::slowClientsHoldNoWorker()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest&, HttpResponse& response) { response.write("normal"); };
    auto listener = startListener(&handler, fewWorkers(2, 30000));
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Far more silent and trickling clients than workers, none anywhere near its deadline.
    const int perKind = 24;
    std::vector<int> idle;
    std::vector<int> trickling;
    for (int i = 0; i < perKind; ++i) {
        idle.push_back(connectTo(port));
        trickling.push_back(connectTo(port));
        QVERIFY(idle.back() >= 0 && trickling.back() >= 0);
    }
    const QByteArray head = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(4000, 'a');
    std::atomic<bool> stop{false};
    std::thread sender([&]() {
        for (int sent = 0; sent < head.size() && !stop; ++sent) {
            for (int fd : trickling)
                ::send(fd, head.constData() + sent, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    QTest::qWait(300);

    // A normal request is served while every slow client is still waiting.
    const QString failure = normalRequestFails(port);
    stop = true;
    sender.join();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    for (int i = 0; i < perKind; ++i) {
        QVERIFY2(untouched(idle[size_t(i)]), qPrintable(QString::number(i)));
        QVERIFY2(untouched(trickling[size_t(i)]), qPrintable(QString::number(i)));
    }
    for (int fd : idle)
        ::close(fd);
    for (int fd : trickling)
        ::close(fd);
}

void TestListener::tricklingBodiesHoldNoWorker()
{
    QAtomicInt slowServed;
    FunctionHandler handler;
    handler.onService = [&slowServed](HttpRequest& request, HttpResponse& response) {
        if (request.getPath() == "/slow")
            slowServed.ref();
        response.write("normal");
    };
    const HttpServerConfig config = fewWorkers(2, 6000);
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Far more clients than workers send a complete head, then their bodies a byte
    // every 500 ms (a day and more for the whole body), until the end of the test.
    const int clients = 24;
    const QByteArray head = "POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n";
    QElapsedTimer sinceHeads;
    sinceHeads.start();
    std::vector<int> trickling;
    for (int i = 0; i < clients; ++i) {
        trickling.push_back(connectTo(port));
        QVERIFY(trickling.back() >= 0);
        QCOMPARE(::send(trickling.back(), head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
    }
    std::atomic<bool> stop{false};
    std::thread sender([&]() {
        while (!stop) {
            for (int fd : trickling)
                ::send(fd, "b", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 10 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    QTest::qWait(600);

    // A normal request is served at once, while every trickling client still waits.
    const QString failure = normalRequestFails(port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const qint64 answeredAfter = sinceHeads.elapsed();
    for (int i = 0; i < clients && answeredAfter < config.readTimeout; ++i)
        QVERIFY2(untouched(trickling[size_t(i)]), qPrintable(QString::number(i)));

    // Each is cut off with 408 at its deadline, however steadily its bytes come.
    QStringList wrong;
    for (int i = 0; i < clients; ++i) {
        bool closed = false;
        const QByteArray data = readToClose(trickling[size_t(i)], config.readTimeout + 60000, &closed);
        if (!closed || !data.startsWith("HTTP/1.1 408"))
            wrong.append(QStringLiteral("%1: %2").arg(i).arg(QString::fromLatin1(data.left(40))));
    }
    const qint64 cutAfter = sinceHeads.elapsed();
    stop = true;
    sender.join();
    for (int fd : trickling)
        ::close(fd);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    QVERIFY2(cutAfter >= config.readTimeout, qPrintable(QString::number(cutAfter)));
    QCOMPARE(slowServed.loadAcquire(), 0);
}

void TestListener::bodyInPieces_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("expectContinue");
    QTest::newRow("with a length") << false << false;
    QTest::newRow("chunked") << true << false;
    QTest::newRow("with a length, after 100 Continue") << false << true;
}

void TestListener::bodyInPieces()
{
    QFETCH(bool, chunked);
    QFETCH(bool, expectContinue);
    FunctionHandler handler;
    QByteArray expected;
    handler.onService = [&expected](HttpRequest& request, HttpResponse& response) {
        response.write(QByteArray::number(request.getBody().size())
                       + (request.getBody() == expected ? ":same" : ":differs"));
    };
    HttpServerConfig config = loopbackConfig();
    config.readTimeout = 3000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);

    // Five pieces of 16 KB, 800 ms apart: longer than the read timeout in all, yet each
    // piece buys four seconds at the least rate a body must keep.
    const int pieceCount = 5;
    const int pieceSize = 16 * 1024;
    QList<QByteArray> pieces;
    for (int i = 0; i < pieceCount; ++i) {
        const QByteArray data(pieceSize, char('a' + i));
        expected += data;
        pieces.append(chunked ? QByteArray::number(pieceSize, 16) + "\r\n" + data + "\r\n" : data);
    }
    if (chunked)
        pieces.last() += "0\r\n\r\n";
    const QByteArray head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                            + (chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                       : "Content-Length: " + QByteArray::number(expected.size()) + "\r\n")
                            + (expectContinue ? QByteArray("Expect: 100-continue\r\n") : QByteArray()) + "\r\n";

    const int fd = connectTo(listener->serverPort());
    QVERIFY(fd >= 0);
    QByteArray first = head;
    if (expectContinue) {
        QCOMPARE(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
        const QByteArray interim = readWhile(
            fd, [](const QByteArray& data) { return data.endsWith("\r\n\r\n"); }, 10000);
        QCOMPARE(interim, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        first.clear();
    }
    for (int i = 0; i < pieceCount; ++i) {
        const QByteArray piece = (i == 0 ? first : QByteArray()) + pieces.at(i);
        QCOMPARE(::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL), ssize_t(piece.size()));
        QThread::msleep(800);
    }
    bool closed = false;
    const QByteArray reply = readToClose(fd, 20000, &closed);
    ::close(fd);
    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(200).constData());
    QVERIFY2(reply.endsWith("\r\n\r\n" + QByteArray::number(expected.size()) + ":same"), reply.constData());
    QVERIFY(!reply.contains("100 Continue"));
}

void TestListener::bodyFraming_data()
{
    QTest::addColumn<QByteArray>("framing");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("served");
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
    QTest::newRow("chunked, extension and trailer")
        << chunked << QByteArray("3;name=value\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n") << 200
        << QByteArray("abc0123456789");
    QTest::newRow("chunked beats a length") << QByteArray("Content-Length: 99\r\n" + chunked)
                                            << QByteArray("3\r\nabc\r\n0\r\n\r\n") << 200 << QByteArray("abc");
    QTest::newRow("limit in chunks") << chunked
                                     << "1F4\r\n" + QByteArray(500, 'x') + "\r\n1f4\r\n" + QByteArray(500, 'y')
                                            + "\r\n0\r\n\r\n"
                                     << 200 << QByteArray(500, 'x') + QByteArray(500, 'y');
    QTest::newRow("no length at all") << QByteArray() << QByteArray() << 200 << QByteArray();
    QTest::newRow("coding besides chunked") << QByteArray("Transfer-Encoding: gzip, chunked\r\n")
                                            << QByteArray("3\r\nabc\r\n0\r\n\r\n") << 400 << QByteArray();
    QTest::newRow("size not hexadecimal") << chunked << QByteArray("zz\r\nabc\r\n0\r\n\r\n") << 400 << QByteArray();
    QTest::newRow("data longer than its size")
        << chunked << QByteArray("3\r\nabcdef\r\n0\r\n\r\n") << 400 << QByteArray();
    // Refused before the rest of the body is sent.
    QTest::newRow("length past the limit")
        << QByteArray("Content-Length: 100000\r\n") << QByteArray("abc") << 413 << QByteArray();
    QTest::newRow("chunk past the limit") << chunked << QByteArray("7D0\r\nabc") << 413 << QByteArray();
    QTest::newRow("chunks past the limit")
        << chunked << "1F4\r\n" + QByteArray(500, 'x') + "\r\n1F5\r\n" + QByteArray(100, 'y') << 413 << QByteArray();
}

void TestListener::bodyFraming()
{
    QFETCH(QByteArray, framing);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, served);
    QAtomicInt calls;
    FunctionHandler handler;
    handler.onService = [&calls](HttpRequest& request, HttpResponse& response) {
        calls.ref();
        response.write("[" + request.getBody() + "]");
    };
    HttpServerConfig config = loopbackConfig();
    config.maxRequestSize = 1000;
    // A refusal must come at once, not when the body is given up on.
    config.readTimeout = 60000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);

    const QByteArray reply = postToClose(listener->serverPort(), framing, body);
    QVERIFY2(reply.startsWith("HTTP/1.1 " + QByteArray::number(status)), reply.constData());
    if (status == 200)
        QVERIFY2(reply.endsWith("\r\n\r\n[" + served + "]"), reply.constData());
    QCOMPARE(calls.loadAcquire(), status == 200 ? 1 : 0);
}

void TestListener::requestAtIdleDeadlineIsRead()
{
    using Clock = HttpConnectionLoop::Clock;
    const int keepAlive = 300;
    std::atomic<int> client{-1};
    std::atomic<bool> sent{false};
    HttpConnectionLoop::Settings settings;
    settings.readTimeout = 10000;
    settings.keepAliveTimeout = keepAlive;
    // The first byte of the next request arrives just before the check of an idle time
    // that has run out, so that the loop learns of it only there.
    OwnLoop own(settings, [&](OwnLoop& loop, Clock::time_point now) {
        std::lock_guard<std::mutex> lock(loop.mutex);
        if (!sent && loop.requests.size() == 1 && now >= loop.handedBack + std::chrono::milliseconds(keepAlive))
            sent = ::send(client, "G", 1, MSG_NOSIGNAL) == 1;
    });
    QVERIFY(own.port != 0);

    client = connectTo(own.port);
    QVERIFY(client >= 0);
    const QByteArray first = "GET /one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QCOMPARE(::send(client, first.constData(), size_t(first.size()), MSG_NOSIGNAL), ssize_t(first.size()));
    QTRY_VERIFY_WITH_TIMEOUT(sent.load(), 20000);
    const QByteArray rest = "ET /two HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(client, rest.constData(), size_t(rest.size()), MSG_NOSIGNAL);
    const QByteArray replies = readWhile(
        client, [](const QByteArray& data) { return data.count("HTTP/1.1 200") >= 2; }, 20000);
    ::close(client);
    QCOMPARE(replies.count("HTTP/1.1 200"), 2);
    std::lock_guard<std::mutex> lock(own.mutex);
    QCOMPARE(own.requests.size(), 2);
    QVERIFY(own.requests.at(1).startsWith("GET /two "));
}

void TestListener::heldBodiesAreBounded()
{
    HttpConnectionLoop::Settings settings;
    settings.maxBodySize = 100 * 1024;
    settings.maxHeadSize = 4096;
    settings.maxHeld = 250 * 1024;
    OwnLoop own(settings);
    QVERIFY(own.port != 0);
    {
        std::lock_guard<std::mutex> lock(own.mutex);
        own.holding = true;
    }
    const QByteArray request = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 102400\r\n\r\n"
                               + QByteArray(100 * 1024, 'b');
    const auto answered = [](const QByteArray& data) { return data.contains("\r\n\r\n"); };
    const auto dispatched = [&own]() {
        std::lock_guard<std::mutex> lock(own.mutex);
        return own.requests.size();
    };

    // Two complete requests wait for the busy worker; the third's body would pass the
    // bound: it waits unread after its head, and nobody is refused.
    const int first = connectTo(own.port);
    const int second = connectTo(own.port);
    QVERIFY(first >= 0 && second >= 0);
    QCOMPARE(::send(first, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QCOMPARE(::send(second, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QTRY_COMPARE_WITH_TIMEOUT(dispatched(), 2, 20000);
    const qint64 twoRequests = own.heldBytes();
    QVERIFY2(twoRequests >= 2 * settings.maxBodySize, qPrintable(QString::number(twoRequests)));
    const int third = connectTo(own.port);
    QVERIFY(third >= 0);
    QCOMPARE(::send(third, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QTRY_VERIFY_WITH_TIMEOUT(own.heldBytes() > twoRequests, 20000);
    QVERIFY2(own.heldBytes() <= settings.maxHeld, qPrintable(QString::number(own.heldBytes())));
    QCOMPARE(dispatched(), 2);
    for (int fd : {first, second, third})
        QVERIFY(untouched(fd));

    // The worker answers; the room freed lets the third be read and served.
    own.answerHeld();
    for (int fd : {first, second, third}) {
        QVERIFY(readWhile(fd, answered, 20000).startsWith("HTTP/1.1 200"));
        ::close(fd);
    }
    QCOMPARE(dispatched(), 3);
}

void TestListener::keepAliveTimeIsAnnounced_data()
{
    QTest::addColumn<int>("keepAlive");
    QTest::addColumn<QByteArray>("announced");
    QTest::newRow("under a second") << 300 << QByteArray("timeout=1");
    QTest::newRow("the default") << HttpServerConfig().keepAliveTimeout << QByteArray("timeout=2");
    QTest::newRow("in part seconds") << 4500 << QByteArray("timeout=4");
}

void TestListener::keepAliveTimeIsAnnounced()
{
    QFETCH(int, keepAlive);
    QFETCH(QByteArray, announced);
    FunctionHandler handler;
    handler.onService = [](HttpRequest&, HttpResponse& response) { response.write("ok"); };
    HttpServerConfig config = loopbackConfig();
    config.keepAliveTimeout = keepAlive;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);

    httplib::Client client("127.0.0.1", listener->serverPort());
    client.set_keep_alive(true);
    auto reply = client.Get("/a");
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    const QByteArray header = QByteArray::fromStdString(reply->get_header_value("Keep-Alive"));
    QVERIFY2(header.split(',').first().trimmed() == announced, header.constData());
}

void TestListener::missedHeadDeadlineClosesConnection()
{
    // The one worker is busy until released; heads are still timed from the accept.
    WorkerGate gate;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        gate.holdBusy(request);
        response.write("done");
    };
    auto listener = startListener(&handler, fewWorkers(1, 1000));
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    const int busy = connectTo(port);
    QVERIFY(busy >= 0);
    const QByteArray busyHead = "GET /busy HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    QCOMPARE(::send(busy, busyHead.constData(), size_t(busyHead.size()), MSG_NOSIGNAL), ssize_t(busyHead.size()));
    QTest::qWait(100);

    // A silent client is closed without a word, one that began its head gets 408:
    // both while the worker is still busy, and both end their connection.
    const int silent = connectTo(port);
    const int partial = connectTo(port);
    QVERIFY(silent >= 0 && partial >= 0);
    const QByteArray begun = "GET /late HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(partial, begun.constData(), size_t(begun.size()), MSG_NOSIGNAL);
    bool silentClosed = false;
    bool partialClosed = false;
    const QByteArray silentData = readToClose(silent, 8000, &silentClosed);
    const QByteArray partialData = readToClose(partial, 8000, &partialClosed);
    const bool workerWasBusy = !gate.finished;
    gate.released = true;
    QVERIFY(silentClosed);
    QVERIFY(silentData.isEmpty());
    QVERIFY(partialClosed);
    QVERIFY2(partialData.startsWith("HTTP/1.1 408"), partialData.constData());
    QVERIFY(workerWasBusy);

    bool busyClosed = false;
    const QByteArray busyData = readToClose(busy, 10000, &busyClosed);
    QVERIFY2(busyData.startsWith("HTTP/1.1 200"), busyData.constData());
    QVERIFY(busyData.endsWith("done"));
    ::close(busy);
    ::close(silent);
    ::close(partial);
}

void TestListener::contentLengthFraming_data()
{
    QTest::addColumn<QByteArray>("lengths");
    QTest::addColumn<int>("status");
    QTest::newRow("one length") << QByteArray("Content-Length: 3\r\n") << 200;
    QTest::newRow("repeated alike") << QByteArray("Content-Length: 3\r\ncontent-length:  3 \r\n") << 200;
    QTest::newRow("leading zero") << QByteArray("Content-Length: 3\r\nContent-Length: 003\r\n") << 200;
    QTest::newRow("two different") << QByteArray("Content-Length: 3\r\nContent-Length: 4\r\n") << 400;
    QTest::newRow("not a number") << QByteArray("Content-Length: abc\r\n") << 400;
    QTest::newRow("negative") << QByteArray("Content-Length: -3\r\n") << 400;
    QTest::newRow("list") << QByteArray("Content-Length: 3, 3\r\n") << 400;
    QTest::newRow("empty") << QByteArray("Content-Length:\r\n") << 400;
    QTest::newRow("far too long") << QByteArray("Content-Length: 99999999999999999999999\r\n") << 400;
}

void TestListener::contentLengthFraming()
{
    QFETCH(QByteArray, lengths);
    QFETCH(int, status);
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) { response.write(request.getBody()); };
    HttpServerConfig config = loopbackConfig();
    // A refusal must come at once, not when the body is given up on.
    config.readTimeout = 60000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);

    const QByteArray reply = postToClose(listener->serverPort(), lengths, "abc");
    QVERIFY2(reply.startsWith("HTTP/1.1 " + QByteArray::number(status)), reply.constData());
    if (status == 200)
        QVERIFY(reply.endsWith("\r\n\r\nabc"));
}

void TestListener::badHeadsEndTheConnection_data()
{
    QTest::addColumn<QByteArray>("request");
    const QByteArray host = "Host: 127.0.0.1\r\n";
    QTest::newRow("bare LF after a length") << "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 2\nab";
    QTest::newRow("head ended by LF CR LF") << "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 2\n\r\nab";
    QTest::newRow("bare LF request line") << "GET /echo HTTP/1.1\n" + host + "\r\n";
    QTest::newRow("space before the request line") << " GET /echo HTTP/1.1\r\n" + host + "\r\n";
    QTest::newRow("two spaces in the request line") << "GET  /echo HTTP/1.1\r\n" + host + "\r\n";
    QTest::newRow("lower-case method") << "get /echo HTTP/1.1\r\n" + host + "\r\n";
    QTest::newRow("unknown method") << "BREW /echo HTTP/1.1\r\n" + host + "\r\n";
    QTest::newRow("other protocol version") << "GET /echo HTTP/2.0\r\n" + host + "\r\n";
    QTest::newRow("9 KB header line") << "GET /echo HTTP/1.1\r\n" + host + "X-Long: " + QByteArray(9 * 1024, 'l') + "\r\n\r\n";
    QTest::newRow("space before a colon") << "POST /echo HTTP/1.1\r\n" + host + "Content-Length : 5\r\n\r\nhello";
    QTest::newRow("tab before a colon")
        << "POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding\t: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    QTest::newRow("folded header line") << "GET /echo HTTP/1.1\r\n" + host + "X-Folded: a\r\n b\r\n\r\n";
    QTest::newRow("header without a colon") << "GET /echo HTTP/1.1\r\n" + host + "X-NoColon\r\n\r\n";
    QTest::newRow("bare CR in a value") << "GET /echo HTTP/1.1\r\n" + host + "X-Cr: a\rb\r\n\r\n";
    QTest::newRow("bare LF in a chunk line")
        << "POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n";
}

void TestListener::badHeadsEndTheConnection()
{
    QFETCH(QByteArray, request);
    PathRecorder handler;
    auto listener = startListener(&handler);
    QVERIFY(listener);

    // A well-formed request follows each bad one: it must never be answered.
    const QByteArray sent = request + "GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    bool closed = false;
    const QByteArray reply = sendToClose(listener->serverPort(), sent, &closed);
    QVERIFY2(reply.startsWith("HTTP/1.1 400 "), reply.constData());
    QCOMPARE(reply.count("HTTP/1.1 "), 1);
    QVERIFY(closed);
    QVERIFY2(handler.served().isEmpty(), handler.served().join(' ').constData());
}

void TestListener::bodiesOfOtherMethodsAreDropped_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QByteArray>("firstReply"); // the body of the first reply
    QTest::newRow("GET") << QByteArray("GET") << false << QByteArray("/first:");
    QTest::newRow("GET, chunked") << QByteArray("GET") << true << QByteArray("/first:");
    QTest::newRow("HEAD") << QByteArray("HEAD") << false << QByteArray();
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << false << QByteArray("/first:");
    // A method whose body the handler reads gets it, as a body.
    QTest::newRow("DELETE keeps it") << QByteArray("DELETE") << false
                                     << QByteArray("/first:GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

void TestListener::bodiesOfOtherMethodsAreDropped()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, chunked);
    QFETCH(QByteArray, firstReply);
    PathRecorder handler;
    auto listener = startListener(&handler);
    QVERIFY(listener);

    // The body looks like a request of its own; the request after it is the real next one.
    const QByteArray smuggled = "GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray framing = chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                       : "Content-Length: " + QByteArray::number(smuggled.size()) + "\r\n";
    const QByteArray body
        = chunked ? QByteArray::number(smuggled.size(), 16) + "\r\n" + smuggled + "\r\n0\r\n\r\n" : smuggled;
    const QByteArray sent = method + " /first HTTP/1.1\r\nHost: 127.0.0.1\r\n" + framing + "\r\n" + body
                            + "GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    bool closed = false;
    const QByteArray replies = sendToClose(listener->serverPort(), sent, &closed);
    QVERIFY(closed);
    QCOMPARE(replies.count("HTTP/1.1 200"), 2);
    const int second = replies.indexOf("HTTP/1.1 200", 1);
    const QByteArray first = replies.left(second);
    QVERIFY2(first.endsWith("\r\n\r\n" + firstReply), first.constData());
    QVERIFY2(replies.endsWith("\r\n\r\n/second:"), replies.constData());
    QCOMPARE(handler.served(), QList<QByteArray>({"/first", "/second"}));
}

void TestListener::doubtfulFramingEndsTheConnection_data()
{
    QTest::addColumn<QByteArray>("request");
    const QByteArray chunks = "3\r\nabc\r\n0\r\n\r\n";
    QTest::newRow("length beside chunked")
        << "POST /first HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
    QTest::newRow("chunked from HTTP/1.0")
        << "POST /first HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\nTransfer-Encoding: chunked\r\n\r\n"
               + chunks;
}

void TestListener::doubtfulFramingEndsTheConnection()
{
    QFETCH(QByteArray, request);
    PathRecorder handler;
    auto listener = startListener(&handler);
    QVERIFY(listener);

    // Something on the way may have framed the request otherwise: it is answered by
    // its chunks, and what follows is never served.
    const QByteArray sent = request + "GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    bool closed = false;
    const QByteArray reply = sendToClose(listener->serverPort(), sent, &closed);
    QVERIFY(closed);
    QCOMPARE(reply.count("HTTP/1.1 "), 1);
    QVERIFY2(reply.endsWith("\r\n\r\n/first:abc"), reply.constData());
    QCOMPARE(handler.served(), QList<QByteArray>({"/first"}));
}

void TestListener::pipelinedRequestsOnOneConnection()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) {
        response.write(request.getPath() + ':' + request.getBody());
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);

    // Three requests in one send, the second with a body: each is answered in turn.
    const int fd = connectTo(listener->serverPort());
    QVERIFY(fd >= 0);
    const QByteArray requests = "GET /one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                "POST /two HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nbody"
                                "GET /three HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    QCOMPARE(::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL), ssize_t(requests.size()));
    bool closed = false;
    const QByteArray replies = readToClose(fd, 10000, &closed);
    ::close(fd);
    QVERIFY(closed);
    QCOMPARE(replies.count("HTTP/1.1 200"), 3);
    const int one = replies.indexOf("/one:");
    const int two = replies.indexOf("/two:body");
    const int three = replies.indexOf("/three:");
    QVERIFY2(one > 0 && two > one && three > two, replies.constData());
}

void TestListener::protocolCorners_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("pauseAt"); // the client waits there for what the server says first; -1: no pause
    QTest::addColumn<QByteArrayList>("replies"); // each: status, a space, the body
    QTest::addColumn<QByteArray>("firstHeader"); // a header line the first reply carries
    QTest::addColumn<QList<QByteArray>>("served");

    // An HTTP/1.0 client knows no interim reply: it is sent none, and the body that
    // follows after a while is read all the same.
    const QByteArray expecting = "POST /up HTTP/1.0\r\nHost: h\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n";
    QTest::newRow("HTTP/1.0 expecting 100-continue")
        << expecting + "hello" << expecting.size() << QByteArrayList{"200 /up|h|hello"} << QByteArray()
        << QList<QByteArray>{"/up"};
    // A target in absolute form is served as its path, on the host it names.
    QTest::newRow("absolute target") << QByteArray("GET http://127.0.0.1:1234/one?x=1 HTTP/1.1\r\nHost: other\r\n"
                                                   "Connection: close\r\n\r\n")
                                     << -1 << QByteArrayList{"200 /one|127.0.0.1:1234|"} << QByteArray()
                                     << QList<QByteArray>{"/one"};
    QTest::newRow("absolute target without a path")
        << QByteArray("GET HTTPS://example HTTP/1.1\r\nConnection: close\r\n\r\n") << -1
        << QByteArrayList{"200 /|example|"} << QByteArray() << QList<QByteArray>{"/"};
    QTest::newRow("absolute target without a host")
        << QByteArray("GET http:///one HTTP/1.1\r\nHost: h\r\n\r\n") << -1 << QByteArrayList{"400 400 bad request"}
        << QByteArray() << QList<QByteArray>();
    QTest::newRow("absolute target with credentials")
        << QByteArray("GET http://user@h/one HTTP/1.1\r\nHost: h\r\n\r\n") << -1
        << QByteArrayList{"400 400 bad request"} << QByteArray() << QList<QByteArray>();
    // Whether the connection is kept is read once, in any case, and the reply says what is done.
    QTest::newRow("HTTP/1.0 keep-alive in lower case, pipelined")
        << QByteArray("GET /one HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /two HTTP/1.0\r\n\r\n") << -1
        << QByteArrayList{"200 /one||", "200 /two||"} << QByteArray("Connection: keep-alive")
        << QList<QByteArray>{"/one", "/two"};
    QTest::newRow("HTTP/1.0 without keep-alive")
        << QByteArray("GET /one HTTP/1.0\r\n\r\nGET /two HTTP/1.0\r\n\r\n") << -1 << QByteArrayList{"200 /one||"}
        << QByteArray("Connection: close") << QList<QByteArray>{"/one"};
    QTest::newRow("HTTP/1.1 close in capitals")
        << QByteArray("GET /one HTTP/1.1\r\nHost: h\r\nConnection: CLOSE\r\n\r\nGET /two HTTP/1.1\r\nHost: h\r\n\r\n")
        << -1 << QByteArrayList{"200 /one|h|"} << QByteArray("Connection: close") << QList<QByteArray>{"/one"};
}

void TestListener::protocolCorners()
{
    QFETCH(QByteArray, request);
    QFETCH(int, pauseAt);
    QFETCH(QByteArrayList, replies);
    QFETCH(QByteArray, firstHeader);
    QFETCH(QList<QByteArray>, served);
    QMutex mutex;
    QList<QByteArray> paths;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        QMutexLocker lock(&mutex);
        paths.append(request.getPath());
        response.write(request.getPath() + '|' + request.getHeader("Host") + '|' + request.getBody());
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);

    const int fd = connectTo(listener->serverPort());
    QVERIFY(fd >= 0);
    const int first = pauseAt < 0 ? request.size() : pauseAt;
    QCOMPARE(::send(fd, request.constData(), size_t(first), MSG_NOSIGNAL), ssize_t(first));
    QByteArray early;
    if (pauseAt >= 0) {
        // Whatever the server would say before the rest is here by then.
        early = readWhile(fd, [](const QByteArray& data) { return !data.isEmpty(); }, 500);
        const QByteArray rest = request.mid(first);
        QCOMPARE(::send(fd, rest.constData(), size_t(rest.size()), MSG_NOSIGNAL), ssize_t(rest.size()));
    }
    bool closed = false;
    const QByteArray data = early + readToClose(fd, 20000, &closed);
    ::close(fd);
    QVERIFY(closed);
    QVERIFY2(!data.contains("100 Continue"), data.constData());
    QCOMPARE(data.count("HTTP/1.1 "), replies.size());
    int at = 0;
    for (int i = 0; i < replies.size(); ++i) {
        const int next = i + 1 < replies.size() ? data.indexOf("HTTP/1.1 ", at + 1) : data.size();
        const QByteArray reply = data.mid(at, next - at);
        const QByteArray expected = replies.at(i);
        const int space = expected.indexOf(' ');
        QVERIFY2(reply.startsWith("HTTP/1.1 " + expected.left(space) + ' '), reply.constData());
        QVERIFY2(reply.endsWith("\r\n\r\n" + expected.mid(space + 1)), reply.constData());
        if (i == 0 && !firstHeader.isEmpty())
            QVERIFY2(reply.contains("\r\n" + firstHeader + "\r\n"), reply.constData());
        at = next;
    }
    QMutexLocker lock(&mutex);
    QCOMPARE(paths, served);
}

void TestListener::clientsThatNeverReadHoldNoWorker()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) {
        response.write(request.getPath() == "/big" ? QByteArray(256 * 1024, 'x') : QByteArray("normal"));
    };
    HttpServerConfig config = fewWorkers(2, 4000);
    // What the system buffers for a client counts little at this rate.
    config.minTransferRate = 1024 * 1024;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Far more clients than workers ask for many large replies at once and never
    // read a byte of them, with the least receive buffer the system gives.
    const int clients = 24;
    QByteArray requests;
    for (int i = 0; i < 32; ++i)
        requests += "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> silent;
    for (int i = 0; i < clients; ++i) {
        const int fd = connectTo(port, 4096);
        QVERIFY(fd >= 0);
        QCOMPARE(::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL), ssize_t(requests.size()));
        silent.push_back(fd);
    }
    QElapsedTimer sinceRequests;
    sinceRequests.start();

    // A normal request is answered at once: the replies wait in the loop, not in a worker.
    const QString failure = normalRequestFails(port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(listener->workerCount() <= config.maxThreads);

    // Each is cut off at its deadline: never before the read timeout has passed.
    QStringList wrong;
    for (int i = 0; i < clients; ++i) {
        if (!endedUnread(silent[size_t(i)], config.readTimeout + 60000))
            wrong.append(QString::number(i));
    }
    const qint64 cutAfter = sinceRequests.elapsed();
    for (int fd : silent)
        ::close(fd);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(','))));
    QVERIFY2(cutAfter >= config.readTimeout, qPrintable(QString::number(cutAfter)));
}

void TestListener::downloadHoldsWorkerOnlyWhileBuilt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("large.bin");
    const qint64 size = 50 * 1024 * 1024;
    QCryptographicHash written(QCryptographicHash::Sha1);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QRandomGenerator random(41);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 done = 0; done < size; done += block.size()) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            written.addData(block);
            QCOMPARE(file.write(block), qint64(block.size()));
        }
    }
    QMutex mutex;
    QList<bool> outcomes;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        if (request.getPath() != "/file") {
            response.write("normal");
            return;
        }
        response.sendFile(path, [&](bool completed) {
            QMutexLocker lock(&mutex);
            outcomes.append(completed);
        });
    };
    auto listener = startListener(&handler, fewWorkers(1));
    QVERIFY(listener);

    // The download begins; its client stops reading after the first megabyte.
    const int fd = connectTo(listener->serverPort());
    QVERIFY(fd >= 0);
    const QByteArray get = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    QCOMPARE(::send(fd, get.constData(), size_t(get.size()), MSG_NOSIGNAL), ssize_t(get.size()));
    QByteArray received = readWhile(
        fd,
        [](const QByteArray& data) {
            const int end = data.indexOf("\r\n\r\n");
            return end > 0 && data.size() - end - 4 >= 1024 * 1024;
        },
        20000);
    const int headEnd = received.indexOf("\r\n\r\n");
    QVERIFY2(headEnd > 0, received.left(200).constData());
    const QByteArray head = received.left(headEnd + 4);
    QVERIFY2(head.startsWith("HTTP/1.1 200"), head.constData());
    QVERIFY2(head.contains("Content-Length: " + QByteArray::number(size) + "\r\n"), head.constData());

    // The one worker is free for another request while the file goes out.
    const QString failure = normalRequestFails(listener->serverPort());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The rest at full speed: byte for byte the file.
    QCryptographicHash read(QCryptographicHash::Sha1);
    read.addData(received.mid(headEnd + 4));
    qint64 bodyBytes = received.size() - headEnd - 4;
    QElapsedTimer timer;
    timer.start();
    std::vector<char> buffer(1024 * 1024);
    while (timer.elapsed() < 60000) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        read.addData(buffer.data(), int(n));
        bodyBytes += n;
    }
    ::close(fd);
    QCOMPARE(bodyBytes, size);
    QCOMPARE(read.result(), written.result());
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 10000);
    QCOMPARE(outcomes.at(0), true);
}

void TestListener::waitingRequestsStayWithinTheBound()
{
    WorkerGate gate;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        gate.holdBusy(request);
        response.write(QByteArray::number(request.getBody().size()));
    };
    HttpServerConfig config = fewWorkers(1);
    config.maxHeldBytes = 4 * 1024 * 1024;
    // Bodies are kept in memory alone, so that they fill the bound.
    config.maxSpooledBytes = 0;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // The one worker is busy; then a dozen complete requests of 1 MiB arrive.
    std::thread blocker([port]() {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120, 0);
        client.Get("/busy");
    });
    QTRY_VERIFY_WITH_TIMEOUT(gate.entered.load(), 20000);
    const int uploads = 12;
    const std::string body(size_t(config.maxRequestSize), 'u');
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < uploads; ++i) {
        clients.emplace_back([&]() {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(120, 0);
            client.set_write_timeout(120, 0);
            auto reply = client.Post("/upload", body, "application/octet-stream");
            if (reply && reply->status == 200 && reply->body == std::to_string(body.size()))
                ++answered;
        });
    }
    // They fill the bound and no more: the rest wait unread.
    QTRY_VERIFY_WITH_TIMEOUT(listener->heldBytes() >= config.maxHeldBytes - config.maxRequestSize, 20000);
    qint64 most = 0;
    for (int i = 0; i < 20; ++i) {
        most = qMax(most, listener->heldBytes());
        QThread::msleep(50);
    }
    const qint64 slack = 64 * 1024;
    gate.released = true;
    blocker.join();
    for (auto& client : clients)
        client.join();
    QVERIFY2(most <= config.maxHeldBytes + slack, qPrintable(QString::number(most)));
    // Nobody was refused: each was served once the worker was free.
    QCOMPARE(answered.load(), uploads);
}

void TestListener::fullBoundFailsNoLogin()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) {
        response.write(request.getPath() + ':' + request.getBody());
    };
    HttpServerConfig config = loopbackConfig();
    config.maxHeldBytes = 3 * 1024 * 1024;
    // Bodies are kept in memory alone, so that they fill the bound.
    config.maxSpooledBytes = 0;
    // Nobody is cut off for being late during the test.
    config.readTimeout = 120000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // One client's connections each send a chunked body of nearly 1 MiB, never its
    // last chunk; a connection cut off is opened again, so that the bound stays full.
    QByteArray fill = "POST /fill HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 250; ++i)
        fill += "1000\r\n" + QByteArray(4096, 'f') + "\r\n";
    std::atomic<bool> stop{false};
    std::atomic<int> cut{0};
    std::thread filler([&]() {
        std::vector<int> fds(5, -1);
        std::vector<int> sent(fds.size(), 0);
        while (!stop) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0 && !untouched(fds[i])) {
                    // Refused or ended: the service gave up on it.
                    char reply[64] = {};
                    if (::recv(fds[i], reply, sizeof(reply) - 1, MSG_DONTWAIT) > 0
                        && QByteArray(reply).startsWith("HTTP/1.1 408"))
                        ++cut;
                    ::close(fds[i]);
                    fds[i] = -1;
                }
                if (fds[i] < 0) {
                    fds[i] = connectTo(port);
                    sent[i] = 0;
                }
                const ssize_t n = fds[i] < 0 ? -1
                                             : ::send(fds[i], fill.constData() + sent[i], size_t(fill.size() - sent[i]),
                                                      MSG_NOSIGNAL | MSG_DONTWAIT);
                sent[i] += n > 0 ? int(n) : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int fd : fds)
            ::close(fd);
    });
    const auto stopFilling = qScopeGuard([&]() {
        stop = true;
        filler.join();
    });
    // As full as bodies may make it: a sixteenth is kept for small requests.
    QTRY_VERIFY2_WITH_TIMEOUT(listener->heldBytes() >= config.maxHeldBytes / 16 * 15 - 16 * 1024,
                              qPrintable(QString::number(listener->heldBytes())), 20000);

    // A login whose body follows its head in a second write is served all the same.
    const int login = connectTo(port);
    QVERIFY(login >= 0);
    const QByteArray body = R"({"cmd":"login"})";
    const QByteArray head = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Connection: close\r\nContent-Length: "
                            + QByteArray::number(body.size()) + "\r\n\r\n";
    QCOMPARE(::send(login, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
    QThread::msleep(100); // the client's own pause between its two writes
    QCOMPARE(::send(login, body.constData(), size_t(body.size()), MSG_NOSIGNAL), ssize_t(body.size()));
    bool closed = false;
    const QByteArray reply = readToClose(login, 30000, &closed);
    ::close(login);
    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
    QVERIFY(reply.endsWith("/login:" + body));
    // Room was made at the cost of the filling client: cut off with 408.
    QTRY_VERIFY_WITH_TIMEOUT(cut.load() >= 1, 20000);
}

void TestListener::fileBodyReportsOutcome()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("data.bin");
    // Far larger than what the system buffers between the two ends, so that a client
    // that goes away early cannot have been given the whole file.
    QByteArray content(32 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QMutex mutex;
    QList<bool> outcomes;
    QAtomicInt failedOpen;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        response.setHeader("Content-Type", "application/x-test");
        const QString target = request.getPath() == "/missing" ? dir.filePath("missing") : path;
        if (!response.sendFile(target, [&](bool completed) {
                QMutexLocker lock(&mutex);
                outcomes.append(completed);
            }))
            failedOpen.ref();
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);

    // The whole file, with its length and type.
    httplib::Client client("127.0.0.1", listener->serverPort());
    auto reply = client.Get("/file");
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->get_header_value("Content-Length"), std::to_string(content.size()));
    QCOMPARE(reply->get_header_value("Content-Type"), std::string("application/x-test"));
    QVERIFY(QByteArray::fromStdString(reply->body) == content);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 5000);
    QCOMPARE(outcomes.at(0), true);

    // A client that goes away mid-transfer: reported as not completed.
    size_t received = 0;
    auto aborted = client.Get("/file", [&](const char*, size_t length) {
        received += length;
        return received < 64 * 1024;
    });
    QVERIFY(!aborted);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 15000);
    QCOMPARE(outcomes.at(1), false);

    // A file that cannot be opened: sendFile says so and the handler answers nothing.
    reply = client.Get("/missing");
    QVERIFY(reply);
    QCOMPARE(reply->status, 404);
    QCOMPARE(failedOpen.loadAcquire(), 1);
    QCOMPARE(outcomes.size(), 2);
}

void TestListener::givenDescriptorFailureTold_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("descriptors of the process") << int(EMFILE) << true;
    QTest::newRow("descriptors of the system") << int(ENFILE) << true;
    QTest::newRow("memory") << int(ENOMEM) << true;
    QTest::newRow("no such file") << int(ENOENT) << false;
    QTest::newRow("a link") << int(ELOOP) << false;
}

// A handler whose own open failed hands the failed descriptor on: the body
// tells a want of resources (the client is asked to come back) from a file
// that is not there, as it does for a path it opens itself.
void TestListener::givenDescriptorFailureTold()
{
    QFETCH(int, error);
    QFETCH(bool, wanted);
    errno = error;
    qtwebapp::HttpFileBody body(-1);
    errno = 0;
    QVERIFY(!body.open());
    QCOMPARE(body.wantedResource(), wanted);
}

void TestListener::truncatedFileDropsConnection()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("shrinks.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(8 * 1024 * 1024));
    }
    QMutex mutex;
    QList<bool> outcomes;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest&, HttpResponse& response) {
        QVERIFY(response.sendFile(path, [&](bool completed) {
            QMutexLocker lock(&mutex);
            outcomes.append(completed);
        }));
        // The file loses its second half after its length went into the header.
        QFile::resize(path, 4 * 1024 * 1024);
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    httplib::Client client("127.0.0.1", listener->serverPort());
    size_t received = 0;
    auto reply = client.Get("/file", [&](const char*, size_t length) {
        received += length;
        return true;
    });
    QVERIFY(!reply); // the connection was dropped before the announced length
    QVERIFY(received < size_t(8 * 1024 * 1024));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 5000);
    QCOMPARE(outcomes.at(0), false);
}

void TestListener::rangesOfBodiesAndFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("data.bin");
    const QByteArray content(1000, 'f');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QMutex mutex;
    QList<bool> outcomes;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        if (request.getPath() == "/body") {
            response.write("0123456789");
        } else if (request.getPath() == "/file") {
            response.sendFile(path, [&](bool completed) {
                QMutexLocker lock(&mutex);
                outcomes.append(completed);
            });
            response.setStatus(200);
        }
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();
    const QByteArray range = "Range: bytes=0-1\r\n";

    // Replies that are not files go out whole, with their own status.
    RawReply reply = rawRequest(port, "GET", "/body", range);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("0123456789"));
    QVERIFY(!reply.headers.contains("content-range"));
    reply = rawRequest(port, "GET", "/none", range);
    QCOMPARE(reply.status, 404);
    QVERIFY(!reply.headers.contains("content-range"));
    // A range that cannot be read is ignored, not refused.
    reply = rawRequest(port, "GET", "/body", "Range: bytes=9-1\r\n");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("0123456789"));

    // A part of a file is sent with 206, and the file counts as not completely sent.
    reply = rawRequest(port, "GET", "/file", range);
    QCOMPARE(reply.status, 206);
    QCOMPARE(reply.headers.value("content-range"), QByteArray("bytes 0-1/1000"));
    QCOMPARE(reply.body, QByteArray("ff"));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 5000);
    QCOMPARE(outcomes.at(0), false);
    // Asked as a range, the whole file is completely sent.
    reply = rawRequest(port, "GET", "/file", "Range: bytes=0-\r\n");
    QCOMPARE(reply.status, 206);
    QCOMPARE(reply.body, content);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 5000);
    QCOMPARE(outcomes.at(1), true);
}

void TestListener::workersAreBoundedAndQueued()
{
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    FunctionHandler handler;
    handler.onService = [&](HttpRequest&, HttpResponse& response) {
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
        QThread::msleep(50);
        --running;
        response.write("done");
    };
    HttpServerConfig config = loopbackConfig();
    config.minThreads = 1;
    config.maxThreads = 3;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 12; ++i) {
        clients.emplace_back([&answered, port]() {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(20, 0);
            auto reply = client.Get("/work");
            if (reply && reply->status == 200 && reply->body == "done")
                ++answered;
        });
    }
    for (auto& client : clients)
        client.join();
    QCOMPARE(answered.load(), 12);
    QVERIFY(peak.load() >= 2);
    QVERIFY(peak.load() <= 3);
    QVERIFY(listener->workerCount() <= 3);
}

void TestListener::connectionBurstIsServed()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest&, HttpResponse& response) { response.write("ok"); };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // A hundred clients connect while the first ones already keep the server busy;
    // none may be turned away.
    const int clientCount = 100;
    std::atomic<int> failed{0};
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    QMutex errorMutex;
    QSet<QString> errors;
    std::vector<std::thread> clients;
    for (int i = 0; i < clientCount; ++i) {
        clients.emplace_back([&]() {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            // A loaded machine may stall a reply for seconds: that is no refusal.
            client.set_read_timeout(60, 0);
            client.set_write_timeout(60, 0);
            for (int n = 0; n < 5000 && !stop; ++n) {
                auto reply = client.Get("/burst");
                if (reply && reply->status == 200) {
                    ++answered;
                } else {
                    ++failed;
                    QMutexLocker lock(&errorMutex);
                    errors.insert(reply ? QString::number(reply->status)
                                        : QString::fromStdString(httplib::to_string(reply.error())));
                }
            }
        });
    }
    QThread::msleep(1000);
    stop = true;
    for (auto& client : clients)
        client.join();
    QVERIFY2(failed.load() == 0, qPrintable(QStringList(errors.values()).join(QLatin1Char(','))));
    QVERIFY(answered.load() >= clientCount);
}

void TestListener::workerExitCallsHandleThreadQuit()
{
    QMutex mutex;
    QSet<QString> served;
    QStringList quits;
    QStringList wrongThread;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest&, HttpResponse& response) {
        {
            QMutexLocker lock(&mutex);
            served.insert(currentThreadName());
        }
        QThread::msleep(100);
        response.write("ok");
    };
    handler.onThreadQuit = [&](const QString& name) {
        QMutexLocker lock(&mutex);
        quits.append(name);
        if (name != currentThreadName())
            wrongThread.append(name);
    };
    HttpServerConfig config = loopbackConfig();
    config.minThreads = 1;
    config.cleanupInterval = 200;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([port]() {
            httplib::Client client("127.0.0.1", port);
            client.Get("/");
        });
    }
    for (auto& client : clients)
        client.join();
    {
        QMutexLocker lock(&mutex);
        QVERIFY(served.size() >= 2);
    }

    // Idle workers above the minimum end by themselves, each telling its own name.
    QTRY_VERIFY_WITH_TIMEOUT(listener->workerCount() == 1, 5000);
    int started;
    {
        // A worker started for a connection that an earlier worker took first serves nothing.
        QMutexLocker lock(&mutex);
        QVERIFY(quits.size() >= served.size() - 1);
        started = quits.size() + 1;
    }

    // Closing ends the rest; every worker told its own name once.
    listener->close();
    QCOMPARE(listener->workerCount(), 0);
    QMutexLocker lock(&mutex);
    QCOMPARE(quits.size(), started);
    const QSet<QString> quitNames(quits.begin(), quits.end());
    QCOMPARE(quitNames.size(), quits.size());
    QVERIFY(quitNames.contains(served));
    QVERIFY2(wrongThread.isEmpty(), qPrintable(wrongThread.join(',')));
}

void TestListener::closeLetsRunningRequestFinish()
{
    std::atomic<bool> entered{false};
    FunctionHandler handler;
    handler.onService = [&](HttpRequest&, HttpResponse& response) {
        entered = true;
        QThread::msleep(300);
        response.write("finished");
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    std::string body;
    std::thread client([&body, port]() {
        httplib::Client c("127.0.0.1", port);
        auto reply = c.Get("/slow");
        if (reply)
            body = reply->body;
    });
    for (int i = 0; i < 500 && !entered; ++i)
        QThread::msleep(10);
    QVERIFY(entered);
    listener->close();
    client.join();
    QCOMPARE(body, std::string("finished"));
    QVERIFY(!listener->isListening());
    listener->close(); // a second close does nothing

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!socket.waitForConnected(1000));
}

QTEST_GUILESS_MAIN(TestListener)
#include "tst_webapp_listener.moc"
