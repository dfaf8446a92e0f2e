// The listener at the edge of its resources: descriptors run out, clients that never
// read their replies, replies larger than the bound on held bytes, large replies built
// few at once. Who gets the room of the bound is told in tst_webapp_room.

#include "webtestsupport.h"

#include "webapp/httpworkerpool.h"
#include "webapp/staticfilecontroller.h"

#include <httplib.h>

#include <QAtomicInt>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace qtwebapp;

namespace {

const char kServeArgument[] = "--serve-with-few-descriptors";

// A JSON reply of the child's, built in memory: larger than what the system buffers
// for a client, so that the loop holds part of it.
const int kJsonReplySize = 6 * 1024 * 1024;

QByteArray jsonReply()
{
    QByteArray reply = "{\"rows\":\"";
    reply += QByteArray(kJsonReplySize - reply.size() - 2, 'r');
    return reply + "\"}";
}

// The child's side of the tests at the descriptor limit: serves the static files of
// root, and "/reply.json" from memory, with its soft descriptor limit lowered to
// limit; when fill is "fill", it then opens descriptors until none is left but four,
// as if the rest of the program had taken them. Prints "port N ceiling C" once it
// serves, and serves until its input ends.
int serveWithFewDescriptors(int argc, char** argv)
{
    if (argc < 5)
        return 3;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = rlim_t(std::strtoul(argv[2], nullptr, 10));
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return 3;
    QCoreApplication app(argc, argv);
    StaticFileControllerConfig fileConfig;
    fileConfig.path = QString::fromLocal8Bit(argv[3]);
    StaticFileController controller(fileConfig);
    FunctionHandler handler;
    handler.onService = [&controller](HttpRequest& request, HttpResponse& response) {
        if (request.getPath() == "/reply.json") {
            response.setHeader("Content-Type", "application/json");
            response.write(jsonReply(), true);
            return;
        }
        controller.service(request, response);
    };
    HttpServerConfig config = loopbackConfig();
    config.readTimeout = 3000;
    config.minThreads = 1;
    config.maxThreads = 8;
    HttpListener listener(config, &handler);
    if (!listener.listen())
        return 2;
    // Serves until its input ends.
    std::thread input([]() {
        char c;
        while (::read(0, &c, 1) > 0) { }
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
    });
    std::vector<int> taken;
    if (qstrcmp(argv[4], "fill") == 0) {
        // A test build's sanitizers need a descriptor of their own (a pipe) to check a
        // type they meet for the first time: the types of serving are met before the
        // table fills.
        httplib::Client self("127.0.0.1", listener.serverPort());
        self.Get("/index.html");
        self.Get("/missing.html");
        self.stop();
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        for (int i = 0; i < 4 && !taken.empty(); ++i) {
            ::close(taken.back());
            taken.pop_back();
        }
    }
    std::printf("port %d ceiling %d\n", int(listener.serverPort()), listener.connectionCeiling());
    std::fflush(stdout);
    const int code = app.exec();
    input.join();
    listener.close();
    for (int fd : taken)
        ::close(fd);
    return code;
}

// A socket connected to the port with the least receive buffer the system gives, so
// that a client that does not read takes next to nothing; -1 when it cannot connect.
int smallWindowTo(quint16 port)
{
    return connectTo(port, 4096);
}

// The child serving with few descriptors, stopped when this goes.
class FewDescriptorsChild
{
public:
    ~FewDescriptorsChild()
    {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.closeWriteChannel();
            if (!m_child.waitForFinished(30000))
                m_child.kill();
        }
    }

    // Starts it on root; false when it does not serve.
    bool start(const QString& root, const char* limit, const char* fill)
    {
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_child.start(QCoreApplication::applicationFilePath(),
                      {kServeArgument, QString::fromLatin1(limit), root, QString::fromLatin1(fill)});
        if (!m_child.waitForStarted(30000))
            return false;
        QByteArray line;
        for (int i = 0; i < 600 && !line.contains('\n') && m_child.state() == QProcess::Running; ++i) {
            m_child.waitForReadyRead(100);
            line += m_child.readAllStandardOutput();
        }
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 4 || words.at(0) != "port" || words.at(2) != "ceiling") {
            qWarning("child said: %s", line.constData());
            return false;
        }
        port = quint16(words.at(1).toUInt());
        ceiling = words.at(3).toInt();
        return port > 0;
    }

    // Ends it; true when it ended by itself, cleanly.
    bool stop()
    {
        m_child.closeWriteChannel();
        return m_child.waitForFinished(60000) && m_child.exitStatus() == QProcess::NormalExit
               && m_child.exitCode() == 0;
    }

    bool running() const { return m_child.state() == QProcess::Running; }

    quint16 port = 0;
    int ceiling = 0;

private:
    QProcess m_child;
};

// Status of a GET on a new connection; minus the client's error when no reply came.
// retryAfter tells whether a 503 said when to come back.
int getStatus(quint16 port, const char* path, bool* retryAfter)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(60, 0);
    client.set_read_timeout(60, 0);
    auto reply = client.Get(path);
    if (!reply)
        return -int(reply.error());
    *retryAfter = reply->has_header("Retry-After");
    return reply->status;
}

} // namespace

class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void descriptorsRunOut_data();
    void descriptorsRunOut();
    void repliesBegunBeforeAFloodArriveWhole_data();
    void repliesBegunBeforeAFloodArriveWhole();
    void nulInTheTargetIsRefused_data();
    void nulInTheTargetIsRefused();
    void replyDeadlineCountsWhatIsTaken_data();
    void replyDeadlineCountsWhatIsTaken();
    void repliesStayWithinTheBound();
    void replyPastTheBoundLeavesItsKindServed();
    void largeRepliesAreBuiltFewAtOnce();
};

void TestLimits::descriptorsRunOut_data()
{
    QTest::addColumn<QByteArray>("fill");
    QTest::addColumn<int>("idle");
    // Far more silent connections than descriptors, then requests.
    QTest::newRow("idle connections past the limit") << QByteArray("none") << 600;
    // The rest of the program took all but a few: files cannot be opened, connections
    // cannot be accepted, workers are made meanwhile.
    QTest::newRow("table filled by the rest of the program") << QByteArray("fill") << 20;
}

void TestLimits::descriptorsRunOut()
{
    QFETCH(QByteArray, fill);
    QFETCH(int, idle);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("index.html"), "<html>home</html>"));
    FewDescriptorsChild child;
    QVERIFY(child.start(dir.path(), "256", fill.constData()));
    const quint16 port = child.port;

    std::vector<int> silent;
    for (int i = 0; i < idle; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0)
            silent.push_back(fd);
    }
    const auto closeSilent = qScopeGuard([&silent]() {
        for (int fd : silent)
            ::close(fd);
    });

    // The silent connections are taken in (those past the ceiling taking the places of
    // older ones) before the requests come; either way each request must be answered.
    QThread::msleep(2000);
    // Many requests at once: each is answered, with the page or asked to come back.
    const int requests = 40;
    // One element for each client thread (no bits shared between them).
    std::vector<int> statuses(requests, 0);
    std::vector<char> retry(requests, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < requests; ++i) {
        clients.emplace_back([&, i]() {
            bool later = false;
            statuses[size_t(i)] = getStatus(port, "/index.html", &later);
            retry[size_t(i)] = later ? 1 : 0;
        });
    }
    for (std::thread& client : clients)
        client.join();
    QStringList wrong;
    int answered = 0;
    for (int i = 0; i < requests; ++i) {
        const int status = statuses[size_t(i)];
        answered += status == 200 ? 1 : 0;
        if (status != 200 && !(status == 503 && retry[size_t(i)]))
            wrong.append(QString::number(status));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(','))));
    QVERIFY(child.running());

    // Once the silent clients are gone, the page is served as ever.
    for (int fd : silent)
        ::close(fd);
    silent.clear();
    bool later = false;
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = getStatus(port, "/index.html", &later);
        if (status != 200)
            QThread::msleep(100);
    }
    QCOMPARE(status, 200);
    QVERIFY(child.stop());
    qInfo("%d of %d requests served with the page", answered, requests);
}

void TestLimits::repliesBegunBeforeAFloodArriveWhole_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("close");
    QTest::newRow("kept-alive download") << QByteArray("/big.bin") << false;
    QTest::newRow("download with Connection: close") << QByteArray("/big.bin") << true;
    QTest::newRow("JSON reply read at a fair rate") << QByteArray("/reply.json") << false;
}

void TestLimits::repliesBegunBeforeAFloodArriveWhole()
{
    QFETCH(QByteArray, target);
    QFETCH(bool, close);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeFile(dir.filePath("big.bin"), 6 * 1024 * 1024));
    FewDescriptorsChild child;
    QVERIFY(child.start(dir.path(), "256", "none"));

    // A client on a modest link: little taken into its own buffers, so that most of
    // what the service has handed over waits in the service's system queue.
    const int fd = connectTo(child.port, 64 * 1024);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd]() { ::close(fd); });
    QVERIFY(sendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            + (close ? "Connection: close\r\n" : "") + "\r\n"));
    PacedReply reply(fd, 1536 * 1024, close);
    // Under way first; then more connections that send nothing than the ceiling
    // holds, each one the service ends opened again at once.
    QVERIFY(!readPaced({&reply}, 60000, [&reply]() { return reply.received() >= 512 * 1024; }));
    QVERIFY2(reply.received() >= 512 * 1024, qPrintable(QString::number(reply.received())));
    SilentFlood flood(child.port, child.ceiling + 64);
    const bool done = readPaced({&reply}, 120000);
    const long ended = flood.ended();
    QVERIFY(done);
    QVERIFY2(reply.whole(), qPrintable(QStringLiteral("status %1, %2 of %3 bytes%4")
                                           .arg(reply.status)
                                           .arg(reply.body())
                                           .arg(reply.length())
                                           .arg(reply.reset() ? QStringLiteral(", reset") : QString())));
    // The flood met the ceiling: room was made from the connections that owe nothing.
    QVERIFY2(ended > 0, qPrintable(QString::number(flood.opened())));
    QVERIFY(child.running());
}

void TestLimits::nulInTheTargetIsRefused_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::newRow("the file itself") << QByteArray("/big.bin") << 200;
    QTest::newRow("encoded before a suffix") << QByteArray("/big.bin%00.html") << 400;
    QTest::newRow("encoded at the end") << QByteArray("/big.bin%00") << 400;
    QTest::newRow("encoded as a wide character") << QByteArray("/big.bin%u0000.html") << 400;
    QTest::newRow("encoded in the query") << QByteArray("/big.bin?name=a%00b") << 400;
    QTest::newRow("raw") << QByteArray("/big.bin\0.html", 14) << 400;
}

void TestLimits::nulInTheTargetIsRefused()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("big.bin"), "contents"));
    StaticFileControllerConfig fileConfig;
    fileConfig.path = dir.path();
    StaticFileController controller(fileConfig);
    FunctionHandler handler;
    handler.onService = [&controller](HttpRequest& request, HttpResponse& response) {
        controller.service(request, response);
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    const RawReply reply = rawRequest(listener->serverPort(), "GET", target);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body == "contents", status == 200);
}

void TestLimits::replyDeadlineCountsWhatIsTaken_data()
{
    QTest::addColumn<int>("readRate"); // bytes a second the client reads; 0: never
    QTest::newRow("never reads") << 0;
    QTest::newRow("reads at four times the least rate") << 4 * 16 * 1024;
}

void TestLimits::replyDeadlineCountsWhatIsTaken()
{
    QFETCH(int, readRate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("large.bin");
    QVERIFY(makeFile(path, 64 * 1024 * 1024));
    QMutex mutex;
    QList<bool> outcomes;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest&, HttpResponse& response) {
        response.sendFile(path, [&](bool completed) {
            QMutexLocker lock(&mutex);
            outcomes.append(completed);
        });
    };
    HttpServerConfig config = loopbackConfig();
    config.readTimeout = 2000;
    config.minTransferRate = 16 * 1024;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);

    // The system takes megabytes of the reply for a client whatever it reads; only
    // what the client takes counts.
    const int fd = smallWindowTo(listener->serverPort());
    QVERIFY(fd >= 0);
    QVERIFY(sendAll(fd, "GET /large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QElapsedTimer timer;
    timer.start();
    if (readRate == 0) {
        QVERIFY(endedUnread(fd, 120000));
        const qint64 cutAfter = timer.elapsed();
        ::close(fd);
        // The read timeout and what its receive window took at the least rate: a few
        // seconds, where counting what the system buffered would make minutes.
        QVERIFY2(cutAfter >= config.readTimeout - 100, qPrintable(QString::number(cutAfter)));
        QVERIFY2(cutAfter < 30000, qPrintable(QString::number(cutAfter)));
        // The file is let go with the connection.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 20000);
        QCOMPARE(outcomes.at(0), false);
        return;
    }
    // A client that keeps its pace is served far beyond the read timeout.
    qint64 received = 0;
    bool ended = false;
    std::vector<char> buffer(64 * 1024);
    while (timer.elapsed() < 3 * config.readTimeout && !ended) {
        const qint64 due = timer.elapsed() * readRate / 1000 - received;
        pollfd entry{fd, POLLIN, 0};
        if (due <= 0 || ::poll(&entry, 1, 50) <= 0) {
            QThread::msleep(20);
            continue;
        }
        const ssize_t n = ::recv(fd, buffer.data(), size_t(qMin<qint64>(due, qint64(buffer.size()))), 0);
        ended = n <= 0;
        received += n > 0 ? n : 0;
    }
    ::close(fd);
    QVERIFY2(!ended, qPrintable(QString::number(received)));
    QVERIFY2(received >= 3 * config.readTimeout / 1000 * config.minTransferRate, qPrintable(QString::number(received)));
}

void TestLimits::repliesStayWithinTheBound()
{
    // Larger than what the system buffers for a client, so that the loop holds the rest.
    const int big = 6 * 1024 * 1024;
    QAtomicInt built;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        if (request.getPath() != "/big") {
            response.write("normal");
            return;
        }
        response.write(QByteArray(big, 'x'));
        built.ref();
    };
    HttpServerConfig config = loopbackConfig();
    config.maxHeldBytes = 8 * 1024 * 1024;
    config.readTimeout = 2000;
    config.minTransferRate = 16 * 1024;
    config.minThreads = 1;
    config.maxThreads = 3;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    HeldBytesPeak held(*listener);
    // Sessions that ask for large replies and never read a byte of them.
    const int sessions = 6;
    std::vector<int> silent;
    for (int i = 0; i < sessions; ++i) {
        const int fd = smallWindowTo(port);
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        silent.push_back(fd);
    }
    QTRY_COMPARE_WITH_TIMEOUT(built.loadAcquire(), sessions, 60000);

    // Their replies hold no more than the bound, and a normal request is served meanwhile.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    auto reply = client.Get("/normal");
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->body, std::string("normal"));
    // Each is refused or cut off in its time.
    QStringList open;
    for (int i = 0; i < sessions; ++i) {
        if (!endedUnread(silent[size_t(i)], 60000))
            open.append(QString::number(i));
        ::close(silent[size_t(i)]);
    }
    const qint64 most = held.stop();
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(','))));
    QVERIFY2(most <= config.maxHeldBytes, qPrintable(QString::number(most)));
}

void TestLimits::replyPastTheBoundLeavesItsKindServed()
{
    // Each reply of the path is larger than the whole bound: each is refused, and the
    // requests that follow the first, one by one or many at once (each holding its
    // bytes while it waits), are still built and answered, not left waiting for the
    // room set aside after that reply, which the bound never has beside them.
    const int bound = 4 * 1024 * 1024;
    QAtomicInt built;
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        if (request.getPath() != "/huge") {
            response.write("normal");
            return;
        }
        built.ref();
        response.write(QByteArray(2 * bound, 'x'));
    };
    HttpServerConfig config = loopbackConfig();
    config.maxHeldBytes = bound;
    config.readTimeout = 2000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Two one after the other, then many at once.
    int sent = 0;
    for (const int together : {1, 1, 6}) {
        std::vector<int> clients;
        for (int i = 0; i < together; ++i) {
            const int fd = connectTo(port);
            QVERIFY(fd >= 0);
            QVERIFY(sendAll(fd, "POST /huge HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello"));
            clients.push_back(fd);
        }
        QStringList unanswered;
        for (int i = 0; i < together; ++i) {
            bool closed = false;
            const QByteArray reply = readToClose(clients[size_t(i)], 60000, &closed);
            if (!reply.startsWith("HTTP/1.1 503 ") || !reply.contains("\r\nRetry-After: "))
                unanswered.append(QString::number(sent + i));
            ::close(clients[size_t(i)]);
        }
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(QLatin1Char(','))));
        sent += together;
        QCOMPARE(built.loadAcquire(), sent);
    }
    bool retryAfter = false;
    QCOMPARE(getStatus(port, "/normal", &retryAfter), 200);
    QTRY_COMPARE_WITH_TIMEOUT(listener->heldBytes(), qint64(0), 30000);
}

void TestLimits::largeRepliesAreBuiltFewAtOnce()
{
    std::atomic<int> largeRunning{0};
    std::atomic<int> largePeak{0};
    std::atomic<bool> release{false};
    std::atomic<bool> smallRan{false};
    std::atomic<int> done{0};
    {
        HttpWorkerPool pool(2, 4, 60000, {}, nullptr, 1);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(pool.submit(
                [&]() {
                    const int now = ++largeRunning;
                    int seen = largePeak.load();
                    while (now > seen && !largePeak.compare_exchange_weak(seen, now)) { }
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    --largeRunning;
                    ++done;
                },
                true));
        }
        // A small request passes the large ones waiting for their turn.
        QVERIFY(pool.submit([&]() {
            smallRan = true;
            ++done;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(smallRan.load(), 30000);
        QCOMPARE(done.load(), 1);
        release = true;
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 4, 30000);
    }
    QCOMPARE(largePeak.load(), 1);
}

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], kServeArgument) == 0)
        return serveWithFewDescriptors(argc, argv);
    QCoreApplication app(argc, argv);
    TestLimits test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webapp_limits.moc"
