// Who gets the room of the bound on held bytes: honest uploads beside clients that
// announce bodies and send nothing of them, a few bytes, a burst and then nothing, or
// their bytes paced just above the least rate, however many; a client that waits for
// "100 Continue"; bodies kept on disk past the room in memory; small requests beside a
// bound filled by bodies; and a client that waits for room is never left untold.

#include "webtestsupport.h"
#include "webapp/httpbodyspool.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qtwebapp;

namespace {

// Raises the soft descriptor limit for `clients` connections of the test's own and as
// many of the service's; the clients the limit leaves room for.
int roomForClients(int clients)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    const rlim_t needed = rlim_t(2 * clients + 512);
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
        files.rlim_cur = files.rlim_max == RLIM_INFINITY ? needed : std::min(files.rlim_max, needed);
        ::setrlimit(RLIMIT_NOFILE, &files);
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
            return 0;
    }
    return files.rlim_cur == RLIM_INFINITY ? clients
                                           : std::min(clients, int(std::min<rlim_t>(files.rlim_cur, 1 << 20)) / 2 - 256);
}

// Answers a request with its path and the size of its body, or for "/hash" with the
// SHA-1 of its body in hexadecimal.
void echoSize(HttpRequest& request, HttpResponse& response)
{
    if (request.getPath() == "/hash")
        response.write(QCryptographicHash::hash(request.getBody(), QCryptographicHash::Sha1).toHex());
    else
        response.write(request.getPath() + ':' + QByteArray::number(request.getBody().size()));
}

// A listener's settings with room in memory for three bodies of the largest size,
// 256 KB, beside the share kept for small requests, and onDisk bytes for bodies past it
// in the folder given.
HttpServerConfig smallRoom(qint64 onDisk, const QString& folder = QString())
{
    HttpServerConfig config = loopbackConfig();
    config.maxRequestSize = 256 * 1024;
    config.maxHeldBytes = 1024 * 1024;
    config.maxSpooledBytes = onDisk;
    config.spoolFolder = folder;
    return config;
}

// A listener answering with echoSize, of smallRoom settings (with the read timeout
// given), that keeps bodies past its memory in a folder of its own.
struct ScratchListener
{
    ScratchListener(qint64 onDisk, int readTimeout = HttpServerConfig().readTimeout)
        : config(smallRoom(onDisk, scratch.path()))
    {
        handler.onService = echoSize;
        config.readTimeout = readTimeout;
        if (scratch.isValid())
            listener = startListener(&handler, config);
    }

    QTemporaryDir scratch;
    FunctionHandler handler;
    HttpServerConfig config;
    std::unique_ptr<HttpListener> listener;
};

} // namespace

class TestRoom : public QObject
{
    Q_OBJECT

private slots:
    void slowUploadOutlastsAnnouncedBodies_data();
    void slowUploadOutlastsAnnouncedBodies();
    void uploadGoesBeforeSilentAnnouncers_data();
    void uploadGoesBeforeSilentAnnouncers();
    void uploadBesideClientsHoldingRoom_data();
    void uploadBesideClientsHoldingRoom();
    void bodiesKeptOnDiskArriveWhole_data();
    void bodiesKeptOnDiskArriveWhole();
    void bodyTheDiskRefusesIsAnswered();
    void spoolOutlastsDescriptorsRunningOut();
    void waitForRoomEndsWithAnAnswer();
    void smallRequestPassesBoundFilledByBodies_data();
    void smallRequestPassesBoundFilledByBodies();
};

void TestRoom::slowUploadOutlastsAnnouncedBodies_data()
{
    QTest::addColumn<int>("lifetime");
    QTest::addColumn<int>("readTimeout");
    // Given up within the second a transfer is never cut off in.
    QTest::newRow("announcers made anew within a second") << 700 << 10000;
    // Made anew at once, many times while the upload waits for its turn.
    QTest::newRow("announcers made anew ten times a second") << 100 << 10000;
    // The upload holds its room longer than the read timeout: it keeps the rate, and
    // clients that have sent nothing gain nothing by its end.
    QTest::newRow("upload longer than the read timeout") << 700 << 2000;
}

void TestRoom::slowUploadOutlastsAnnouncedBodies()
{
    QFETCH(int, lifetime);
    QFETCH(int, readTimeout);
    FunctionHandler handler;
    handler.onService = echoSize;
    HttpServerConfig config = loopbackConfig();
    // Bodies are kept in memory alone, so that they fill the bound.
    config.maxSpooledBytes = 0;
    config.maxHeldBytes = 3 * 1024 * 1024;
    config.readTimeout = readTimeout;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Clients that announce a body of the largest size and send nothing of it, each
    // connection given up and made anew after its lifetime, so that the bound stays full.
    std::atomic<bool> stop{false};
    std::thread announcer([&]() {
        const QByteArray head = "POST /announce HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n";
        std::vector<int> fds(4, -1);
        std::vector<QElapsedTimer> ages(fds.size());
        while (!stop) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0 && ages[i].elapsed() < lifetime && untouched(fds[i]))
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

void TestRoom::uploadGoesBeforeSilentAnnouncers_data()
{
    QTest::addColumn<int>("pause"); // ms between the head and the body
    QTest::addColumn<bool>("expect");
    QTest::addColumn<QByteArray>("announced"); // what the announcers send of their bodies
    QTest::newRow("body with its head") << 0 << false << QByteArray();
    // Its bytes come while it waits for room: the socket tells.
    QTest::newRow("body a moment after its head") << 300 << false << QByteArray();
    // As curl sends a large body: it asks for the go-ahead and sends anyway after a second.
    QTest::newRow("body after waiting a second for 100 Continue") << 1000 << true << QByteArray();
    // Bytes waiting are not enough: they must keep up with the least rate.
    QTest::newRow("announcers sending a few bytes") << 0 << false << QByteArray("{\"a\":");
}

void TestRoom::uploadGoesBeforeSilentAnnouncers()
{
    QFETCH(int, pause);
    QFETCH(bool, expect);
    QFETCH(QByteArray, announced);
    // A few hundred clients, each on a connection of its own: the test's own descriptors
    // and the service's, within the hard limit.
    const int announcers = roomForClients(300);
    QVERIFY2(announcers >= 100, qPrintable(QString::number(announcers)));

    FunctionHandler handler;
    handler.onService = echoSize;
    HttpServerConfig config = loopbackConfig();
    // Bodies are kept in memory alone, so that they fill the bound.
    config.maxSpooledBytes = 0;
    // Room for three bodies of the largest size beside the share kept for small requests.
    config.maxHeldBytes = 4 * 1024 * 1024;
    config.readTimeout = 10000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();
    HeldBytesPeak held(*listener);

    // Clients that announce a body of the largest size and never send more of it: a
    // hundred times the bodies the bound holds, waiting in turn before the upload comes.
    const QByteArray head = "POST /announce HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n" + announced;
    std::vector<int> silent;
    const auto closeSilent = qScopeGuard([&silent]() {
        for (int fd : silent)
            ::close(fd);
    });
    for (int i = 0; i < announcers; ++i) {
        const int fd = connectTo(port);
        QVERIFY(fd >= 0);
        silent.push_back(fd);
        QVERIFY(sendAll(fd, head));
    }
    QTRY_COMPARE_WITH_TIMEOUT(listener->connectionCount(), announcers, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(listener->heldBytes() >= 3 * 1024 * 1024, 60000);
    // Once the first of them given room has been cut off for sending nothing more, those
    // first in the queue have waited longer than a transfer is given anyway.
    const auto someCut
        = [&silent]() { return std::any_of(silent.begin(), silent.end(), [](int fd) { return !untouched(fd); }); };
    QTRY_VERIFY_WITH_TIMEOUT(someCut(), 60000);

    // An honest upload of the largest body, as fast as the service takes it.
    const int size = 1024 * 1024;
    const int fd = connectTo(port);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd]() { ::close(fd); });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(sendAll(fd, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                            + QByteArray(expect ? "Expect: 100-continue\r\n" : "")
                            + "Content-Length: " + QByteArray::number(size) + "\r\n\r\n"));
    QByteArray reply;
    if (expect) {
        // The go-ahead, if it comes within the second.
        reply = readWhile(
            fd, [](const QByteArray& data) { return data.contains("\r\n\r\n"); }, pause);
    } else if (pause > 0) {
        QThread::msleep(pause);
    }
    QVERIFY(sendAll(fd, QByteArray(size, 'u')));
    bool closed = false;
    reply += readToClose(fd, 120000, &closed);
    const qint64 answered = timer.elapsed();
    const int status = reply.indexOf("HTTP/1.1 200");
    QVERIFY2(status >= 0 && (status == 0 || reply.startsWith("HTTP/1.1 100 Continue\r\n\r\n")),
             reply.left(100).constData());
    QVERIFY(reply.endsWith("/upload:" + QByteArray::number(size)));
    // Within the read timeout of its head, where waiting behind every announcer takes
    // a hundred times the second each holds its room.
    QVERIFY2(answered < config.readTimeout, qPrintable(QString::number(answered)));
    const qint64 most = held.stop();
    QVERIFY2(most <= config.maxHeldBytes, qPrintable(QString::number(most)));
    qInfo("answered %lld ms after its head beside %d announcers, %lld bytes held at most", answered, announcers, most);
}

void TestRoom::uploadBesideClientsHoldingRoom_data()
{
    QTest::addColumn<QByteArray>("clients"); // what the clients beside send of their bodies
    QTest::addColumn<qint64>("onDisk");      // bytes of bodies the service may keep on disk
    QTest::addColumn<qint64>("rate");        // of the upload, bytes a second (0: as fast as taken)
    QTest::addColumn<bool>("goAhead");       // the upload waits for "100 Continue"
    const qint64 disk = 64 * 1024 * 1024;
    // Clients pace their bodies just above the least rate: each would hold its room for
    // a minute, and there are twenty times the bodies the memory holds.
    QTest::newRow("200 KB/s beside pacing clients") << QByteArray("pacing") << disk << qint64(200 * 1024) << false;
    QTest::newRow("200 KB/s beside pacing clients, nothing kept on disk")
        << QByteArray("pacing") << qint64(0) << qint64(200 * 1024) << false;
    // A burst, then nothing: they look like an upload under way until they are read.
    QTest::newRow("full speed beside bursting clients") << QByteArray("bursting") << disk << qint64(0) << false;
    QTest::newRow("200 KB/s beside bursting clients") << QByteArray("bursting") << disk << qint64(200 * 1024) << false;
    // More of them than places on disk: those that come again look faster, and must not
    // pass an upload that waits before them.
    QTest::newRow("200 KB/s beside bursting clients, few kept on disk")
        << QByteArray("bursting") << qint64(6 * 1024 * 1024) << qint64(200 * 1024) << false;
    // Sends nothing before it is told to go on: it must be told, and soon.
    QTest::newRow("waiting for 100 Continue beside silent announcers, nothing kept on disk")
        << QByteArray("silent") << qint64(0) << qint64(0) << true;
    QTest::newRow("waiting for 100 Continue beside pacing clients") << QByteArray("pacing") << disk << qint64(0) << true;
}

void TestRoom::uploadBesideClientsHoldingRoom()
{
    QFETCH(QByteArray, clients);
    QFETCH(qint64, onDisk);
    QFETCH(qint64, rate);
    QFETCH(bool, goAhead);
    const int count = roomForClients(60);
    QVERIFY2(count >= 60, qPrintable(QString::number(count)));
    // On disk, room for every client where there is any.
    const ScratchListener service(onDisk, 10000);
    const HttpServerConfig& config = service.config;
    HttpListener* listener = service.listener.get();
    QVERIFY(listener);
    const quint16 port = listener->serverPort();
    HeldBytesPeak held(*listener);
    HeldBytesPeak kept(*listener, &HttpListener::spooledBytes);

    RoomHolders::Pace pace;
    pace.length = config.maxRequestSize;
    if (clients == "pacing") {
        pace.rate = 4608;
        pace.topRate = 8192;
    } else if (clients == "bursting") {
        pace.burst = 64 * 1024;
    }
    {
        RoomHolders holders(port, count, pace);
        // Every client has announced its body, and the memory's room for bodies is taken.
        QTRY_COMPARE_WITH_TIMEOUT(holders.announced(), count, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(listener->heldBytes() >= 3 * config.maxRequestSize, 60000);
        QThread::msleep(1500);

        const HonestUpload upload = honestUpload(port, int(config.maxRequestSize), rate, goAhead, 3 * config.readTimeout);
        const int status = upload.reply.indexOf("HTTP/1.1 200");
        QVERIFY2(status >= 0 && (status == 0 || upload.reply.startsWith("HTTP/1.1 100 Continue\r\n\r\n")),
                 upload.reply.left(100).constData());
        QVERIFY(upload.reply.endsWith("/upload:" + QByteArray::number(config.maxRequestSize)));
        // Within the read timeout of its last byte, and told to go on within it too,
        // where waiting its turn behind the clients beside it takes minutes.
        QVERIFY2(upload.afterLastByte >= 0 && upload.afterLastByte < config.readTimeout,
                 qPrintable(QString::number(upload.afterLastByte)));
        QVERIFY2(!goAhead || (upload.toGoAhead >= 0 && upload.toGoAhead < config.readTimeout),
                 qPrintable(QString::number(upload.toGoAhead)));
        qInfo("answered %lld ms after its last byte (sent in %lld ms, go-ahead after %lld ms) beside %d clients, "
              "%d cut off",
              upload.afterLastByte, upload.sending, upload.toGoAhead, count, int(holders.ended()));
    }
    // Within the bounds, and nothing is left on disk once the clients are gone.
    const qint64 most = held.stop();
    const qint64 mostKept = kept.stop();
    QVERIFY2(most <= config.maxHeldBytes, qPrintable(QString::number(most)));
    QVERIFY2(mostKept <= onDisk, qPrintable(QString::number(mostKept)));
    QTRY_COMPARE_WITH_TIMEOUT(listener->spooledBytes(), qint64(0), 30000);
}

void TestRoom::bodiesKeptOnDiskArriveWhole_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("with a length") << false;
    // Chunks are given room as they come: a body begun in memory moves to disk.
    QTest::newRow("in chunks") << true;
}

void TestRoom::bodiesKeptOnDiskArriveWhole()
{
    QFETCH(bool, chunked);
    const ScratchListener service(16 * 1024 * 1024);
    const HttpServerConfig& config = service.config;
    HttpListener* listener = service.listener.get();
    QVERIFY(listener);
    const quint16 port = listener->serverPort();
    HeldBytesPeak held(*listener);
    HeldBytesPeak kept(*listener, &HttpListener::spooledBytes);

    // Uploads of bodies of their own, all under way at once, each sent in slices over a
    // couple of seconds: more than the memory holds.
    const int uploads = 12;
    std::vector<QByteArray> bodies;
    std::vector<int> fds;
    const auto closeAll = qScopeGuard([&fds]() {
        for (int fd : fds)
            ::close(fd);
    });
    for (int i = 0; i < uploads; ++i) {
        QByteArray body;
        const int size = int(config.maxRequestSize) - i * 7919;
        for (int j = 0; body.size() < size; ++j)
            body += QByteArray::number(i * 1000003 + j) + ',';
        body.truncate(size);
        bodies.push_back(body);
        const int fd = connectTo(port);
        QVERIFY(fd >= 0);
        fds.push_back(fd);
        QVERIFY(sendAll(fd, "POST /hash HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                + (chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                           : "Content-Length: " + QByteArray::number(size) + "\r\n")
                                + "\r\n"));
    }
    const int slices = 16;
    for (int slice = 0; slice < slices; ++slice) {
        for (int i = 0; i < uploads; ++i) {
            const int size = bodies[size_t(i)].size();
            const int from = size * slice / slices;
            const QByteArray bytes = bodies[size_t(i)].mid(from, size * (slice + 1) / slices - from);
            QByteArray data = chunked ? QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n" : bytes;
            if (chunked && slice + 1 == slices)
                data += "0\r\n\r\n";
            // The service may hold a body back a moment while it makes room.
            qint64 sent = 0;
            QElapsedTimer timer;
            timer.start();
            while (sent < data.size() && timer.elapsed() < 60000) {
                const ssize_t n = ::send(fds[size_t(i)], data.constData() + sent, size_t(data.size() - sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent += n;
                else
                    QThread::msleep(5);
            }
            QCOMPARE(sent, qint64(data.size()));
        }
        QThread::msleep(100);
    }
    for (int i = 0; i < uploads; ++i) {
        bool closed = false;
        const QByteArray reply = readToClose(fds[size_t(i)], 60000, &closed);
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(100).constData());
        QCOMPARE(reply.mid(reply.indexOf("\r\n\r\n") + 4),
                 QCryptographicHash::hash(bodies[size_t(i)], QCryptographicHash::Sha1).toHex());
    }
    const qint64 most = held.stop();
    const qint64 mostKept = kept.stop();
    QVERIFY2(most <= config.maxHeldBytes, qPrintable(QString::number(most)));
    // Bodies did go to disk, within its bound, and none is left there.
    QVERIFY(mostKept > 0);
    QVERIFY2(mostKept <= config.maxSpooledBytes, qPrintable(QString::number(mostKept)));
    QCOMPARE(listener->spooledBytes(), qint64(0));
}

void TestRoom::bodyTheDiskRefusesIsAnswered()
{
    const ScratchListener service(16 * 1024 * 1024);
    const HttpServerConfig& config = service.config;
    HttpListener* listener = service.listener.get();
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Four uploads announce their bodies: three take the room in memory, the fourth a
    // place on disk, where the process may write no more than 64 KB into a file.
    std::vector<int> fds;
    const auto closeAll = qScopeGuard([&fds]() {
        for (int fd : fds)
            ::close(fd);
    });
    for (int i = 0; i < 4; ++i) {
        const int fd = connectTo(port);
        QVERIFY(fd >= 0);
        fds.push_back(fd);
        QVERIFY(sendAll(fd, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
                                + QByteArray::number(config.maxRequestSize) + "\r\n\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(listener->connectionCount(), i + 1, 20000);
        QThread::msleep(100);
    }
    rlimit files{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &files) == 0);
    const rlimit before = files;
    files.rlim_cur = 64 * 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &files) == 0);
    const auto restore = qScopeGuard([&before]() { ::setrlimit(RLIMIT_FSIZE, &before); });
    const QByteArray body(int(config.maxRequestSize), 'u');
    QStringList statuses;
    for (int fd : fds) {
        for (qint64 sent = 0; sent < body.size() && untouched(fd);) {
            const ssize_t n = ::send(fd, body.constData() + sent, size_t(body.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        bool closed = false;
        const QByteArray reply = readToClose(fd, 30000, &closed);
        statuses.append(QString::fromLatin1(reply.left(12)));
        if (reply.startsWith("HTTP/1.1 503"))
            QVERIFY(reply.contains("\r\nRetry-After: "));
    }
    // Told to come back later, not cut off or lost; the others served, and the service lives on.
    QCOMPARE(statuses.join(QLatin1Char(',')), QStringLiteral("HTTP/1.1 200,HTTP/1.1 200,HTTP/1.1 200,HTTP/1.1 503"));
    QCOMPARE(listener->spooledBytes(), qint64(0));
    QCOMPARE(rawRequest(port, "GET", "/after").status, 200);
}

void TestRoom::spoolOutlastsDescriptorsRunningOut()
{
    // The file of places is made at the first need. Made while the process has no
    // descriptor left, it is not made then, but the next need makes it: a moment
    // without descriptors never keeps bodies off the disk for the process's life.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HttpBodySpool spool(QFile::encodeName(folder.path()).toStdString(), 1024, 4096);
    QCOMPARE(spool.freeSlots(), std::size_t(4));
    rlimit files{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
    const rlimit before = files;
    std::vector<int> fds;
    const auto restore = qScopeGuard([&]() {
        for (int fd : fds)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &before);
    });
    // A few descriptors above those open, all taken.
    int highest = 0;
    for (int fd = 0; fd < int(before.rlim_cur) && fd < 65536; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    }
    files.rlim_cur = rlim_t(highest + 8);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fds.push_back(fd);
    QCOMPARE(errno, EMFILE);
    QCOMPARE(spool.take(), -1);
    for (int fd : fds)
        ::close(fd);
    fds.clear();
    ::setrlimit(RLIMIT_NOFILE, &before);

    QCOMPARE(spool.freeSlots(), std::size_t(4));
    const int slot = spool.take();
    QVERIFY(slot >= 0);
    QVERIFY(spool.write(slot, 0, "body", 4));
    QByteArray body;
    QVERIFY(spool.read(slot, 4, body));
    QCOMPARE(body, QByteArray("body"));
    spool.release(slot);
}

void TestRoom::waitForRoomEndsWithAnAnswer()
{
    FunctionHandler handler;
    handler.onService = echoSize;
    HttpServerConfig config = smallRoom(0);
    config.readTimeout = 2000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // Steady uploads, well above the least rate, take all the room bodies may take in
    // memory for half a minute.
    RoomHolders::Pace pace;
    pace.length = config.maxRequestSize;
    pace.rate = 10 * 1024;
    RoomHolders uploads(port, 3, pace);
    QTRY_VERIFY_WITH_TIMEOUT(listener->heldBytes() >= 3 * config.maxRequestSize, 20000);

    // A client that announces its body and waits for room: it is told to come back
    // later, where it would otherwise wait untold until an upload ends.
    const int fd = connectTo(port);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd]() { ::close(fd); });
    QVERIFY(sendAll(fd, "POST /late HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                            + QByteArray::number(config.maxRequestSize) + "\r\n\r\n"));
    bool closed = false;
    const QByteArray reply = readToClose(fd, 15000, &closed);
    QVERIFY2(reply.startsWith("HTTP/1.1 503"), reply.left(100).constData());
    QVERIFY(reply.contains("\r\nRetry-After: "));
    QVERIFY(closed);
    // The uploads were not cut off for it.
    QCOMPARE(uploads.ended(), 0L);
}

void TestRoom::smallRequestPassesBoundFilledByBodies_data()
{
    QTest::addColumn<bool>("largeBefore");
    QTest::newRow("small command") << false;
    // The path's other command gave a large reply lately: the service tells the two apart.
    QTest::newRow("small command beside one with large replies") << true;
}

void TestRoom::smallRequestPassesBoundFilledByBodies()
{
    QFETCH(bool, largeBefore);
    FunctionHandler handler;
    handler.onService = [](HttpRequest& request, HttpResponse& response) {
        if (request.getBody().contains("page"))
            response.write(QByteArray(1024 * 1024, 'p'));
        else
            response.write(request.getPath() + ':' + QByteArray::number(request.getBody().size()));
    };
    handler.onKind = [](const QByteArray&, const QByteArray& body) {
        return body.contains("page") ? QByteArray("page") : QByteArray("other");
    };
    HttpServerConfig config = loopbackConfig();
    // Bodies are kept in memory alone, so that they fill the bound.
    config.maxSpooledBytes = 0;
    config.maxHeldBytes = 4 * 1024 * 1024;
    // Nobody is late during the test.
    config.readTimeout = 120000;
    auto listener = startListener(&handler, config);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();
    const QByteArray command = "POST /svc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: ";
    if (largeBefore) {
        const int fd = connectTo(port);
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, command + "4\r\n\r\npage"));
        bool closed = false;
        const QByteArray page = readToClose(fd, 60000, &closed);
        ::close(fd);
        QVERIFY(page.endsWith(QByteArray(1024 * 1024, 'p')));
    }

    // Uploads at a steady pace, far above the least rate, whose bodies take all the
    // room that bodies may take (the last one waits for room): none is behind, none is
    // cut off, none ends soon.
    const std::vector<int> sizes = {975000, 975000, 975000, 975000, 275000};
    std::vector<int> fds;
    const auto closeUploads = qScopeGuard([&fds]() {
        for (int fd : fds)
            ::close(fd);
    });
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int fd = connectTo(port);
        QVERIFY(fd >= 0);
        fds.push_back(fd);
    }
    // The connections are taken in and wait for their heads first, as on a busy
    // machine: a head read after that is no small request once its body is large.
    QTRY_COMPARE_WITH_TIMEOUT(listener->connectionCount(), int(sizes.size()), 20000);
    for (size_t i = 0; i < sizes.size(); ++i) {
        QVERIFY(sendAll(fds[i], "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                    + QByteArray::number(sizes[i]) + "\r\n\r\n"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(listener->heldBytes() >= 4 * qint64(sizes.front()), 20000);
    std::atomic<bool> stop{false};
    std::thread pace([&]() {
        const QByteArray slice(1024, 'u');
        while (!stop) {
            for (int fd : fds)
                ::send(fd, slice.constData(), size_t(slice.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto stopPace = qScopeGuard([&]() {
        stop = true;
        pace.join();
    });

    // A small command is answered while the uploads go on, none of them cut off for it.
    const int fd = connectTo(port);
    QVERIFY(fd >= 0);
    QVERIFY(sendAll(fd, command + "5\r\n\r\nlogin"));
    bool closed = false;
    const QByteArray reply = readToClose(fd, 30000, &closed);
    ::close(fd);
    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(100).constData());
    QVERIFY(reply.endsWith("/svc:5"));
    for (int upload : fds)
        QVERIFY(untouched(upload));
}

QTEST_GUILESS_MAIN(TestRoom)

#include "tst_webapp_room.moc"
