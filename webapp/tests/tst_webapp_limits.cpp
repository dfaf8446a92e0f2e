// The listener at the edge of its resources: descriptors run out, clients that never
// read their replies, replies larger than the bound on held bytes, a slow upload
// beside clients that only announce bodies.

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

// The child's side of descriptorsRunOut: serves the static files of root with its
// soft descriptor limit lowered to limit; when fill is "fill", it then opens
// descriptors until none is left but four, as if the rest of the program had taken
// them. Prints "port N" once it serves, and serves until its input ends.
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
    std::printf("port %d\n", int(listener.serverPort()));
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

bool sendAll(int fd, const QByteArray& data)
{
    return ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == ssize_t(data.size());
}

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
    void replyDeadlineCountsWhatIsTaken_data();
    void replyDeadlineCountsWhatIsTaken();
    void repliesStayWithinTheBound();
    void slowUploadOutlastsAnnouncedBodies();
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
    {
        QFile page(dir.filePath("index.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html>home</html>");
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {kServeArgument, "256", dir.path(), QString::fromLatin1(fill)});
    QVERIFY(child.waitForStarted(30000));
    const auto stopChild = qScopeGuard([&child]() {
        if (child.state() != QProcess::NotRunning) {
            child.closeWriteChannel();
            if (!child.waitForFinished(30000))
                child.kill();
        }
    });
    QByteArray line;
    for (int i = 0; i < 600 && !line.contains('\n') && child.state() == QProcess::Running; ++i) {
        child.waitForReadyRead(100);
        line += child.readAllStandardOutput();
    }
    QVERIFY2(line.startsWith("port "), line.constData());
    const quint16 port = quint16(line.mid(5).trimmed().toUInt());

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
    QCOMPARE(child.state(), QProcess::Running);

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
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    qInfo("%d of %d requests served with the page", answered, requests);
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
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(64 * 1024 * 1024));
    }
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

    std::atomic<bool> sampling{true};
    std::atomic<qint64> most{0};
    std::thread sampler([&]() {
        while (sampling) {
            most = qMax(most.load(), listener->heldBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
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
    sampling = false;
    sampler.join();
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(','))));
    QVERIFY2(most.load() <= config.maxHeldBytes, qPrintable(QString::number(most.load())));
}

void TestLimits::slowUploadOutlastsAnnouncedBodies()
{
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) {
        response.write(request.getPath() + ':' + QByteArray::number(request.getBody().size()));
    };
    HttpServerConfig config = loopbackConfig();
    config.maxHeldBytes = 3 * 1024 * 1024;
    config.readTimeout = 10000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Clients that announce a body of the largest size and send nothing of it, each
    // connection given up and made anew within a second, so that the bound stays full.
    std::atomic<bool> stop{false};
    std::thread announcer([&]() {
        const QByteArray head = "POST /announce HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n";
        std::vector<int> fds(4, -1);
        std::vector<QElapsedTimer> ages(fds.size());
        while (!stop) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0 && ages[i].elapsed() < 700 && untouched(fds[i]))
                    continue;
                if (fds[i] >= 0)
                    ::close(fds[i]);
                fds[i] = connectTo(port);
                ages[i].start();
                if (fds[i] >= 0)
                    sendAll(fds[i], head);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int fd : fds)
            ::close(fd);
    });
    const auto stopAnnouncing = qScopeGuard([&]() {
        stop = true;
        announcer.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(listener->heldBytes() >= 2 * 1024 * 1024, 20000);

    // An honest upload of the largest body at 200 KB/s: far above the least rate,
    // longer than the announcers stay.
    const int fd = connectTo(port);
    QVERIFY(fd >= 0);
    const int size = 1024 * 1024;
    QVERIFY(sendAll(fd, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
                            + QByteArray::number(size) + "\r\n\r\n"));
    const QByteArray body(size, 'u');
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    bool refused = false;
    while (sent < size && !refused) {
        const int due = int(qMin<qint64>(size, timer.elapsed() * 200)) - sent;
        if (due > 0) {
            const ssize_t n = ::send(fd, body.constData() + sent, size_t(due), MSG_NOSIGNAL | MSG_DONTWAIT);
            sent += n > 0 ? int(n) : 0;
        }
        refused = !untouched(fd);
        QThread::msleep(20);
    }
    bool closed = false;
    const QByteArray reply = readToClose(fd, 60000, &closed);
    ::close(fd);
    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(100).constData());
    QVERIFY(reply.endsWith("/upload:" + QByteArray::number(size)));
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
