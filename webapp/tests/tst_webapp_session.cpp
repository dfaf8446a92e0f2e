// Sessions and the session store: cookie, attributes and download keys, idle
// expiry, the session-deleted announcement, sessions in use.

#include "webapp/httpsession.h"
#include "webapp/httpsessionstore.h"
#include "webtestsupport.h"

#include <httplib.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qtwebapp;

namespace {

// Counts the requests of a session in its attribute "n" and answers the count.
struct CountingServer
{
    // The store is held by reference, so it must outlive this server and its listener. The path
    // picks the case: "/nocreate" asks for no new session, "/establish" also establishes it, and
    // any other path simply counts.
    explicit CountingServer(HttpSessionStore& store)
    {
        handler.onService = [&store](HttpRequest& request, HttpResponse& response) {
            // The third argument is false only for "/nocreate", so that path is the only one that
            // can get a null session back.
            HttpSession session = store.getSession(request, response, request.getPath() != "/nocreate");
            if (session.isNull()) {
                response.write("none");
                return;
            }
            // Establishing comes before the count is raised, so the count goes on under the new
            // id. A fresh session answers 2 on its second request, as establishingGivesNewId
            // checks.
            if (request.getPath() == "/establish")
                store.establishSession(session, response);
            // A missing "n" gives an invalid QVariant, whose toInt() is 0, so a session's first
            // request answers 1.
            const int n = session.get("n").toInt() + 1;
            session.set("n", n);
            response.write(QByteArray::number(n));
        };
        // The listener is declared after the handler it serves, so it is destroyed first and never
        // calls into a handler that is already gone.
        listener = startListener(&handler);
    }
    FunctionHandler handler;
    std::unique_ptr<HttpListener> listener;
};

// Returns the text between the first '=' and the first ';'. For example, "sessionid=ab12; Path=/"
// gives "ab12". With no ';', substr stops at the end. When the header is missing, the input is
// empty and so is the result, which establishingGivesNewId relies on with !fresh.empty().
std::string cookieValue(const std::string& setCookie)
{
    const auto eq = setCookie.find('=');
    const auto end = setCookie.find(';');
    return setCookie.substr(eq + 1, end - eq - 1);
}

// Times are in milliseconds, as the waits in the tests assume. Sweeping every 50 ms means several
// sweeps fall inside each expiry time the tests use.
HttpSessionStoreConfig quickConfig(qint64 expiration)
{
    HttpSessionStoreConfig config;
    config.expirationTime = expiration;
    config.cleanupInterval = 50;
    return config;
}

} // namespace

// Each private slot is run by QtTest as one test case, in the order declared. Every case builds
// its own store and listener.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void attributesAndDownloadsAreApart();
    void inUseNeverExpires();
    void cookieAndSessionReuse();
    void noSessionWithoutCreation();
    void idleSessionExpiresAndIsAnnounced();
    void expiredSessionIsNotRevived();
    void runningRequestKeepsSessionAlive();
    void streamedFileKeepsSessionAlive();
    void removalFromWorkerIsAnnouncedOnStoreThread();
    void deletingStoreAnnouncesSessionsLeft();
    void establishingGivesNewId();
    void anonymousSessionsAreBounded();
    void anonymousSessionsLiveShort();
};

void TestSession::attributesAndDownloadsAreApart()
{
    // A default-built session is null. The test checks that reading it and setting on it are both
    // tolerated.
    HttpSession null;
    QVERIFY(null.isNull());
    QVERIFY(!null.contains("x"));
    null.set("x", 1); // harmless on a null session

    HttpSession session("abc");
    QVERIFY(!session.isNull());
    QCOMPARE(session.getId(), QByteArray("abc"));
    session.set("loginid", QStringLiteral("user"));
    session.set("token", QStringLiteral("T"));
    // Download entries live apart from attributes, so the same key "loginid" can hold a path here
    // while also holding the user as an attribute.
    session.setDownload("loginid", QStringLiteral("/files/loginid"));
    session.setDownload("a.pdf", QStringLiteral("/files/a.pdf"));

    QCOMPARE(session.get("loginid").toString(), QStringLiteral("user"));
    QCOMPARE(session.getDownload("loginid"), QStringLiteral("/files/loginid"));
    // "a.pdf" exists only as a download key, so the attribute lookup does not see it. In the same
    // way, the attribute "token" is not a download.
    QVERIFY(!session.contains("a.pdf"));
    QVERIFY(!session.containsDownload("token"));
    // A missing download key yields a null QString rather than failing.
    QCOMPARE(session.getDownload("token"), QString());

    // Removing the download "loginid" leaves the attribute of the same name untouched, and
    // removing the attribute "token" leaves downloads untouched.
    session.removeDownload("loginid");
    QCOMPARE(session.get("loginid").toString(), QStringLiteral("user"));
    QVERIFY(!session.containsDownload("loginid"));
    session.remove("token");
    QVERIFY(!session.contains("token"));
    QVERIFY(session.containsDownload("a.pdf"));

    // Copies share one session.
    HttpSession copy = session;
    copy.set("n", 5);
    QCOMPARE(session.get("n").toInt(), 5);
    QVERIFY(copy == session);
    // getAll lists attributes only. "a.pdf" never appears, and "token" was removed, leaving
    // "loginid" and "n".
    QCOMPARE(session.getAll().keys(), QList<QByteArray>({"loginid", "n"}));
}

void TestSession::inUseNeverExpires()
{
    HttpSession session("s");
    // Ten hours ahead is 36,000,000 ms, far past the 1000 ms idle limit used below.
    const qint64 later = HttpSession::monotonicNow() + 10 * 3600 * 1000;
    QVERIFY(session.isExpired(later, 1000));
    session.beginUse();
    // Uses nest: two beginUse calls need two endUse calls before the session can expire again.
    session.beginUse();
    QVERIFY(session.isInUse());
    QVERIFY(!session.isExpired(later, 1000));
    session.endUse();
    // One use is still open after the first endUse, so the session still does not expire.
    QVERIFY(!session.isExpired(later, 1000));
    session.endUse();
    QVERIFY(!session.isInUse());
    QVERIFY(session.isExpired(later, 1000));
    // The idle time counts from the end of the last use.
    QVERIFY(!session.isExpired(HttpSession::monotonicNow(), 1000));
}

void TestSession::cookieAndSessionReuse()
{
    HttpSessionStore store;
    QCOMPARE(store.config().cookieName, QByteArray("sessionid"));
    QCOMPARE(store.config().expirationTime, qint64(3600 * 1000));
    QCOMPARE(store.config().cleanupInterval, 60 * 1000);
    CountingServer server(store);
    QVERIFY(server.listener);
    httplib::Client client("127.0.0.1", server.listener->serverPort());

    auto first = client.Get("/webservices");
    QVERIFY(first);
    QCOMPARE(first->body, std::string("1"));
    const std::string setCookie = first->get_header_value("Set-Cookie");
    // The cookie value must be exactly 64 lowercase hex digits. The attributes must come in this
    // order with nothing added.
    const QRegularExpression form(QStringLiteral("^sessionid=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Lax$"));
    QVERIFY2(form.match(QString::fromStdString(setCookie)).hasMatch(), setCookie.c_str());
    const std::string id = cookieValue(setCookie);
    QCOMPARE(store.sessionCount(), 1);
    // The id overload looks a session up without a request or response.
    QVERIFY(!store.getSession(QByteArray::fromStdString(id)).isNull());

    // The cookie brings the same session back; no new cookie is set.
    httplib::Headers withCookie = {{"Cookie", "other=x; sessionid=" + id}};
    // The wanted cookie comes after another one, so the store must find "sessionid" among several
    // cookies. A known id brings no Set-Cookie.
    auto second = client.Get("/webservices", withCookie);
    QVERIFY(second);
    QCOMPARE(second->body, std::string("2"));
    QVERIFY(!second->has_header("Set-Cookie"));

    // An id the store never gave out is not taken over: a fresh session with its own id.
    httplib::Headers forged = {{"Cookie", "sessionid=0123456789abcdef"}};
    auto third = client.Get("/webservices", forged);
    QVERIFY(third);
    QCOMPARE(third->body, std::string("1"));
    const std::string newId = cookieValue(third->get_header_value("Set-Cookie"));
    QVERIFY(newId != "0123456789abcdef");
    QVERIFY(newId != id);
    // The first session stays alongside the new one, making two.
    QCOMPARE(store.sessionCount(), 2);
}

void TestSession::noSessionWithoutCreation()
{
    HttpSessionStore store;
    CountingServer server(store);
    QVERIFY(server.listener);
    httplib::Client client("127.0.0.1", server.listener->serverPort());
    auto reply = client.Get("/nocreate");
    QVERIFY(reply);
    QCOMPARE(reply->body, std::string("none"));
    // A request that may not create a session leaves no cookie and nothing in the store.
    QVERIFY(!reply->has_header("Set-Cookie"));
    QCOMPARE(store.sessionCount(), 0);
}

void TestSession::idleSessionExpiresAndIsAnnounced()
{
    QStringList announced;
    QList<QThread*> threads;
    // The 300 ms idle time with 50 ms sweeps should end the session well within the 5 s the check
    // below waits.
    HttpSessionStore store(quickConfig(300));
    // With this test object as the receiver, the lambda runs on the test thread, which the thread
    // check at the end confirms.
    connect(&store, &HttpSessionStore::sessionDeleted, this, [&](void* pointer) {
        auto* session = static_cast<HttpSession*>(pointer);
        // Still readable and changeable while it is announced.
        announced.append(QString::number(session->get("n").toInt()));
        // Setting and then removing "Business" leaves the attributes as they were. It only shows
        // that writes are still allowed during the announcement.
        session->set("Business", QVariant());
        session->remove("Business");
        threads.append(QThread::currentThread());
    });
    CountingServer server(store);
    QVERIFY(server.listener);
    httplib::Client client("127.0.0.1", server.listener->serverPort());
    auto reply = client.Get("/");
    QVERIFY(reply);
    const std::string id = cookieValue(reply->get_header_value("Set-Cookie"));
    httplib::Headers withCookie = {{"Cookie", "sessionid=" + id}};
    QVERIFY(client.Get("/", withCookie));

    QTRY_COMPARE_WITH_TIMEOUT(announced.size(), 1, 5000);
    // Two requests were counted, so the session announces "2".
    QCOMPARE(announced.at(0), QStringLiteral("2"));
    // The sweep's announcement arrives on the thread that owns the store, not on a request thread.
    QCOMPARE(threads.at(0), QThread::currentThread());
    QCOMPARE(store.sessionCount(), 0);

    // The old cookie now starts a new session.
    reply = client.Get("/", withCookie);
    QVERIFY(reply);
    QCOMPARE(reply->body, std::string("1"));
    QVERIFY(cookieValue(reply->get_header_value("Set-Cookie")) != id);
}

void TestSession::expiredSessionIsNotRevived()
{
    HttpSessionStoreConfig config = quickConfig(100);
    // With sweeps an hour apart, only the explicit call below can remove the stale session.
    config.cleanupInterval = 3600 * 1000; // no sweep during the test
    HttpSessionStore store(config);
    QSignalSpy deleted(&store, &HttpSessionStore::sessionDeleted);
    CountingServer server(store);
    QVERIFY(server.listener);
    httplib::Client client("127.0.0.1", server.listener->serverPort());
    auto reply = client.Get("/");
    QVERIFY(reply);
    const std::string id = cookieValue(reply->get_header_value("Set-Cookie"));
    // Sleeping 250 ms outlasts the 100 ms expiry, so the session is stale though still stored.
    QThread::msleep(250);

    httplib::Headers withCookie = {{"Cookie", "sessionid=" + id}};
    reply = client.Get("/", withCookie);
    QVERIFY(reply);
    // The stale session is not reused: the cookie gets a fresh count of 1 and a new Set-Cookie.
    QCOMPARE(reply->body, std::string("1"));
    QVERIFY(reply->has_header("Set-Cookie"));
    // The stale one ends at the next sweep, announced on the store's thread.
    QCOMPARE(deleted.count(), 0);
    // Called directly on the test thread, the sweep announces at once, so the spy's count is
    // checked without waiting.
    store.removeExpiredSessions();
    QCOMPARE(deleted.count(), 1);
    // Only the fresh session is left after the stale one is swept.
    QCOMPARE(store.sessionCount(), 1);
}

void TestSession::runningRequestKeepsSessionAlive()
{
    HttpSessionStore store(quickConfig(200));
    QSignalSpy deleted(&store, &HttpSessionStore::sessionDeleted);
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        HttpSession session = store.getSession(request, response);
        session.set("busy", true);
        inside = true;
        // The wait is bounded at 1000 × 5 ms = 5 s, so the handler cannot hang if release is never
        // set.
        for (int i = 0; i < 1000 && !release; ++i)
            QThread::msleep(5);
        session.set("busy", false);
        response.write("done");
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    std::string body;
    // The blocking Get runs on its own thread, leaving the test thread free to wait with
    // QTest::qWait and so keep its event loop running.
    std::thread client([&body, port]() {
        httplib::Client c("127.0.0.1", port);
        auto reply = c.Get("/slow");
        if (reply)
            body = reply->body;
    });
    QTRY_VERIFY_WITH_TIMEOUT(inside, 5000);
    // Several sweeps and three expiry times pass while the request runs.
    QTest::qWait(600);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(store.sessionCount(), 1);
    release = true;
    client.join();
    QCOMPARE(body, std::string("done"));
    // Idle from now on: it ends.
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 5000);
    QCOMPARE(store.sessionCount(), 0);
}

void TestSession::streamedFileKeepsSessionAlive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("big.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize gives a file of 16 × 1024 × 1024 = 16,777,216 bytes, large enough that sending it
        // is slow.
        QVERIFY(file.resize(16 * 1024 * 1024));
    }
    HttpSessionStore store(quickConfig(200));
    QSignalSpy deleted(&store, &HttpSessionStore::sessionDeleted);
    std::atomic<bool> sent{false};
    FunctionHandler handler;
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        // The returned session is dropped at once. The test expects the session to stay alive
        // anyway while sendFile is still streaming.
        store.getSession(request, response);
        // The completion flag is set whatever the bool argument says.
        response.sendFile(path, [&](bool) { sent = true; });
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    const quint16 port = listener->serverPort();

    // A slow reader: the handler returned long ago, the file is still going out.
    std::atomic<bool> started{false};
    size_t received = 0;
    std::thread client([&]() {
        httplib::Client c("127.0.0.1", port);
        // The reader sleeps 2 ms per chunk for the first 4 MiB, so the transfer lasts past the 400
        // ms wait, and then reads at full speed.
        c.Get("/file", [&](const char*, size_t length) {
            started = true;
            received += length;
            if (received < 4 * 1024 * 1024)
                QThread::msleep(2);
            return true;
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(started, 5000);
    QTest::qWait(400);
    // Both results are captured before join, because once the reader has finished, the file is
    // done and the session may expire.
    const bool stillSending = !sent;
    const int deletedWhileSending = deleted.count();
    client.join();
    QTRY_VERIFY_WITH_TIMEOUT(sent, 5000);
    // All 16 MiB must arrive, slow start included.
    QCOMPARE(received, size_t(16 * 1024 * 1024));
    QVERIFY(stillSending);
    QCOMPARE(deletedWhileSending, 0);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 5000);
}

void TestSession::removalFromWorkerIsAnnouncedOnStoreThread()
{
    QList<QThread*> threads;
    QByteArray announcedId;
    HttpSessionStore store;
    connect(&store, &HttpSessionStore::sessionDeleted, this, [&](void* pointer) {
        announcedId = static_cast<HttpSession*>(pointer)->getId();
        threads.append(QThread::currentThread());
    });
    QByteArray removedId;
    FunctionHandler handler;
    // This handler runs on a request thread, not the test thread, so the removal is made away from
    // the thread that owns the store.
    handler.onService = [&](HttpRequest& request, HttpResponse& response) {
        HttpSession session = store.getSession(request, response);
        removedId = session.getId();
        store.removeSession(session);
        response.write("removed");
    };
    auto listener = startListener(&handler);
    QVERIFY(listener);
    httplib::Client client("127.0.0.1", listener->serverPort());
    QVERIFY(client.Get("/"));
    // The session is gone from the store as soon as the reply is back. Its announcement may come
    // later, hence the timed check.
    QCOMPARE(store.sessionCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 1, 5000);
    QCOMPARE(threads.at(0), QThread::currentThread());
    QCOMPARE(announcedId, removedId);
}

void TestSession::deletingStoreAnnouncesSessionsLeft()
{
    // The store is held in a unique_ptr so it can be destroyed in the middle of the test while the
    // connection is still live.
    auto store = std::make_unique<HttpSessionStore>();
    int announced = 0;
    connect(store.get(), &HttpSessionStore::sessionDeleted, this, [&](void*) { ++announced; });
    {
        CountingServer server(*store);
        QVERIFY(server.listener);
        for (int i = 0; i < 3; ++i) {
            // Each fresh client sends no cookie, so each request makes a new session, three in
            // all.
            httplib::Client client("127.0.0.1", server.listener->serverPort());
            QVERIFY(client.Get("/"));
        }
    }
    QCOMPARE(store->sessionCount(), 3);
    store.reset();
    // The count is checked right after reset with no wait, so all three announcements happen
    // during destruction.
    QCOMPARE(announced, 3);
}

void TestSession::establishingGivesNewId()
{
    HttpSessionStore store;
    CountingServer server(store);
    QVERIFY(server.listener);
    httplib::Client client("127.0.0.1", server.listener->serverPort());
    auto reply = client.Get("/");
    QVERIFY(reply);
    const std::string planted = cookieValue(reply->get_header_value("Set-Cookie"));
    QCOMPARE(store.anonymousSessionCount(), 1);

    // Signing in moves the session, its attributes kept, to a new id with a new cookie.
    reply = client.Get("/establish", {{"Cookie", "sessionid=" + planted}});
    QVERIFY(reply);
    // The answer of 2 shows the attribute carried over to the new id.
    QCOMPARE(reply->body, std::string("2"));
    const std::string fresh = cookieValue(reply->get_header_value("Set-Cookie"));
    QVERIFY(!fresh.empty());
    QVERIFY(fresh != planted);
    // The planted id no longer finds anything in the store.
    QVERIFY(store.getSession(QByteArray::fromStdString(planted)).isNull());
    QCOMPARE(store.getSession(QByteArray::fromStdString(fresh)).get("n").toInt(), 2);
    QCOMPARE(store.sessionCount(), 1);
    QCOMPARE(store.anonymousSessionCount(), 0);

    // The old id names nothing: its holder gets a session of its own.
    reply = client.Get("/", {{"Cookie", "sessionid=" + planted}});
    QVERIFY(reply);
    QCOMPARE(reply->body, std::string("1"));
    reply = client.Get("/", {{"Cookie", "sessionid=" + fresh}});
    QVERIFY(reply);
    // The fresh id holds the session counted twice before, so it now answers 3.
    QCOMPARE(reply->body, std::string("3"));
}

void TestSession::anonymousSessionsAreBounded()
{
    HttpSessionStoreConfig config;
    // Only anonymous sessions are limited. The established one below does not count toward the
    // five.
    config.maxAnonymousSessions = 5;
    HttpSessionStore store(config);
    QSignalSpy deleted(&store, &HttpSessionStore::sessionDeleted);
    CountingServer server(store);
    QVERIFY(server.listener);
    httplib::Client client("127.0.0.1", server.listener->serverPort());

    // One signed-in session, one kept in use by a running request, then many without a cookie.
    auto reply = client.Get("/establish");
    QVERIFY(reply);
    const std::string established = cookieValue(reply->get_header_value("Set-Cookie"));
    reply = client.Get("/");
    QVERIFY(reply);
    // This is the session the second request created, found again through its Set-Cookie id.
    const HttpSession inUse = store.getSession(QByteArray::fromStdString(cookieValue(reply->get_header_value("Set-Cookie"))));
    HttpSession held = inUse;
    // beginUse on a copy marks the shared session as in use, keeping it from being dropped while
    // the twenty new ones arrive.
    held.beginUse();
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        reply = client.Get("/");
        QVERIFY(reply);
        ids.push_back(cookieValue(reply->get_header_value("Set-Cookie")));
    }
    QCOMPARE(store.anonymousSessionCount(), 5);
    // Six sessions are the established one plus five anonymous: the held one and the four newest
    // of the twenty.
    QCOMPARE(store.sessionCount(), 6);
    QVERIFY(!store.getSession(QByteArray::fromStdString(established)).isNull());
    QVERIFY(!store.getSession(inUse.getId()).isNull());
    // The newest are kept, the oldest went first, each one announced.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(store.getSession(QByteArray::fromStdString(ids[size_t(i)])).isNull(), i < 16);
    // That is 21 anonymous sessions minus the 5 kept, so 16 are dropped and announced. The timed
    // check allows for announcements that may arrive later.
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 16, 5000);
    // Closes the use opened above so the session can expire again.
    held.endUse();
}

void TestSession::anonymousSessionsLiveShort()
{
    HttpSessionStoreConfig config = quickConfig(3600 * 1000);
    // Anonymous sessions expire after 100 ms, while established ones keep the one-hour expiry.
    config.anonymousExpirationTime = 100;
    HttpSessionStore store(config);
    CountingServer server(store);
    QVERIFY(server.listener);
    httplib::Client client("127.0.0.1", server.listener->serverPort());
    auto reply = client.Get("/establish");
    QVERIFY(reply);
    const std::string established = cookieValue(reply->get_header_value("Set-Cookie"));
    reply = client.Get("/");
    QVERIFY(reply);
    const std::string anonymous = cookieValue(reply->get_header_value("Set-Cookie"));
    // The 50 ms sweeps should remove the anonymous session long before 5 s, while the established
    // one stays.
    QTRY_VERIFY_WITH_TIMEOUT(store.getSession(QByteArray::fromStdString(anonymous)).isNull(), 5000);
    QVERIFY(!store.getSession(QByteArray::fromStdString(established)).isNull());
}

// The test needs a QCoreApplication event loop for timed checks, queued announcements and sweeps,
// but no GUI.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_webapp_session.moc"
