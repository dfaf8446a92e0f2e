// The web service end to end: a test server on a loopback port with a program
// directory, a data directory made from the template database, and clients that
// keep their session cookie.

#include "porticofixture.h"

#include "portico/portico.h"
#include "portico/servicefullsearchtext.h"
#include "portico/veskhttprequesthandler.h"
#include "portico/webservicescontroller.h"
#include "portico/webservicesinterface.h"

#include "webapp/httpsession.h"
#include "webapp/httpsessionstore.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "sqlaide/passwordhash.h"
#include "tallystore/dbuser.h"
#include "textfind/fullsearchtext.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What one request produced. status stays 0 when no response arrived, because both senders return
// a default Reply on failure.
struct Reply
{
    int status = 0;
    QByteArray body;
    QByteArray head;                      // status line and headers as received (raw requests)
    QMap<QByteArray, QByteArray> headers; // names in lower case
    // A body that is not a JSON object yields an empty object, so value() on it gives undefined
    // values.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Everything the service wrote to the debug stream while the tests ran.
QMutex messagesMutex;
// Every message of every type, appended under messagesMutex because server threads log while the
// test thread reads.
QStringList messages;
QtMessageHandler previousHandler = nullptr;

// Keeps each message for countMessages and nothingSecretLogged, and forwards only non-debug ones
// to the previous handler, so warnings still reach the console.
void collectMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&messagesMutex);
        messages.append(text);
    }
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, context, text);
}

// A client that keeps the session cookie and the token of its last login.
class WebClient
{
public:
    explicit WebClient(quint16 port)
        : m_port(port)
    { }

    // Opens a new httplib client for each request, so every call uses a fresh connection and only
    // the cookie carries the session. Any method other than "GET" is sent as a JSON POST. A failed
    // connection returns status 0. Header names are lower-cased for lookup, and a Set-Cookie
    // starting with "sessionid=" replaces the kept cookie with its part before the first ';' (the
    // whole value if there is no ';').
    Reply send(const QByteArray& method, const QString& path, const QByteArray& body = QByteArray())
    {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(30, 0);
        httplib::Headers headers;
        if (!cookie.isEmpty())
            headers.emplace("Cookie", cookie.toStdString());
        httplib::Result result
            = method == "GET" ? client.Get(path.toUtf8().constData(), headers)
                              : client.Post(path.toUtf8().constData(), headers, body.toStdString(), "application/json");
        Reply reply;
        if (!result)
            return reply;
        reply.status = result->status;
        reply.body = QByteArray::fromStdString(result->body);
        for (const auto& header : result->headers)
            reply.headers.insert(QByteArray::fromStdString(header.first).toLower(),
                                 QByteArray::fromStdString(header.second));
        const QByteArray setCookie = reply.headers.value("set-cookie");
        if (setCookie.startsWith("sessionid="))
            cookie = setCookie.left(setCookie.indexOf(';'));
        return reply;
    }

    Reply post(const QByteArray& body) { return send("POST", QStringLiteral("/webservices"), body); }

    // Builds the request object with appid, cmd, the argument count, the arguments and, unless
    // withToken is false, the token of the last successful login.
    QJsonObject envelope(const QString& cmd, const QJsonArray& args, bool withToken = true) const
    {
        QJsonObject object{{"appid", "vesk"}, {"cmd", cmd}, {"count", args.size()}, {"args", args}};
        if (withToken)
            object.insert(QStringLiteral("token"), token);
        return object;
    }

    QJsonObject call(const QString& cmd, const QJsonArray& args)
    {
        return post(QJsonDocument(envelope(cmd, args)).toJson(QJsonDocument::Compact)).json();
    }

    // The token is only replaced on code 0, so a failed login keeps the one from before.
    QJsonObject login(const QString& name, const QString& password = PorticoFixture::password)
    {
        const QJsonObject reply
            = call(QStringLiteral("login"), {QJsonObject{{"loginname", name}, {"password", password}}});
        if (reply.value("code").toInt() == 0)
            token = reply.value("result").toArray().at(0).toObject().value("token").toString();
        return reply;
    }

    // Strips the "sessionid=" prefix to get the key that g_sessionStore->getSession expects.
    QByteArray sessionId() const { return cookie.mid(int(strlen("sessionid="))); }

    // Public so that tests can copy a client's session into another client or plant one.
    QByteArray cookie;
    QString token;

private:
    quint16 m_port;
};

QString msgOf(const QJsonObject& reply)
{
    return reply.value("msg").toString();
}

// Same as the fixture's helper: creates parent folders, and fails on an open error or a short
// write.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Counts log lines whose tab-separated field 2 is the action and whose field 3 contains
// detailPart. QStringList::value returns an empty string for missing fields, so short lines never
// match.
int countLines(const QString& action, const QString& detailPart)
{
    int n = 0;
    for (const QString& line : PorticoFixture::logLines()) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.value(2) == action && parts.value(3).contains(detailPart))
            ++n;
    }
    return n;
}

// Counts log lines whose field 1 is the user and field 2 the action.
int countUserLines(const QString& user, const QString& action)
{
    int n = 0;
    for (const QString& line : PorticoFixture::logLines()) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.value(1) == user && parts.value(2) == action)
            ++n;
    }
    return n;
}

// Debug lines of the service that hold both texts.
int countMessages(const QString& text, const QString& detailPart)
{
    // Locked because server threads may still append through collectMessages.
    QMutexLocker lock(&messagesMutex);
    int n = 0;
    for (const QString& line : qAsConst(messages)) {
        if (line.contains(text) && line.contains(detailPart))
            ++n;
    }
    return n;
}

std::atomic<int> hookMode{0}; // 1: slow "archivescategorys", 2: "getarchive" throws, 3: record in-use state
// -1 until the hook of sessionInUseAndSessionEnd runs, then 1 or 0 for the session's in-use state
// as the hook saw it.
std::atomic<int> hookInUse{-1};
// Set before that hook is installed and only read inside it, so the server thread sees the session
// key of the test's client.
QByteArray hookSession;

} // namespace

// One server serves all the tests. It is created lazily by init() and reused, so sessions, log
// files and debug messages build up from test to test. That is why the counting checks compare
// against a count taken before the action.
class TestPortico : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startFailures();
    void staticFiles();
    void contentTypes();
    void requestKinds_data();
    void requestKinds();
    void envelope_data();
    void envelope();
    void tooLargeBody();
    void login();
    void repeatedLogin();
    void goneAccountLogsOut_data();
    void goneAccountLogsOut();
    void goneAccountDownloadsNothing_data();
    void goneAccountDownloadsNothing();
    void loginGivesNewSession();
    void loginNameBeyondAnyAccount();
    void refusalsCostTheSameHashing_data();
    void refusalsCostTheSameHashing();
    void busySession();
    void throwingCommand();
    void processHookReplacedWhileServing();
    void sessionInUseAndSessionEnd();
    void archiveCategories();
    void getArchives();
    void getArchivesPaging();
    void getArchive();
    void getAttachment();
    void getFileAndDownload();
    void getFileReadsStoredNameAsTheDesktop_data();
    void getFileReadsStoredNameAsTheDesktop();
    void getFileRefusesALinkedFolder();
    void fetchOpensTheFileAsItIsNow_data();
    void fetchOpensTheFileAsItIsNow();
    void rangeRequests();
    void largeDownloadAndReadError();
    void menuPrivileges();
    void searchFullText();
    void fullTextPagingBounds();
    void fullTextTerms();
    void searchItem();
    void nothingSecretLogged();

private:
    WebClient loggedIn(const QString& name = QStringLiteral("zhang"));
    Reply rawGet(const QByteArray& target, const QByteArray& extraHeaders = QByteArray());

    // Built once in initTestCase. Its records and column maps are shared by every test.
    PorticoFixture m_fx;
    std::unique_ptr<Portico> m_portico;
};

// The handler is installed before the fixture is built, so messages from the build are collected
// as well.
void TestPortico::initTestCase()
{
    previousHandler = qInstallMessageHandler(collectMessages);
    QVERIFY(m_fx.build());
}

// Starts the shared server before the first test that needs it and keeps it from then on.
// startFailures is skipped because it creates its own Portico objects and finally expects the
// globals g_sessionStore and g_staticFileController to be null, so it must run while no shared
// server exists, as the first slot. Port 0 lets the system choose a free port, which port() then
// reports.
void TestPortico::init()
{
    if (m_portico || QByteArray(QTest::currentTestFunction()) == "startFailures")
        return;
    m_portico.reset(new Portico(m_fx.programDir(), QStringLiteral("测试系统"), QStringLiteral("测试单位名")));
    QString url;
    QCOMPARE(m_portico->start(url, QStringLiteral("127.0.0.1"), 0), QString());
    QVERIFY(m_portico->port() != 0);
    QCOMPARE(url, QStringLiteral("http://127.0.0.1:%1").arg(m_portico->port()));
}

// The hook is cleared before the server is destroyed, so no request can call into a hook after
// this point.
void TestPortico::cleanupTestCase()
{
    WebServicesController::setProcessHook(nullptr);
    m_portico.reset();
    qInstallMessageHandler(previousHandler);
}

// A failed login only prints a warning. The client then has no token, and the caller's next check
// is the one that fails.
WebClient TestPortico::loggedIn(const QString& name)
{
    WebClient client(m_portico->port());
    const QJsonObject reply = client.login(name);
    if (reply.value("code").toInt() != 0)
        qWarning() << "login failed:" << reply;
    return client;
}

// Sends the request over a plain socket, so the request line reaches the server unchanged.
// "Connection: close" makes the server end the connection, which ends the read loop. The status is
// read from bytes 9 to 11, so "HTTP/1.1 206 Partial" gives 206, and it stays 0 when nothing
// arrived. head keeps the CRLF of the last header, so a search for "\r\nName: value\r\n" also
// finds the last header.
Reply TestPortico::rawGet(const QByteArray& target, const QByteArray& extraHeaders)
{
    // The target goes out exactly as written, dots and escapes included.
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_portico->port());
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n");
    QByteArray data;
    // Reads until the server closes the connection or stays silent for three seconds, then takes
    // whatever is left in the buffer.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
        data += socket.readAll();
    data += socket.readAll();
    reply.status = data.mid(9, 3).toInt();
    reply.head = data.left(data.indexOf("\r\n\r\n") + 2);
    reply.body = data.mid(data.indexOf("\r\n\r\n") + 4);
    return reply;
}

// Runs with no shared server. It checks start() failures on a folder without a web root and on a
// port that is already held, then a successful start, and last that destroying each local Portico
// clears the globals.
void TestPortico::startFailures()
{
    // No web root: refused, nothing started, url untouched.
    {
        // A temporary program folder with no "web" folder inside.
        QTemporaryDir bare;
        Portico portico(bare.path() + QStringLiteral("/"), QString(), QString());
        // The constructor sets g_apppath without the trailing slash. Empty app and unit names
        // leave the built-in names, which the globals show here.
        QCOMPARE(g_apppath, bare.path());
        QCOMPARE(portico.webPath(), bare.path() + QStringLiteral("/web"));
        QCOMPARE(g_appname, QStringLiteral("电子档案管理系统"));
        QCOMPARE(g_unitname, QStringLiteral("北岸档案研究所"));
        QString url = QStringLiteral("unchanged");
        // The error comes back as text, and neither the url nor the port is set.
        QCOMPARE(portico.start(url, QStringLiteral("127.0.0.1"), 0), QStringLiteral("webPath not found!"));
        QCOMPARE(url, QStringLiteral("unchanged"));
        QCOMPARE(portico.port(), quint16(0));
    }
    {
        // An empty program folder still yields a web path of "/web".
        Portico empty{QString(), QString(), QString()};
        QCOMPARE(empty.webPath(), QStringLiteral("/web"));
    }

    // A port another socket holds, even one that allows sharing, is reported as an error.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // A raw socket, so that the port can be held with SO_REUSEADDR and SO_REUSEPORT set, which
    // QTcpServer does not offer in that combination.
    QVERIFY(holder >= 0);
    int yes = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
    // Binds to loopback with port 0 and reads the port the system assigned back with getsockname,
    // so the test never depends on a fixed port being free.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    QCOMPARE(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    QCOMPARE(::listen(holder, 4), 0);
    socklen_t length = sizeof(address);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const quint16 taken = ntohs(address.sin_port);
    {
        Portico portico(m_fx.programDir(), QString(), QString());
        QString url = QStringLiteral("unchanged");
        // Expected to fail even though the holding socket allows sharing.
        const QString error = portico.start(url, QStringLiteral("127.0.0.1"), taken);
        QVERIFY(!error.isEmpty());
        QCOMPARE(url, QStringLiteral("unchanged"));

        // Any other host keeps its port; port 80 is left out of the address.
        QCOMPARE(portico.start(url, QStringLiteral("127.0.0.1"), 0), QString());
        // A start after a failure on the same object succeeds, and the url carries the chosen
        // port.
        QCOMPARE(url, QStringLiteral("http://127.0.0.1:%1").arg(portico.port()));
        // "0.0.0.0" listens on 8080 of every address (when that port is free here).
        QTcpServer probe;
        // Only checked when port 8080 can be opened here. The probe is closed again before start()
        // so the port is free for it.
        if (probe.listen(QHostAddress::AnyIPv4, 8080)) {
            probe.close();
            QCOMPARE(portico.start(url, QStringLiteral("0.0.0.0"), 80), QString());
            QCOMPARE(portico.port(), quint16(8080));
            QCOMPARE(url, QStringLiteral("http://localhost:8080"));
            QCOMPARE(portico.ip(), QStringLiteral("0.0.0.0"));
        }
    }
    ::close(holder);
    // Both globals are null once the local Portico objects are gone. This is why init() keeps the
    // shared server out of this test.
    QVERIFY(!g_sessionStore);
    QVERIFY(!g_staticFileController);
}

void TestPortico::staticFiles()
{
    WebClient client(m_portico->port());
    // A request for the root path returns the index page.
    Reply index = client.send("GET", QStringLiteral("/"));
    QCOMPARE(index.status, 200);
    QVERIFY(index.body.contains("vesk index"));
    QCOMPARE(client.send("GET", QStringLiteral("/css/site.css")).status, 200);
    QCOMPARE(client.send("GET", QStringLiteral("/missing.html")).status, 404);
    // "/webservices/" is no web-service path: it is looked up among the static files.
    QCOMPARE(client.send("GET", QStringLiteral("/webservices/")).status, 404);
    // Four ways of climbing out of the web root: plain dots, escaped dots, dots after a real
    // folder, and an escaped slash. Any of 400, 403 or 404 is accepted, provided the body never
    // holds the text of the file beside the root.
    for (const QByteArray& target : {QByteArray("/../secret.txt"), QByteArray("/%2e%2e/secret.txt"),
                                     QByteArray("/css/../../secret.txt"), QByteArray("/..%2fsecret.txt")}) {
        const Reply reply = rawGet(target);
        QVERIFY2(reply.status == 403 || reply.status == 404 || reply.status == 400, target);
        QVERIFY(!reply.body.contains("secret"));
    }
}

void TestPortico::contentTypes()
{
    // Maps a file suffix to the Content-Type used for downloads. "PNG" in capitals gets a type,
    // like the fixture's "b.PNG".
    QCOMPARE(VeskHttpRequestHandler::getContentType(QStringLiteral("PNG")), QStringLiteral("application/x-png"));
    QCOMPARE(VeskHttpRequestHandler::getContentType(QStringLiteral("pdf")), QStringLiteral("application/pdf"));
    QCOMPARE(VeskHttpRequestHandler::getContentType(QStringLiteral("xls")), QStringLiteral("application/x-xls"));
    QCOMPARE(VeskHttpRequestHandler::getContentType(QStringLiteral("ppt")), QStringLiteral("application/x-ppt"));
    QCOMPARE(VeskHttpRequestHandler::getContentType(QStringLiteral("jpg")), QStringLiteral("image/jpeg"));
    QCOMPARE(VeskHttpRequestHandler::getContentType(QStringLiteral("*")), QStringLiteral("application/octet-stream"));
    QCOMPARE(VeskHttpRequestHandler::getContentType(QStringLiteral("xml")), QStringLiteral("text/xml"));
    // Suffixes without a mapping, including the empty one, give an empty string.
    // getFileAndDownload checks that this goes out as an empty Content-Type header.
    for (const char* unknown : {"gz", "zip", "docx", "xlsx", "ofd", ""})
        QCOMPARE(VeskHttpRequestHandler::getContentType(QString::fromLatin1(unknown)), QString());
}

void TestPortico::requestKinds_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("kind");
    // kind is the command name the handler reads from a request, or empty when the request is not
    // a web-service call.
    const QByteArray login = R"({"appid":"vesk","args":[{"loginname":"a"}],"cmd":"login","count":1})";
    QTest::newRow("a command") << QByteArray("/webservices") << login << QByteArray("login");
    QTest::newRow("the path in capitals") << QByteArray("/WebServices") << login << QByteArray("login");
    // Only a top-level "cmd" counts. The same key inside an argument gives no kind.
    QTest::newRow("a command named inside an argument only")
        << QByteArray("/webservices") << QByteArray(R"({"args":[{"cmd":"login"}]})") << QByteArray();
    QTest::newRow("no JSON") << QByteArray("/webservices") << QByteArray("cmd=login") << QByteArray();
    QTest::newRow("another path") << QByteArray("/getfile/key") << login << QByteArray();
    // The body is longer than the handler reads for this purpose, so no kind is found even though
    // "cmd" comes first.
    QTest::newRow("a body past what is read for it")
        << QByteArray("/webservices")
        << QByteArray(R"({"cmd":"login","pad":")" + QByteArray(70000, 'x') + R"("})") << QByteArray();
    // A 100-character name comes back cut to its first 32 characters.
    QTest::newRow("a long name is cut")
        << QByteArray("/webservices") << QByteArray(R"({"cmd":")" + QByteArray(100, 'c') + R"("})")
        << QByteArray(32, 'c');
}

void TestPortico::requestKinds()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, kind);
    // The handler is built with no settings object, which requestKind does not use.
    VeskHttpRequestHandler handler(nullptr);
    QCOMPARE(handler.requestKind(path, body), kind);
}

void TestPortico::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("logIn");
    QTest::addColumn<QString>("expected"); // "{}" for the empty reply, else "msg"; "ok" for code 0

    // The fragment shared by most rows. Rows that log in replace %TOKEN% with the client's real
    // token at run time.
    const QByteArray archives = R"("cmd":"archivescategorys","count":0)";
    QTest::newRow("empty body") << QByteArray() << false << "{}";
    // Unparsable bodies and bodies that are not objects get the bare "{}" reply when logged in.
    // Without a login, the missing session is reported first, as the array row without login
    // shows.
    QTest::newRow("not json") << QByteArray("hello") << true << "{}";
    QTest::newRow("array, no login") << QByteArray("[1,2]") << false << "-9999 no business or loginid";
    QTest::newRow("array, logged in") << QByteArray("[1,2]") << true << "{}";
    QTest::newRow("no appid, no login") << "{" + archives + "}" << false << "-9999 no business or loginid";
    QTest::newRow("no appid, logged in") << "{" + archives + ",\"token\":\"%TOKEN%\"}" << true << "{}";
    // A logged-in request without appid gets "{}" even without a token, so the appid is checked
    // before the token.
    QTest::newRow("no appid nor token, logged in") << "{" + archives + "}" << true << "{}";
    QTest::newRow("appid in capitals") << "{\"appid\":\"VESK\"," + archives + ",\"token\":\"%TOKEN%\"}" << true << "{}";
    QTest::newRow("appid a number") << "{\"appid\":1," + archives + ",\"token\":\"%TOKEN%\"}" << true << "{}";
    QTest::newRow("no count") << QByteArray(R"({"appid":"vesk","cmd":"archivescategorys","token":"%TOKEN%"})") << true
                              << "{}";
    // A count that differs from the number of arguments is rejected with "{}".
    QTest::newRow("count 2, one arg") << QByteArray(
        R"({"appid":"vesk","cmd":"archivescategorys","count":2,"args":[1],"token":"%TOKEN%"})")
                                      << true << "{}";
    // A count given as text reads as 0, which matches zero arguments, so the call succeeds.
    QTest::newRow("count as text is 0") << QByteArray(
        R"({"appid":"vesk","cmd":"archivescategorys","count":"1","token":"%TOKEN%"})")
                                        << true << "ok";
    QTest::newRow("unknown command") << QByteArray(R"({"appid":"vesk","cmd":"dropall","count":0,"token":"%TOKEN%"})")
                                     << true << "{}";
    // A missing token and a wrong token get the same refusal.
    QTest::newRow("no token") << QByteArray(R"({"appid":"vesk","cmd":"archivescategorys","count":0})") << true
                              << "-9999 difference token";
    QTest::newRow("wrong token") << QByteArray(R"({"appid":"vesk","cmd":"archivescategorys","count":0,"token":"X"})")
                                 << true << "-9999 difference token";
    QTest::newRow("no login") << "{\"appid\":\"vesk\"," + archives + "}" << false << "-9999 no business or loginid";
    // Command names match in any case, as the LOGIN row below also shows.
    QTest::newRow("command name in capitals")
        << QByteArray(R"({"appid":"vesk","cmd":"ArchivesCategorys","count":0,"token":"%TOKEN%"})") << true << "ok";
    // login checks that there is exactly one argument, with the same message for zero and for two
    // arguments.
    QTest::newRow("login without args") << QByteArray(R"({"appid":"vesk","cmd":"login","count":0})") << false
                                        << "参数错误1";
    QTest::newRow("login in capitals") << QByteArray(
        R"({"appid":"vesk","cmd":"LOGIN","count":1,"args":[{"loginname":"zhang","password":"x"}]})")
                                       << false << "登陆失败-用户名或密码不正确！";
    QTest::newRow("login without password")
        << QByteArray(R"({"appid":"vesk","cmd":"login","count":1,"args":[{"loginname":"zhang"}]})") << false
        << "用户名或密码不能为空";
    QTest::newRow("login with two args") << QByteArray(R"({"appid":"vesk","cmd":"login","count":2,"args":[{},{}]})")
                                         << false << "参数错误1";
}

void TestPortico::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, logIn);
    QFETCH(QString, expected);

    // Logged-in rows use a fresh login, so each row starts from its own session.
    WebClient client = logIn ? loggedIn() : WebClient(m_portico->port());
    const QByteArray cookieBefore = client.cookie;
    body.replace("%TOKEN%", client.token.toUtf8());
    const Reply reply = client.post(body);
    QCOMPARE(reply.status, 200);
    // Every reply, including refusals, is status 200 with this exact Content-Type value.
    QCOMPARE(reply.headers.value("content-type"), QByteArray("application/json;charset:utf-8"));
    const QJsonObject json = reply.json();
    // "{}" rows need the body to be exactly those two bytes, not merely an empty JSON object.
    if (expected == QLatin1String("{}")) {
        QCOMPARE(reply.body, QByteArray("{}"));
    } else if (expected == QLatin1String("ok")) {
        QCOMPARE(json.value("code").toInt(), 0);
    } else {
        QCOMPARE(msgOf(json), expected);
        QCOMPARE(json.value("appid").toString(), QStringLiteral("vesk"));
        QCOMPARE(json.value("count").toInt(), 0);
        QVERIFY(!json.contains("result"));
        // Refusals starting with -9999 carry that code, and every other refusal carries -1.
        QCOMPARE(json.value("code").toInt(), expected.startsWith("-9999") ? -9999 : -1);
    }
    // Unparsable bodies never make a session.
    if (body.isEmpty() || body == "hello")
        QCOMPARE(client.cookie, cookieBefore);
}

void TestPortico::tooLargeBody()
{
    WebClient client(m_portico->port());
    // A single JSON string of 1,048,592 letters (1024 * 1024 + 16) plus the wrapper is refused
    // with 413.
    QByteArray body = R"({"appid":"vesk","cmd":"login","count":0,"pad":")";
    body += QByteArray(1024 * 1024 + 16, 'a');
    body += "\"}";
    // The next body, 1,000,000 spaces plus "{}", is 1,000,002 bytes and is still read. The limit
    // therefore lies between these two sizes.
    QCOMPARE(client.post(body).status, 413);
    // Just under the limit is read and answered.
    QCOMPARE(client.post(QByteArray(1000 * 1000, ' ') + "{}").status, 200);
}

void TestPortico::login()
{
    WebClient client(m_portico->port());
    // The baseline for the admin refusals, since earlier tests may have written such lines
    // already.
    const int adminLines = countLines(QStringLiteral("login"), QStringLiteral("不能远程访问"));
    // The admin name is refused in any letter case, and each refusal writes one log line, so three
    // attempts add exactly three.
    for (const char* name : {"admin", "Admin", "ADMIN"}) {
        const QJsonObject reply = client.login(QString::fromLatin1(name), PorticoFixture::adminPassword);
        QCOMPARE(msgOf(reply), QStringLiteral("登陆失败-用户名[admin]不能远程访问！"));
    }
    QCOMPARE(countLines(QStringLiteral("login"), QStringLiteral("不能远程访问")), adminLines + 3);

    // The administrator account under another name is refused by its fixed id, and
    // only that refusal is logged.
    const int rootLines = countUserLines(QStringLiteral("root"), QStringLiteral("login"));
    // Renames the admin account through SQL and restores the name right after the login, before
    // any check, so a failing check cannot leave the account renamed for later tests.
    PorticoFixture::exec(
        QStringLiteral("update [sys_user] set [loginName]='root' where [sys_id]='%1'").arg(DbUser::adminSysId()));
    const QJsonObject root = client.login(QStringLiteral("root"), PorticoFixture::adminPassword);
    PorticoFixture::exec(
        QStringLiteral("update [sys_user] set [loginName]='admin' where [sys_id]='%1'").arg(DbUser::adminSysId()));
    // Refused with the fixed admin name in the message even though "root" was sent, so the refusal
    // goes by the account id, not by the login name.
    QCOMPARE(msgOf(root), QStringLiteral("登陆失败-用户名[admin]不能远程访问！"));
    QCOMPARE(countLines(QStringLiteral("login"), QStringLiteral("不能远程访问")), adminLines + 4);
    // The one new line is logged under the name that was sent.
    QCOMPARE(countUserLines(QStringLiteral("root"), QStringLiteral("login")), rootLines + 1);
    QVERIFY(client.token.isEmpty());

    // A wrong password is refused by the business layer and logged with the address.
    QCOMPARE(msgOf(client.login(QStringLiteral("zhang"), QString())), QStringLiteral("登陆失败-用户名或密码不正确！"));
    // At least one rather than exactly one, because earlier tests also send wrong passwords.
    QVERIFY(countLines(QStringLiteral("login"), QStringLiteral("用户名或密码不正确！ ip:127.0.0.1")) >= 1);

    // The first successful login on this client, so its token is set only now.
    const QJsonObject ok = client.login(QStringLiteral("zhang"));
    QCOMPARE(ok.value("code").toInt(), 0);
    QCOMPARE(msgOf(ok), QStringLiteral("登陆成功"));
    // The reply's count is the number of entries in result, here the single user object.
    QCOMPARE(ok.value("count").toInt(), 1);
    const QJsonObject result = ok.value("result").toArray().at(0).toObject();
    QCOMPARE(result.value("username").toString(), QStringLiteral("张三"));
    QCOMPARE(result.value("appname").toString(), QStringLiteral("测试系统"));
    QCOMPARE(result.value("unitname").toString(), QStringLiteral("测试单位名"));
    QCOMPARE(result.value("menus").toString(), QStringLiteral("dazl|dajs|dajsfull|"));
    const QString token = result.value("token").toString();
    const QString id = result.value("id").toString();
    // Upper-case hexadecimal groups 8-4-4-4-12 without braces.
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QVERIFY(form.match(token).hasMatch());
    QVERIFY(form.match(id).hasMatch());
    QVERIFY(token != id);

    // A user without a display name is shown by the login name.
    WebClient li(m_portico->port());
    // li was created with an empty display name, so the reply shows the login name.
    QCOMPARE(li.login(QStringLiteral("li")).value("result").toArray().at(0).toObject().value("username").toString(),
             QStringLiteral("li"));
}

void TestPortico::repeatedLogin()
{
    // getarchives is called first so that the session holds both a Business object and a cached
    // level object before the second login.
    WebClient client = loggedIn();
    const QString firstToken = client.token;
    // The session's Business and its cached level object exist after a record command.
    QCOMPARE(
        client
            .call("getarchives",
                  {QJsonObject{{"cid", PorticoFixture::categoryId},
                               {"le", 2},
                               {"cols", QJsonArray{QJsonObject{{"cid", m_fx.columns2.value("题名")}, {"dk", "t"}}}}}})
            .value("code")
            .toInt(),
        0);
    // Reads the server-side objects straight from the session store, using the same keys the
    // service uses.
    qtwebapp::HttpSession session = g_sessionStore->getSession(client.sessionId());
    QVERIFY(!session.isNull());
    auto* first = static_cast<Business*>(WebServicesInterface::pointerOf(session, WebServicesInterface::keyBusiness));
    auto* levelOp = static_cast<BuArchiveCategoryLevel*>(
        WebServicesInterface::pointerOf(session, WebServicesInterface::keyLevelOp));
    QVERIFY(first && levelOp);
    // QSignalSpy records destroyed() as it is emitted, so a count of 1 right after the login shows
    // the objects were deleted during that login and not by a deleteLater on an event loop.
    QSignalSpy businessGone(first, &QObject::destroyed);
    QSignalSpy levelGone(levelOp, &QObject::destroyed);

    QCOMPARE(client.login(QStringLiteral("wang")).value("code").toInt(), 0);
    // Freed during the second login, not later by an event loop.
    QCOMPARE(businessGone.count(), 1);
    QCOMPARE(levelGone.count(), 1);
    // The same session now belongs to wang and has no cached level object left.
    QCOMPARE(session.get(WebServicesInterface::keyLoginId).toString(), QStringLiteral("wang"));
    QVERIFY(!session.contains(WebServicesInterface::keyLevelOp));

    const QString secondToken = client.token;
    // The token of the first login no longer works on this session, and only the newest one does.
    client.token = firstToken;
    QCOMPARE(msgOf(client.call("archivescategorys", {})), QStringLiteral("-9999 difference token"));
    client.token = secondToken;
    QCOMPARE(client.call("archivescategorys", {}).value("code").toInt(), 0);
}

void TestPortico::goneAccountLogsOut_data()
{
    // change is the SQL set-clause that makes the account unusable, and restore is the one that
    // makes it usable again.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("restore");
    QTest::newRow("deleted") << "[isdel]=1"
                             << "[isdel]=0";
    QTest::newRow("expired") << "[expiretime]='2000-01-01'"
                             << "[expiretime]='9999-12-31'";
}

void TestPortico::goneAccountLogsOut()
{
    QFETCH(QString, change);
    QFETCH(QString, restore);
    // Two users, so the test can show that only the changed account is affected.
    WebClient wang = loggedIn(QStringLiteral("wang"));
    WebClient zhang = loggedIn();
    QCOMPARE(wang.call("archivescategorys", {}).value("code").toInt(), 0);

    // Deleted or expired after the login: every further request sends the client to log in.
    const QString update = QStringLiteral("update [sys_user] set %1 where [loginName]='wang'");
    // The account is changed while its session is still logged in.
    QCOMPARE(PorticoFixture::exec(update.arg(change)), 1);
    // Each later request on the old session is answered with the same -9999 message, whatever the
    // command.
    const QJsonObject refused = wang.call("archivescategorys", {});
    const QJsonObject again = wang.call("searchitem", {"通知", QJsonArray{PorticoFixture::categoryId}});
    // A new login while the account is unusable gets the same generic message as a wrong password.
    const QJsonObject relogin = wang.login(QStringLiteral("wang"));
    const QJsonObject other = zhang.call("archivescategorys", {});
    // Restores the account before any check, so a failing check cannot leave it unusable for the
    // rest of the run.
    QCOMPARE(PorticoFixture::exec(update.arg(restore)), 1);

    QCOMPARE(msgOf(refused), QStringLiteral("-9999 用户已删除或已过期，请重登陆！"));
    QCOMPARE(refused.value("code").toInt(), -9999);
    QCOMPARE(msgOf(again), msgOf(refused));
    QCOMPARE(msgOf(relogin), QStringLiteral("登陆失败-用户名或密码不正确！"));
    QCOMPARE(other.value("code").toInt(), 0);
    // Usable again, the account logs in and works.
    QCOMPARE(wang.login(QStringLiteral("wang")).value("code").toInt(), 0);
    QCOMPARE(wang.call("archivescategorys", {}).value("code").toInt(), 0);
}

void TestPortico::goneAccountDownloadsNothing_data()
{
    // Uses the same two account changes as goneAccountLogsOut.
    goneAccountLogsOut_data();
}

void TestPortico::goneAccountDownloadsNothing()
{
    QFETCH(QString, change);
    QFETCH(QString, restore);
    WebClient zhang = loggedIn();
    const QString pdf = m_fx.r1.files.at(0);
    // getfile registers the file in the session. The download then fetches it by its name.
    QCOMPARE(zhang.call("getfile", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"filename", pdf}}})
                 .value("code")
                 .toInt(),
             0);
    const int downloads = countUserLines(QStringLiteral("zhang"), QStringLiteral("downloadFile"));
    QCOMPARE(zhang.send("GET", QStringLiteral("/getfile/") + pdf).status, 200);
    // QTRY_COMPARE polls, since the download line may be written after the response has already
    // arrived.
    QTRY_COMPARE(countUserLines(QStringLiteral("zhang"), QStringLiteral("downloadFile")), downloads + 1);
    const qtwebapp::HttpSession session = g_sessionStore->getSession(zhang.sessionId());
    QVERIFY(!session.isNull());

    // Deleted or expired after the registration: the download is refused and does
    // not keep the session alive.
    const QString update = QStringLiteral("update [sys_user] set %1 where [loginName]='zhang'");
    QCOMPARE(PorticoFixture::exec(update.arg(change)), 1);
    // The session's last-access time is taken before the refused download. The 20 ms pause makes
    // sure a touch would change the value.
    const qint64 lastAccess = session.getLastAccess();
    QThread::msleep(20);
    const Reply refused = zhang.send("GET", QStringLiteral("/getfile/") + pdf);
    const qint64 accessAfter = session.getLastAccess();
    // Restores the account before any check, as in goneAccountLogsOut.
    QCOMPARE(PorticoFixture::exec(update.arg(restore)), 1);
    QVERIFY(refused.status != 200);
    QVERIFY(!refused.body.contains("file"));
    // An unchanged time shows the refused request did not touch the session.
    QCOMPARE(accessAfter, lastAccess);

    // Usable again, the same registration downloads again; the refusal logged nothing.
    QCOMPARE(zhang.send("GET", QStringLiteral("/getfile/") + pdf).status, 200);
    // Two lines in all: the refused request added none.
    QTRY_COMPARE(countUserLines(QStringLiteral("zhang"), QStringLiteral("downloadFile")), downloads + 2);
}

void TestPortico::loginGivesNewSession()
{
    // Shared by the getfile calls below.
    const QString pdf = m_fx.r1.files.at(0);
    const QJsonArray pdfArgs{QJsonObject{{"cid", PorticoFixture::categoryId}, {"filename", pdf}}};
    // A session id obtained by an attacker and planted in the victim's client before the login.
    WebClient attacker(m_portico->port());
    // An unauthenticated call is refused but still creates a session and sets its cookie.
    QCOMPARE(msgOf(attacker.call("archivescategorys", {})), QStringLiteral("-9999 no business or loginid"));
    QVERIFY(!attacker.cookie.isEmpty());
    WebClient victim(m_portico->port());
    // The second client starts with the first client's session cookie before it logs in.
    victim.cookie = attacker.cookie;
    // The login answers with a new session id and removes the old one from the store.
    QCOMPARE(victim.login(QStringLiteral("zhang")).value("code").toInt(), 0);
    QVERIFY(victim.cookie != attacker.cookie);
    QVERIFY(g_sessionStore->getSession(attacker.sessionId()).isNull());
    QVERIFY(!g_sessionStore->getSession(victim.sessionId()).isNull());

    // What the victim registers and does afterwards is out of the planted id's reach.
    QCOMPARE(victim.call("getfile", pdfArgs).value("code").toInt(), 0);
    QCOMPARE(victim.send("GET", QStringLiteral("/getfile/") + pdf).status, 200);
    // The old cookie no longer reaches any session, so the file registered by the new session is
    // not served through it.
    QVERIFY(attacker.send("GET", QStringLiteral("/getfile/") + pdf).status != 200);
    // Even with the current token, the old cookie's requests have no session with a login behind
    // them.
    attacker.token = victim.token;
    QCOMPARE(msgOf(attacker.call("archivescategorys", {})), QStringLiteral("-9999 no business or loginid"));
    QCOMPARE(victim.call("archivescategorys", {}).value("code").toInt(), 0);

    // A second login moves the session again and forgets the files the first one registered.
    const QByteArray first = victim.cookie;
    // A second login on the same client again issues a new session id.
    QCOMPARE(victim.login(QStringLiteral("zhang")).value("code").toInt(), 0);
    QVERIFY(victim.cookie != first);
    // Files registered under the previous session id are not carried over.
    QVERIFY(victim.send("GET", QStringLiteral("/getfile/") + pdf).status != 200);
    // A failed login keeps the session as it is.
    const QByteArray second = victim.cookie;
    // A failed login leaves the cookie and the logged-in session as they were.
    QCOMPARE(msgOf(victim.login(QStringLiteral("zhang"), QStringLiteral("wrong"))),
             QStringLiteral("登陆失败-用户名或密码不正确！"));
    QCOMPARE(victim.cookie, second);
    QCOMPARE(victim.call("archivescategorys", {}).value("code").toInt(), 0);
}

void TestPortico::loginNameBeyondAnyAccount()
{
    WebClient client(m_portico->port());
    const QString refused = QStringLiteral("登陆失败-用户名或密码不正确！");
    // The longest name an account can have is looked up and logged as always.
    const QString longest(64, QLatin1Char('y'));
    // 64 characters is expected to be the longest login name an account can have. Such a name is
    // looked up and logged under that name.
    QCOMPARE(msgOf(client.login(longest)), refused);
    // Exactly 1, because no other test uses this name.
    QCOMPARE(countUserLines(longest, QStringLiteral("login")), 1);

    // Longer ones are refused alike before anything is logged, however long.
    qint64 logSize = 0;
    // The total length of all log lines before the long names are sent.
    for (const QString& line : PorticoFixture::logLines())
        logSize += line.size();
    // 65 characters, 1,000, and 409,600 (400 * 1024): each is refused with the same message, and
    // none appears in the log.
    for (int length : {65, 1000, 400 * 1024}) {
        const QString name(length, QLatin1Char('z'));
        QCOMPARE(msgOf(client.login(name)), refused);
        QCOMPARE(countUserLines(name, QStringLiteral("login")), 0);
    }
    qint64 logSizeAfter = 0;
    for (const QString& line : PorticoFixture::logLines())
        logSizeAfter += line.size();
    // An unchanged total shows that nothing at all was logged, not only nothing under these names.
    QCOMPARE(logSizeAfter, logSize);
}

void TestPortico::refusalsCostTheSameHashing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("change");
    // An empty change means the name is used as it is. Otherwise wang's account is changed for
    // this row.
    QTest::newRow("unknown name") << "nobody"
                                  << "";
    QTest::newRow("empty name") << ""
                                << "";
    QTest::newRow("deleted account") << "wang"
                                     << "[isdel]=1";
    QTest::newRow("expired account") << "wang"
                                     << "[expiretime]='2000-01-01'";
}

void TestPortico::refusalsCostTheSameHashing()
{
    QFETCH(QString, name);
    QFETCH(QString, change);
    // Every login here is refused, so the client keeps no token.
    WebClient client(m_portico->port());
    // Counts the password derivations one refused login spends. If the message is not the usual
    // refusal, it returns 0, and the final comparison fails against a baseline of at least 1.
    auto hashings = [&](const QString& loginName) {
        const quint64 before = PasswordHash::derivationCount();
        const QString msg = msgOf(client.login(loginName, QStringLiteral("wrong")));
        const quint64 spent = PasswordHash::derivationCount() - before;
        return msg == QStringLiteral("登陆失败-用户名或密码不正确！") ? spent : quint64(0);
    };
    // A wrong password of an existing account is the measure.
    const quint64 wrongPassword = hashings(QStringLiteral("zhang"));
    // A wrong password for an existing account must cost at least one derivation to be a usable
    // baseline.
    QVERIFY(wrongPassword >= 1);
    const QString update = QStringLiteral("update [sys_user] set %1 where [loginName]='wang'");
    // Picks the restore clause that matches the kind of change made in this row.
    const QString restore = change.startsWith(QLatin1String("[isdel]")) ? QStringLiteral("[isdel]=0")
                                                                        : QStringLiteral("[expiretime]='9999-12-31'");
    if (!change.isEmpty())
        QCOMPARE(PorticoFixture::exec(update.arg(change)), 1);
    // Restored right after the measurement and before the comparison, so a failure cannot leave
    // wang unusable.
    const quint64 spent = hashings(name);
    if (!change.isEmpty())
        QCOMPARE(PorticoFixture::exec(update.arg(restore)), 1);
    // Unknown, empty, deleted and expired names must all cost exactly as many derivations as a
    // wrong password.
    QCOMPARE(spent, wrongPassword);
}

void TestPortico::busySession()
{
    WebClient client = loggedIn();
    // Selects the slow branch of the hook below.
    hookMode = 1;
    // Static, so that the capture-less hook lambda can reach them.
    static std::atomic<bool> entered{false};
    static std::atomic<bool> release{false};
    entered = false;
    release = false;
    // On the server thread, the hook holds "archivescategorys" for at most 1000 × 10 ms = 10 s, or
    // until the test sets release.
    WebServicesController::setProcessHook([](const QString& cmd) {
        if (hookMode == 1 && cmd == QLatin1String("archivescategorys")) {
            entered = true;
            for (int i = 0; i < 1000 && !release; ++i)
                QThread::msleep(10);
        }
    });
    QJsonObject slow;
    // The slow request runs on its own thread with a copy of the client, so it uses the same
    // cookie and token.
    std::thread worker([&]() {
        WebClient copy = client;
        slow = copy.call("archivescategorys", {});
    });
    // Waits until the slow request is inside the hook, so the next request surely overlaps it.
    QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 10000);
    WebClient second = client;
    // A second request on the same session while the first is still running gets "busy" with code
    // -9998.
    const QJsonObject refused = second.call("getarchive", {QJsonObject{}});
    // Releases the slow request before join, otherwise the worker would wait the full 10 s.
    release = true;
    worker.join();
    // The hook is cleared before the checks, so a failing check cannot leave it in place for later
    // tests.
    WebServicesController::setProcessHook(nullptr);
    hookMode = 0;
    QCOMPARE(msgOf(refused), QStringLiteral("busy"));
    QCOMPARE(refused.value("code").toInt(), -9998);
    QCOMPARE(slow.value("code").toInt(), 0);
    // The flag is cleared once the running request is done.
    QCOMPARE(client.call("archivescategorys", {}).value("code").toInt(), 0);
}

void TestPortico::throwingCommand()
{
    WebClient client = loggedIn();
    // The hook throws from inside command processing.
    WebServicesController::setProcessHook([](const QString& cmd) {
        if (cmd == QLatin1String("getarchive"))
            throw std::runtime_error("command failed");
    });
    // The exception becomes an ordinary reply with code -1 instead of breaking the connection.
    const QJsonObject reply = client.call("getarchive", {QJsonObject{}});
    WebServicesController::setProcessHook(nullptr);
    // The message text is checked exactly as the service spells it.
    QCOMPARE(msgOf(reply), QStringLiteral("unkown error!"));
    QCOMPARE(reply.value("code").toInt(), -1);
    // The session is usable again afterwards, so its busy state was cleared despite the throw.
    QCOMPARE(client.call("archivescategorys", {}).value("code").toInt(), 0);
}

void TestPortico::processHookReplacedWhileServing()
{
    // Clients keep requesting while the hook is replaced and cleared again and again;
    // a running hook reads its own captured text after the next one was set.
    const int clients = 4;
    // Four separate logged-in sessions, so the busy check of one session never refuses another
    // thread's request.
    std::vector<WebClient> sessions;
    for (int i = 0; i < clients; ++i)
        sessions.push_back(loggedIn());
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // Each thread repeats its request until stop is set. Any reply without code 0, including a
    // missing code read as -1, counts as a failure.
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i]() {
            while (!stop) {
                if (sessions[size_t(i)].call("archivescategorys", {}).value("code").toInt(-1) != 0)
                    ++failed;
            }
        });
    }
    // 300 rounds. Each installs a hook that captures its own 512-character string of a single
    // letter, and every third round also clears the hook.
    for (int round = 0; round < 300; ++round) {
        const QString text = QString(512, QLatin1Char(char('a' + round % 26)));
        // A running hook sleeps 200 µs and then checks that its captured text is still whole. ran
        // counts only hooks that saw an intact string.
        WebServicesController::setProcessHook([text, &ran](const QString&) {
            QThread::usleep(200);
            if (text.size() == 512 && text.at(0) == text.at(511))
                ++ran;
        });
        // Gives the hook 300 µs to be picked up by a request before it is replaced.
        QThread::usleep(300);
        if (round % 3 == 0)
            WebServicesController::setProcessHook(nullptr);
    }
    // Cleared before stop, so the last requests run without a hook.
    WebServicesController::setProcessHook(nullptr);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // No request failed while the hook changed under it, and at least one hook ran to its check.
    QCOMPARE(failed.load(), 0);
    QVERIFY(ran.load() > 0);
}

void TestPortico::sessionInUseAndSessionEnd()
{
    WebClient client = loggedIn();
    // The hook runs on a server thread and finds the test client's session through this key.
    hookSession = client.sessionId();
    hookInUse = -1;
    // Inside the request, the hook reads the session's in-use state and runs the expiry sweep. The
    // call's code 0 shows the sweep left the running session alone.
    WebServicesController::setProcessHook([](const QString&) {
        const qtwebapp::HttpSession running = g_sessionStore->getSession(hookSession);
        hookInUse = running.isInUse() ? 1 : 0;
        // The sweep finds it in use, whatever its idle time.
        g_sessionStore->removeExpiredSessions();
    });
    QCOMPARE(client.call("archivescategorys", {}).value("code").toInt(), 0);
    WebServicesController::setProcessHook(nullptr);
    // 1 means the session was marked in use while its command ran.
    QCOMPARE(hookInUse.load(), 1);

    // Ending the session frees its Business and cached level object at once.
    client.call("getarchives",
                {QJsonObject{{"cid", PorticoFixture::categoryId},
                             {"le", 2},
                             {"cols", QJsonArray{QJsonObject{{"cid", m_fx.columns2.value("题名")}, {"dk", "t"}}}}}});
    // getarchives has just filled the session with a Business object and a cached level object.
    qtwebapp::HttpSession session = g_sessionStore->getSession(client.sessionId());
    QVERIFY(!session.isNull());
    auto* business
        = static_cast<Business*>(WebServicesInterface::pointerOf(session, WebServicesInterface::keyBusiness));
    auto* levelOp = static_cast<BuArchiveCategoryLevel*>(
        WebServicesInterface::pointerOf(session, WebServicesInterface::keyLevelOp));
    QVERIFY(business && levelOp);
    QSignalSpy businessGone(business, &QObject::destroyed);
    QSignalSpy levelGone(levelOp, &QObject::destroyed);
    // Removing the session directly destroys both objects before the call returns, as the spies
    // show.
    g_sessionStore->removeSession(session);
    QCOMPARE(businessGone.count(), 1);
    QCOMPARE(levelGone.count(), 1);
    // The client's cookie now names no session, so the next call is answered as not logged in.
    QCOMPARE(msgOf(client.call("archivescategorys", {})), QStringLiteral("-9999 no business or loginid"));
}

void TestPortico::archiveCategories()
{
    WebClient client = loggedIn();
    const QJsonObject reply = client.call("archivescategorys", {});
    QCOMPARE(reply.value("code").toInt(), 0);
    QCOMPARE(reply.value("count").toInt(), 1);
    // The reply holds a single root node with everything below it.
    const QJsonObject root = reply.value("result").toArray().at(0).toObject();
    QCOMPARE(root.value("name").toString(), QStringLiteral("我的档案"));
    QCOMPARE(root.value("id").toString(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    // Every template row: three templates of a header row and two levels each.
    const QJsonArray templates = root.value("templates").toArray();
    // 9 rows: three templates, each with a header row and two levels.
    QCOMPARE(templates.size(), 9);
    // QJsonObject::keys() returns the keys sorted, so each expected list is written in
    // alphabetical order.
    QCOMPARE(templates.at(0).toObject().keys(), QStringList({"columnCount", "id", "level", "name"}));

    // "uints" is the key the reply uses for its list of units.
    const QJsonArray units = root.value("uints").toArray();
    QCOMPARE(units.size(), 1); // never the all-zero unit
    const QJsonObject unit = units.at(0).toObject();
    QCOMPARE(unit.value("id").toString(), PorticoFixture::unitId);
    QCOMPARE(unit.value("code").toString(), QStringLiteral("Z001"));
    QCOMPARE(unit.value("qzh").toString(), QStringLiteral("Z001"));
    // The two departments the fixture gave the unit.
    QCOMPARE(unit.value("unitjgwt").toArray().size(), 2);
    QCOMPARE(unit.value("unitjgwt").toArray().at(0).toObject().keys(),
             QStringList({"categoryid", "code", "comboxid", "id", "name"}));
    // Only the granted category.
    const QJsonArray archives = unit.value("archives").toArray();
    // The unit holds two categories, but zhang was granted only one.
    QCOMPARE(archives.size(), 1);
    const QJsonObject category = archives.at(0).toObject();
    QCOMPARE(category.value("id").toString(), PorticoFixture::categoryId);
    QCOMPARE(category.value("name").toString(), PorticoFixture::categoryName);
    QCOMPARE(category.keys(), QStringList({"columnTemplate", "combox", "dir", "id", "level", "name", "templateid"}));
    QVERIFY(!category.value("combox").toArray().isEmpty());
    QVERIFY(!category.value("dir").toArray().isEmpty());
    QCOMPARE(category.value("dir").toArray().at(0).toObject().keys(), QStringList({"code", "name"}));
    QCOMPARE(category.value("columnTemplate").toArray().at(0).toObject().keys(),
             QStringList({"archiveTemplateid", "fixsize", "id", "name", "size", "type"}));
    const QJsonArray levels = category.value("level").toArray();
    // Both levels of the box template. Index 1 is the file level.
    QCOMPARE(levels.size(), 2);
    const QJsonObject level2 = levels.at(1).toObject();
    QCOMPARE(level2.value("level").toInt(), 2);
    QCOMPARE(level2.value("tid").toString(), QStringLiteral("00000001-0001-0000-0000-000000000000"));
    QCOMPARE(level2.keys(), QStringList({"attachment", "columnCount", "columns", "combine", "comboxes", "fillzero",
                                         "inc", "level", "link", "name", "tid"}));
    const QJsonObject column = level2.value("columns").toArray().at(0).toObject();
    QCOMPARE(column.keys(), QStringList({"categoryid", "columnTemplateid", "id", "isedit", "isfix", "isnotnull",
                                         "issearch", "isshow", "istable", "level", "maxsize", "name", "searchOrder",
                                         "showOrder", "tableOrder", "type", "visiable"}));
    QVERIFY(column.value("visiable").toBool());
    QCOMPARE(level2.value("combine").toArray().at(0).toObject().keys(),
             QStringList({"categoryid", "columnid", "conditonString", "id", "iscolumni", "level"}));
    QCOMPARE(level2.value("attachment").toArray().at(0).toObject().keys(),
             QStringList({"categoryid", "conditionString", "id", "iscolumnid", "level"}));
    QCOMPARE(level2.value("comboxes").toArray().at(0).toObject().keys(),
             QStringList({"categoryid", "columnid", "comboxid", "id", "level"}));
    QCOMPARE(level2.value("inc").toArray().at(0).toObject().keys(),
             QStringList({"categoryid", "columnid", "conditionColumnid", "id", "level"}));
    QCOMPARE(level2.value("fillzero").toArray().at(0).toObject().keys(),
             QStringList({"categoryid", "columnid", "id", "length", "level"}));
    const QJsonObject level1 = levels.at(0).toObject();
    QCOMPARE(level1.value("link").toArray().at(0).toObject().keys(),
             QStringList({"categoryid", "columnid", "id", "level", "nextcolumnid"}));

    // A user without any data privilege sees no unit, but the templates.
    WebClient wang = loggedIn(QStringLiteral("wang"));
    const QJsonObject none = wang.call("archivescategorys", {}).value("result").toArray().at(0).toObject();
    // wang has no data privilege, so no unit is listed, but the template rows still are.
    QCOMPARE(none.value("uints").toArray().size(), 0);
    QCOMPARE(none.value("templates").toArray().size(), 9);
}

void TestPortico::getArchives()
{
    WebClient client = loggedIn();
    const QString title = m_fx.columns2.value("题名");
    const QString term = m_fx.columns2.value("保管期限");
    // Builds a getarchives argument for the file level with two columns under the keys "title" and
    // "term". Keys in extra are added or replace the defaults.
    auto args = [&](const QJsonObject& extra) {
        QJsonObject object{{"cid", PorticoFixture::categoryId},
                           {"le", 2},
                           {"cols", QJsonArray{QJsonObject{{"cid", title}, {"dk", "title"}},
                                               QJsonObject{{"cid", term}, {"dk", "term"}}}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        return QJsonArray{object};
    };

    // Without a page: the total first, then the arranged records in order.
    QJsonObject reply = client.call("getarchives", args({}));
    QCOMPARE(reply.value("code").toInt(), 0);
    QJsonArray result = reply.value("result").toArray();
    // count is 3 records while result holds 4 entries, because the total object comes first when
    // no page is given.
    QCOMPARE(reply.value("count").toInt(), 3);
    QCOMPARE(result.size(), 4);
    QCOMPARE(result.at(0).toObject(), QJsonObject({{"totalRecordsCount", 3}}));
    // The level's default sort: the archive number, whose retention code orders D10, D30, Y.
    QCOMPARE(result.at(1).toObject().value("id").toString(), m_fx.r3.id);
    QCOMPARE(result.at(2).toObject().value("id").toString(), m_fx.r2.id);
    QJsonObject first = result.at(3).toObject();
    QCOMPARE(first.value("id").toString(), m_fx.r1.id);
    QCOMPARE(first.value("title").toString(), QStringLiteral("关于档案工作的通知"));
    QCOMPARE(first.value("term").toString(), QStringLiteral("永久")); // the option name, not its code
    // fj: r1 gives 5 ("two files, indexed"), r2 without files gives 0, and r3 with one file gives
    // 2.
    QCOMPARE(first.value("fj").toInt(), 5);                           // two files, indexed
    QCOMPARE(result.at(2).toObject().value("fj").toInt(), 0);
    QCOMPARE(result.at(1).toObject().value("fj").toInt(), 2);

    // A page of 0 or below behaves like no page: the total object still comes first.
    for (int page : {0, -3}) {
        reply = client.call("getarchives", args({{"curPage", page}}));
        QCOMPARE(reply.value("result").toArray().at(0).toObject().value("totalRecordsCount").toInt(), 3);
    }
    // Page 1 holds the records alone, without the total object.
    reply = client.call("getarchives", args({{"curPage", 1}}));
    QCOMPARE(reply.value("count").toInt(), 3);
    QCOMPARE(reply.value("result").toArray().size(), 3);
    QCOMPARE(reply.value("result").toArray().at(2).toObject().value("id").toString(), m_fx.r1.id);
    // Only three records exist, so page 2 is empty with count 0.
    reply = client.call("getarchives", args({{"curPage", 2}}));
    QCOMPARE(reply.value("count").toInt(), 0);
    QCOMPARE(reply.value("result").toArray(), QJsonArray());
    // A far page is not an error, just empty.
    reply = client.call("getarchives", args({{"curPage", 1000000}}));
    QCOMPARE(reply.value("code").toInt(), 0);
    QCOMPARE(reply.value("result").toArray(), QJsonArray());

    // Filters: incomplete ones and unknown operators are skipped.
    reply = client.call(
        "getarchives",
        args({{"curPage", 1},
              {"filters", QJsonArray{QJsonObject{{"columnid", title}, {"condition", "like"}, {"value", "通知"}},
                                     QJsonObject{{"columnid", title}, {"condition", "!="}, {"value", "x"}},
                                     QJsonObject{{"columnid", title}, {"condition", "="}, {"value", ""}}}}}));
    // Only the like-filter applies. "!=" is not a known operator and an empty value makes a filter
    // incomplete, so both are skipped. Of the records containing the word, "collected" and
    // "deleted" are not counted, leaving r1.
    QCOMPARE(reply.value("count").toInt(), 1);
    QCOMPARE(reply.value("result").toArray().at(0).toObject().value("id").toString(), m_fx.r1.id);
    // An option name in a filter value finds the stored code.
    reply = client.call(
        "getarchives",
        args({{"curPage", 1},
              {"filters", QJsonArray{QJsonObject{{"columnid", term}, {"condition", "="}, {"value", "30年"}}}}}));
    // The option name given in the filter matches r2, whose stored value is the option's code.
    QCOMPARE(reply.value("count").toInt(), 1);
    QCOMPARE(reply.value("result").toArray().at(0).toObject().value("id").toString(), m_fx.r2.id);

    // Second-level entry: the code wins over the name; an empty code lets the name work.
    reply = client.call("getarchives", args({{"curPage", 1}, {"dcode", "CWK"}, {"dname", "办公室"}}));
    // With both given, the code CWK selects r2 although the name points at the other department.
    QCOMPARE(reply.value("count").toInt(), 1);
    QCOMPARE(reply.value("result").toArray().at(0).toObject().value("id").toString(), m_fx.r2.id);
    // An empty code lets the department name select r2.
    reply = client.call("getarchives", args({{"curPage", 1}, {"dcode", ""}, {"dname", "财务科"}}));
    QCOMPARE(reply.value("count").toInt(), 1);
    QCOMPARE(reply.value("result").toArray().at(0).toObject().value("id").toString(), m_fx.r2.id);

    // Keys: a later equal key wins, and "id" can be replaced by a column.
    reply = client.call("getarchives", {QJsonObject{{"cid", PorticoFixture::categoryId},
                                                    {"le", 2},
                                                    {"curPage", 1},
                                                    {"cols", QJsonArray{QJsonObject{{"cid", title}, {"dk", "k"}},
                                                                        QJsonObject{{"cid", term}, {"dk", "k"}},
                                                                        QJsonObject{{"cid", title}, {"dk", "id"}}}}}});
    // With duplicate keys, the last column given wins: "k" holds the term, and "id" holds the
    // title instead of the record id.
    first = reply.value("result").toArray().at(2).toObject();
    QCOMPARE(first.value("k").toString(), QStringLiteral("永久"));
    QCOMPARE(first.value("id").toString(), QStringLiteral("关于档案工作的通知"));

    // Values that JSON must escape arrive as stored, as in the one-record reply.
    const QString note = m_fx.columns2.value("备注");
    reply = client.call("getarchives",
                        {QJsonObject{{"cid", PorticoFixture::categoryId},
                                     {"le", 2},
                                     {"curPage", 1},
                                     {"cols", QJsonArray{QJsonObject{{"cid", note}, {"dk", "备注\"键"}}}}}});
    // getarchive returns the record id, then fj, then the values in the requested order, so index
    // 2 is the stored note.
    const QString stored = client
                               .call("getarchive", {QJsonObject{{"cid", PorticoFixture::categoryId},
                                                                {"le", 2},
                                                                {"aid", m_fx.r2.id},
                                                                {"cols", QJsonArray{note}}}})
                               .value("result")
                               .toArray()
                               .at(2)
                               .toString();
    QVERIFY(stored.contains(QStringLiteral("反斜杠\\")));
    // The note under a key that itself contains a quote arrives unchanged, so both the keys and
    // the values are escaped.
    QCOMPARE(reply.value("result").toArray().at(1).toObject().value("备注\"键").toString(), stored);

    // Errors in check order.
    QCOMPARE(msgOf(client.call("getarchives", {QJsonObject{}, QJsonObject{}})), QStringLiteral("参数错误 1"));
    QCOMPARE(msgOf(client.call("getarchives", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 2}}})),
             QStringLiteral("参数错误 2"));
    QCOMPARE(msgOf(client.call("getarchives", {QJsonObject{{"cid", PorticoFixture::categoryId},
                                                           {"le", "2"},
                                                           {"cols", QJsonArray{QJsonObject{{"cid", title}}}}}})),
             QStringLiteral("参数错误 3"));
    QCOMPARE(msgOf(client.call("getarchives",
                               {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 2}, {"cols", QJsonArray()}}})),
             QStringLiteral("参数错误 3"));
    // A column id that does not exist fails while loading, after the argument checks.
    QCOMPARE(msgOf(client.call("getarchives",
                               {QJsonObject{{"cid", PorticoFixture::categoryId},
                                            {"le", 2},
                                            {"cols", QJsonArray{QJsonObject{{"cid", "nope"}, {"dk", "x"}}}}}})),
             QStringLiteral("内部错误:load3"));
    // Data privileges: a category outside the user's tree, or a level it lacks.
    const QJsonObject other
        = client.call("getarchives", {QJsonObject{{"cid", PorticoFixture::otherCategoryId},
                                                  {"le", 1},
                                                  {"cols", QJsonArray{QJsonObject{{"cid", title}, {"dk", "x"}}}}}});
    // A category outside the user's grants gets the -9999 reply that sends the client to log in
    // again.
    QCOMPARE(msgOf(other), QStringLiteral("-9999 档案库不存在，请重登陆！"));
    QCOMPARE(other.value("code").toInt(), -9999);
    QCOMPARE(msgOf(client.call("getarchives",
                               {QJsonObject{{"cid", PorticoFixture::categoryId},
                                            {"le", 3},
                                            {"cols", QJsonArray{QJsonObject{{"cid", title}, {"dk", "x"}}}}}})),
             QStringLiteral("-9999 档案库不存在，请重登陆！"));
}

void TestPortico::getArchivesPaging()
{
    // 5,003 more boxes beside the fixture's one: two pages of the box level.
    const QString table = PorticoFixture::categoryId + QStringLiteral("_1");
    const QString boxNumber = m_fx.columns1.value("盒号");
    QVERIFY(!boxNumber.isEmpty());
    // Begin and commit around the loop, so the 5003 inserts run in one transaction.
    PorticoFixture::exec(QStringLiteral("begin"));
    // Rows go straight into the level-1 table with user order values from 10 upward and the text
    // "B<n>" in column c5, so the cleanup finds them again by that prefix.
    for (int i = 0; i < 5003; ++i) {
        PorticoFixture::exec(QStringLiteral("insert into [%1]([sys_userorder],[sys_id],[c5]) values(%2,'%3','B%2')")
                                 .arg(table)
                                 .arg(i + 10)
                                 .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    }
    PorticoFixture::exec(QStringLiteral("commit"));

    WebClient client = loggedIn();
    // Omitting curPage (Undefined) sends the request without a page.
    auto page = [&](const QJsonValue& curPage) {
        QJsonObject arg{{"cid", PorticoFixture::categoryId},
                        {"le", 1},
                        {"cols", QJsonArray{QJsonObject{{"cid", boxNumber}, {"dk", "box"}}}}};
        if (!curPage.isUndefined())
            arg.insert("curPage", curPage);
        return client.call("getarchives", {arg});
    };
    QJsonObject reply = page(QJsonValue::Undefined);
    // With no page, the first 5000 records come back after the total object, so count is 5000 and
    // result has 5001 entries.
    QCOMPARE(reply.value("count").toInt(), 5000);
    QCOMPARE(reply.value("result").toArray().size(), 5001);
    // 5003 inserted rows plus the fixture's box make 5004.
    QCOMPARE(reply.value("result").toArray().at(0).toObject().value("totalRecordsCount").toInt(), 5004);
    // Also takes the total object's missing id as an empty string, so page 1 adds 5001 distinct
    // entries, and with page 2's 4 that gives 5005.
    QSet<QString> ids;
    for (const QJsonValue& record : reply.value("result").toArray())
        ids.insert(record.toObject().value("id").toString());
    // Page 2 holds the remaining 4 records, without a total object in front.
    reply = page(2);
    QCOMPARE(reply.value("count").toInt(), 4);
    QVERIFY(!reply.value("result").toArray().at(0).toObject().contains("totalRecordsCount"));
    for (const QJsonValue& record : reply.value("result").toArray())
        ids.insert(record.toObject().value("id").toString());
    // The two pages together hold every box once.
    QCOMPARE(ids.size(), 5001 + 4);
    // The fixture's own box is among those listed.
    QVERIFY(ids.contains(m_fx.box.id));
    // Removes the added boxes so later tests see only the fixture's box. The fixture box's number
    // does not start with "B".
    PorticoFixture::exec(QStringLiteral("delete from [%1] where [c5] like 'B%'").arg(table));
}

void TestPortico::getArchive()
{
    WebClient client = loggedIn();
    const QString title = m_fx.columns2.value("题名");
    const QString term = m_fx.columns2.value("保管期限");
    const QString year = m_fx.columns2.value("年度");
    auto call = [&](const QString& id, const QJsonArray& cols) {
        return client.call("getarchive",
                           {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 2}, {"aid", id}, {"cols", cols}}});
    };
    // The title column is requested twice and comes back twice, so 4 columns plus id and fj make
    // count 6.
    QJsonObject reply = call(m_fx.r1.id, {title, term, year, title});
    QCOMPARE(reply.value("count").toInt(), 6);
    QCOMPARE(reply.value("result").toArray(),
             QJsonArray({m_fx.r1.id, 5, "关于档案工作的通知", "永久", "2024", "关于档案工作的通知"}));
    reply = call(m_fx.r2.id, {title});
    QCOMPARE(reply.value("result").toArray().at(1).toInt(), 0);
    // A record still in collection is read too; a deleted one is not.
    QCOMPARE(call(m_fx.collected.id, {title}).value("result").toArray().at(2).toString(),
             QStringLiteral("收集中的通知"));
    // A removed record reads as not existing, while one in the other zone is read.
    QCOMPARE(msgOf(call(m_fx.deleted.id, {title})), QStringLiteral("没有记录"));
    QCOMPARE(msgOf(call(m_fx.r1.id, {title, "nope"})), QStringLiteral("列不存在[nope]"));
    // A quote-laden id finds nothing instead of widening the query.
    QCOMPARE(msgOf(call(QStringLiteral("' or 1=1 --"), {title})), QStringLiteral("没有记录"));
    // An aid given as a number is rejected as a bad third parameter, and a missing aid as the
    // second.
    QCOMPARE(
        msgOf(client.call(
            "getarchive",
            {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 2}, {"aid", 5}, {"cols", QJsonArray{title}}}})),
        QStringLiteral("参数错误 3"));
    QCOMPARE(
        msgOf(client.call("getarchive",
                          {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 2}, {"cols", QJsonArray{title}}}})),
        QStringLiteral("参数错误 2"));
    QCOMPARE(msgOf(client.call("getarchive", {})), QStringLiteral("参数错误 1"));
}

void TestPortico::getAttachment()
{
    WebClient client = loggedIn();
    // r1 appears twice and a number appears among the ids. Every entry gets one slot in the
    // result, in order.
    const QJsonObject reply
        = client.call("getattachment", {QJsonObject{{"cid", PorticoFixture::categoryId},
                                                    {"le", 2},
                                                    {"ids", QJsonArray{m_fx.r1.id, m_fx.r2.id, m_fx.r1.id, 7}}}});
    QCOMPARE(reply.value("code").toInt(), 0);
    QCOMPARE(reply.value("count").toInt(), 4);
    const QJsonArray files = QJsonArray::fromStringList(m_fx.r1.files);
    QCOMPARE(files.size(), 2);
    // r2 and the number both give an empty list, and each r1 entry gives both of its stored names.
    QCOMPARE(reply.value("result").toArray(), QJsonArray({files, QJsonArray(), files, QJsonArray()}));
    // The attachment table belongs to the category: any existing level lists them.
    QCOMPARE(client
                 .call("getattachment",
                       {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 1}, {"ids", QJsonArray{m_fx.r3.id}}}})
                 .value("result")
                 .toArray()
                 .at(0)
                 .toArray()
                 .size(),
             1);
    QCOMPARE(msgOf(client.call("getattachment",
                               {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 2}, {"ids", QJsonArray()}}})),
             QStringLiteral("参数错误 3"));
    QCOMPARE(msgOf(client.call("getattachment", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"le", 2}}})),
             QStringLiteral("参数错误 2"));
}

void TestPortico::getFileReadsStoredNameAsTheDesktop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("literal");
    QTest::addColumn<QString>("registered");
    QTest::newRow("a backslash, beside a file of that very name")
        << QStringLiteral("报告\\附件.txt") << true << QStringLiteral("报告/附件.txt");
    QTest::newRow("a backslash, the folder's file alone")
        << QStringLiteral("报告\\附件.txt") << false << QStringLiteral("报告/附件.txt");
    QTest::newRow("a leading backslash")
        << QStringLiteral("\\报告/附件.txt") << false << QStringLiteral("报告/附件.txt");
    QTest::newRow("backslashes climbing out of the folder")
        << QStringLiteral("报告\\..\\..\\outside.txt") << false << QString();
}

// A stored name holding "\\" opens on the web the file it opens on the
// desktop (the path BuPath::join gives it below the category's folder); a
// name that climbs out of the folder, however it is written, is a file that
// does not exist.
void TestPortico::getFileReadsStoredNameAsTheDesktop()
{
    QFETCH(QString, name);
    QFETCH(bool, literal);
    QFETCH(QString, registered);
    WebClient client = loggedIn();
    QVERIFY(writeFile(m_fx.categoryFolder() + QStringLiteral("报告/附件.txt"), "desktop"));
    QVERIFY(writeFile(m_fx.dataDir() + QStringLiteral("files/outside.txt"), "outside"));
    const QString literalFile = m_fx.categoryFolder() + name;
    if (literal)
        QVERIFY(writeFile(literalFile, "another file"));
    const auto removeFiles = qScopeGuard([&]() {
        QDir(m_fx.categoryFolder() + QStringLiteral("报告")).removeRecursively();
        QFile::remove(m_fx.dataDir() + QStringLiteral("files/outside.txt"));
        if (literal)
            QFile::remove(literalFile);
    });
    const QJsonObject reply
        = client.call("getfile", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"filename", name}}});
    // The session key is the part after the last '/'. "报告\\附件.txt" has none and keeps its whole
    // name as the key, while "\\报告/附件.txt" gives "附件.txt".
    const QByteArray key = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).toUtf8();
    const qtwebapp::HttpSession session = g_sessionStore->getSession(client.sessionId());
    QVERIFY(!session.isNull());
    // An empty expected path means the name must be refused and nothing registered under its key.
    if (registered.isEmpty()) {
        QCOMPARE(msgOf(reply), QStringLiteral("文件不存在!"));
        QVERIFY(!session.containsDownload(key));
        return;
    }
    QCOMPARE(reply.value("code").toInt(), 0);
    // The session stores the canonical path of the file the desktop would open, not the literally
    // named file beside it.
    QCOMPARE(session.getDownload(key), QFileInfo(m_fx.categoryFolder() + registered).canonicalFilePath());
}

// A category's folder that is a link (here to the folder's own files, moved
// aside) is refused with a message: nothing is registered through it.
void TestPortico::getFileRefusesALinkedFolder()
{
    WebClient client = loggedIn();
    // chopped(1) drops the trailing slash, so rename and link act on the folder itself.
    const QString folder = m_fx.categoryFolder().chopped(1);
    const QString aside = m_fx.dataDir() + QStringLiteral("files/移开的文件夹");
    // The real folder is moved aside and a link of the same name is put in its place, pointing at
    // it.
    QVERIFY(QFile::rename(folder, aside));
    QVERIFY(QFile::link(aside, folder));
    // Restores the folder on any exit, including a failed check, since later tests use these
    // files.
    const auto putBack = qScopeGuard([&]() {
        QFile::remove(folder);
        QFile::rename(aside, folder);
    });
    const QString pdf = m_fx.r1.files.at(0);
    const QJsonObject reply
        = client.call("getfile", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"filename", pdf}}});
    // The message names the category and the linked folder, and no download is registered.
    QCOMPARE(msgOf(reply), QStringLiteral("档案门类[%1]的文件夹[%2]是链接，未读写其电子文件")
                               .arg(PorticoFixture::categoryName, folder));
    const qtwebapp::HttpSession session = g_sessionStore->getSession(client.sessionId());
    QVERIFY(!session.isNull());
    QVERIFY(!session.containsDownload(pdf.toUtf8()));
}

void TestPortico::fetchOpensTheFileAsItIsNow_data()
{
    QTest::addColumn<QString>("swap"); // what becomes a link after the file was registered
    QTest::addColumn<bool>("registered");
    QTest::newRow("the file, to a file outside") << QStringLiteral("sub/x.pdf") << true;
    QTest::newRow("its folder, to a folder outside") << QStringLiteral("sub") << true;
    QTest::newRow("the category's folder, to a folder outside") << QString() << true;
    // A link inside the category's folder is refused as the desktop refuses it.
    QTest::newRow("a link to a file of the category") << QStringLiteral("link") << false;
}

// A registered file is opened again when it is fetched, as it was when it
// was registered: from the category's folder without following a link at
// any depth. A file or folder swapped for a link to one outside meanwhile is
// not served, and no file outside is; once put back, the file is served.
void TestPortico::fetchOpensTheFileAsItIsNow()
{
    QFETCH(QString, swap);
    QFETCH(bool, registered);
    WebClient client = loggedIn();
    const QString category = m_fx.categoryFolder().chopped(1);
    // The category's real file, which must be served again once everything is put back.
    QVERIFY(writeFile(m_fx.categoryFolder() + QStringLiteral("sub/x.pdf"), "the category's file"));
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.path() + QStringLiteral("/x.pdf"), "outside"));
    QVERIFY(writeFile(outside.path() + QStringLiteral("/sub/x.pdf"), "outside"));
    // The "link" row asks for the file through a link inside the category's folder. The other rows
    // use the real path.
    const QString name = swap == QLatin1String("link") ? QStringLiteral("link/x.pdf") : QStringLiteral("sub/x.pdf");
    if (swap == QLatin1String("link"))
        QVERIFY(QFile::link(m_fx.categoryFolder() + QStringLiteral("sub"), m_fx.categoryFolder() + QStringLiteral("link")));
    // The path that becomes a link: the category folder itself when swap is empty, otherwise the
    // named file or folder below it.
    const QString swapped = swap.isEmpty() ? category : m_fx.categoryFolder() + swap;
    const auto putBack = qScopeGuard([&]() {
        // Only paths the test turned into links are restored. The "link" row's own link is removed
        // on the next line.
        if (QFileInfo(swapped).isSymLink() && swap != QLatin1String("link")) {
            QFile::remove(swapped);
            QFile::rename(swapped + QStringLiteral(".aside"), swapped);
        }
        QFile::remove(m_fx.categoryFolder() + QStringLiteral("link"));
        QDir(m_fx.categoryFolder() + QStringLiteral("sub")).removeRecursively();
    });
    const QJsonObject reply
        = client.call("getfile", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"filename", name}}});
    // A link inside the category's folder is refused at registration, and nothing can be fetched
    // afterwards.
    if (!registered) {
        QCOMPARE(msgOf(reply), QStringLiteral("文件不存在!"));
        QVERIFY(client.send("GET", QStringLiteral("/getfile/x.pdf")).status != 200);
        return;
    }
    QCOMPARE(reply.value("code").toInt(), 0);
    // Moves the registered path aside and puts a link to outside content in its place, after the
    // registration succeeded.
    QVERIFY(QFile::rename(swapped, swapped + QStringLiteral(".aside")));
    // Each link points where the same relative name exists outside: the outside folder for the
    // category, outside/x.pdf for the file, and outside/sub for the sub folder.
    const QString leadsTo = swap.isEmpty()                          ? outside.path()
                            : swap == QLatin1String("sub/x.pdf") ? outside.path() + QStringLiteral("/x.pdf")
                                                                  : outside.path() + QStringLiteral("/sub");
    QVERIFY(QFile::link(swap.isEmpty() ? outside.path() : leadsTo, swapped));
    const Reply refused = client.send("GET", QStringLiteral("/getfile/x.pdf"));
    QVERIFY(refused.status != 200);
    QVERIFY(!refused.body.contains("outside"));

    // Once the real path is back, the same registration serves the category's file again.
    QVERIFY(QFile::remove(swapped));
    QVERIFY(QFile::rename(swapped + QStringLiteral(".aside"), swapped));
    const Reply served = client.send("GET", QStringLiteral("/getfile/x.pdf"));
    QCOMPARE(served.status, 200);
    QCOMPARE(served.body, QByteArray("the category's file"));
}

void TestPortico::getFileAndDownload()
{
    WebClient client = loggedIn();
    // Calls getfile for a category and name on the given client.
    auto getfile = [&](WebClient& who, const QString& category, const QString& name) {
        return who.call("getfile", {QJsonObject{{"cid", category}, {"filename", name}}});
    };
    const QString pdf = m_fx.r1.files.at(0);
    const QString png = m_fx.r1.files.at(1);
    QVERIFY(pdf.endsWith(".pdf") && png.endsWith(".PNG"));

    const int before = countLines(QStringLiteral("downloadFile"), pdf);
    QJsonObject reply = getfile(client, PorticoFixture::categoryId, pdf);
    // A successful getfile returns only the envelope, with count 0 and no result.
    QCOMPARE(reply, QJsonObject({{"appid", "vesk"}, {"msg", ""}, {"code", 0}, {"count", 0}}));
    // The download path holds only the registered key. The body is the fixture's dummy content.
    Reply download = client.send("GET", QStringLiteral("/getfile/") + pdf);
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, "file " + pdf.toUtf8());
    QCOMPARE(download.headers.value("content-type"), QByteArray("application/pdf"));
    // Content-Length matches the body actually sent.
    QCOMPARE(download.headers.value("content-length"), QByteArray::number(download.body.size()));
    QTRY_COMPARE(countLines(QStringLiteral("downloadFile"), pdf), before + 1);
    // Fetching does not use the registration up; the path is the category folder's.
    QCOMPARE(client.send("GET", QStringLiteral("/GETFILE/") + pdf).status, 200);
    // The log detail holds the path below the category folder ("<category name>/<name>"). This
    // second fetch, made with the path in capitals, adds the second line.
    QTRY_COMPARE(countLines(QStringLiteral("downloadFile"), PorticoFixture::categoryName + "/" + pdf), before + 2);

    QCOMPARE(getfile(client, PorticoFixture::categoryId, png).value("code").toInt(), 0);
    QCOMPARE(client.send("GET", QStringLiteral("/getfile/") + png).headers.value("content-type"),
             QByteArray("application/x-png"));

    // A name with folders registers under its last part; unknown suffixes send an empty type.
    QVERIFY(writeFile(m_fx.categoryFolder() + "sub/bundle.tar.gz", "gz data"));
    // Registered under "bundle.tar.gz", the part after the last '/'.
    QCOMPARE(getfile(client, PorticoFixture::categoryId, QStringLiteral("sub/bundle.tar.gz")).value("code").toInt(), 0);
    // Fetched over the raw socket so the empty Content-Type header can be seen in the head as
    // sent.
    download = rawGet("/getfile/bundle.tar.gz", "Cookie: " + client.cookie + "\r\n");
    QCOMPARE(download.status, 200);
    QVERIFY(download.body.endsWith("gz data"));
    // An empty header value is accepted with or without the space after the colon.
    QVERIFY(download.head.contains("\r\nContent-Type: \r\n") || download.head.contains("\r\nContent-Type:\r\n"));

    // Names that leave the folder are files that do not exist, even when the target does.
    QVERIFY(writeFile(m_fx.dataDir() + "files/outside.txt", "outside"));
    // A link inside the category folder pointing at the file beside the web root.
    QVERIFY(QFile::link(m_fx.rootPath() + "/prog/secret.txt", m_fx.categoryFolder() + "link.txt"));
    const int refusedBefore = countLines(QStringLiteral("downloadFile"), QStringLiteral("outside"));
    // Relative climbs, an absolute path, and a link all get the same not-exists message.
    for (const QString& name : {QStringLiteral("../outside.txt"), QStringLiteral("sub/../../outside.txt"),
                                m_fx.dataDir() + "files/outside.txt", QStringLiteral("link.txt")}) {
        QCOMPARE(msgOf(getfile(client, PorticoFixture::categoryId, name)), QStringLiteral("文件不存在!"));
    }
    // None of these was registered, so fetching by the last part gives 404.
    QCOMPARE(client.send("GET", QStringLiteral("/getfile/outside.txt")).status, 404);
    // Refused names write no download line.
    QCOMPARE(countLines(QStringLiteral("downloadFile"), QStringLiteral("outside")), refusedBefore);

    // A missing file drops the earlier registration under the same key.
    QVERIFY(writeFile(m_fx.categoryFolder() + "note.txt", "note"));
    // Registers note.txt under the key "note.txt".
    QCOMPARE(getfile(client, PorticoFixture::categoryId, QStringLiteral("note.txt")).value("code").toInt(), 0);
    // "sub/note.txt" does not exist. Its key is also "note.txt", and the failed call removes the
    // earlier registration under that key.
    QCOMPARE(msgOf(getfile(client, PorticoFixture::categoryId, QStringLiteral("sub/note.txt"))),
             QStringLiteral("文件不存在!"));
    QCOMPARE(client.send("GET", QStringLiteral("/getfile/note.txt")).status, 404);

    // Other sessions, fixed session keys, no session and no login serve nothing.
    WebClient other = loggedIn();
    // Registrations belong to one session. Another login of the same user cannot fetch them.
    QCOMPARE(other.send("GET", QStringLiteral("/getfile/") + pdf).status, 404);
    // Keys the session uses for its own values are not served as downloads.
    QCOMPARE(client.send("GET", QStringLiteral("/getfile/loginid")).status, 404);
    QCOMPARE(client.send("GET", QStringLiteral("/getfile/token")).status, 404);
    // A client with no cookie at all gets 404 as well.
    WebClient stranger(m_portico->port());
    QCOMPARE(stranger.send("GET", QStringLiteral("/getfile/") + pdf).status, 404);

    // The other category is not granted, and the reply reports its path as not existing.
    QCOMPARE(msgOf(getfile(client, PorticoFixture::otherCategoryId, pdf)), QStringLiteral("文件路径不存在!"));
    // An empty name is rejected as a bad third parameter, a missing name as the second, and no
    // argument at all with the envelope's own message.
    QCOMPARE(msgOf(getfile(client, PorticoFixture::categoryId, QString())), QStringLiteral("参数错误 3"));
    QCOMPARE(msgOf(client.call("getfile", {QJsonObject{{"cid", PorticoFixture::categoryId}}})),
             QStringLiteral("参数错误 2"));
    QCOMPARE(msgOf(client.call("getfile", {})), QStringLiteral("json error 1"));
}

void TestPortico::rangeRequests()
{
    // A part of a static file: 206 with its range, never a fragment sent as the whole.
    Reply page = rawGet("/index.html", "Range: bytes=0-5\r\n");
    // The index page is 36 bytes (6 + 6 + 10 + 7 + 7), so bytes 0-5 are "<html>" and the header
    // reads "0-5/36".
    QCOMPARE(page.status, 206);
    QVERIFY(page.head.contains("\r\nContent-Range: bytes 0-5/36\r\n"));
    QCOMPARE(page.body, QByteArray("<html>"));

    // A part of a download: 206 with its range, and no "downloadFile" line.
    WebClient client = loggedIn();
    // The same file is registered again for the partial fetches below.
    const QString pdf = m_fx.r1.files.at(0);
    QCOMPARE(client.call("getfile", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"filename", pdf}}})
                 .value("code")
                 .toInt(),
             0);
    // The stored body, "file " followed by the name.
    const QByteArray content = "file " + pdf.toUtf8();
    // Counts taken before: completed downloads in the log, and incomplete ones in the debug
    // messages.
    const int logged = countLines(QStringLiteral("downloadFile"), pdf);
    const int parts = countMessages(QStringLiteral("download not completed"), pdf);
    const QByteArray cookie = "Cookie: " + client.cookie + "\r\n";
    // Bytes 0 to 3 of "file <name>" are "file", with Content-Length 4.
    Reply part = rawGet("/getfile/" + pdf.toUtf8(), cookie + "Range: bytes=0-3\r\n");
    QCOMPARE(part.status, 206);
    QVERIFY(part.head.contains("\r\nContent-Range: bytes 0-3/" + QByteArray::number(content.size()) + "\r\n"));
    QVERIFY(part.head.contains("\r\nContent-Length: 4\r\n"));
    QCOMPARE(part.body, QByteArray("file"));
    // A partial fetch writes only a debug message, not a download line in the log.
    QTRY_COMPARE(countMessages(QStringLiteral("download not completed"), pdf), parts + 1);
    QCOMPARE(countLines(QStringLiteral("downloadFile"), pdf), logged);

    // A range past the end is refused; the whole file, asked as a range, is logged.
    part = rawGet("/getfile/" + pdf.toUtf8(), cookie + "Range: bytes=" + QByteArray::number(content.size()) + "-\r\n");
    // A range starting at the file's size lies past the last byte and gets 416.
    QCOMPARE(part.status, 416);
    // "0-" asks for the whole file as a range: the status is 206, and it counts as a completed
    // download.
    part = rawGet("/getfile/" + pdf.toUtf8(), cookie + "Range: bytes=0-\r\n");
    QCOMPARE(part.status, 206);
    QCOMPARE(part.body, content);
    QTRY_COMPARE(countLines(QStringLiteral("downloadFile"), pdf), logged + 1);
}

void TestPortico::largeDownloadAndReadError()
{
    WebClient client = loggedIn();
    // Larger than any 32-bit length, mostly holes.
    const qint64 size = 3LL * 1024 * 1024 * 1024 + 7;
    // 3 GiB + 7 = 3,221,225,479 bytes, beyond a 32-bit length. resize() leaves it sparse, so it
    // costs little disk space.
    const QString path = m_fx.categoryFolder() + "large.bin";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A scope closes the file before getfile registers it.
        QVERIFY(file.resize(size));
    }
    QCOMPARE(client.call("getfile", {QJsonObject{{"cid", PorticoFixture::categoryId}, {"filename", "large.bin"}}})
                 .value("code")
                 .toInt(),
             0);
    const int before = countLines(QStringLiteral("downloadFile"), QStringLiteral("large.bin"));
    // Fetches the large file with the session cookie. The response handler keeps Content-Length
    // and accepts only status 200, and each chunk adds to received and asks onData whether to go
    // on.
    auto fetch = [&](std::function<bool(qint64)> onData, std::string& contentLength, qint64& received) {
        httplib::Client http("127.0.0.1", m_portico->port());
        http.set_read_timeout(60, 0);
        return http.Get(
            "/getfile/large.bin", {{"Cookie", client.cookie.toStdString()}},
            [&](const httplib::Response& response) {
                contentLength = response.get_header_value("Content-Length");
                return response.status == 200;
            },
            [&](const char*, size_t length) {
                received += qint64(length);
                return onData(received);
            });
    };
    std::string contentLength;
    qint64 received = 0;
    // The whole file is received, and the byte count equals the size announced in the header.
    auto whole = fetch([](qint64) { return true; }, contentLength, received);
    QVERIFY(whole);
    QCOMPARE(whole->status, 200);
    QCOMPARE(QByteArray::fromStdString(contentLength), QByteArray::number(size));
    QCOMPARE(received, size);
    QTRY_COMPARE(countLines(QStringLiteral("downloadFile"), QStringLiteral("large.bin")), before + 1);

    // The file shrinks during the transfer: the connection is dropped and nothing logged.
    const int incompleteBefore = countMessages(QStringLiteral("download not completed"), QStringLiteral("large.bin"));
    // Starts the second transfer from zero.
    received = 0;
    bool shrunk = false;
    auto broken = fetch(
        [&](qint64 got) {
            // Once more than 64 MiB has arrived, the file is cut to 1024 bytes while the server is
            // still sending.
            if (!shrunk && got > 64 * 1024 * 1024) {
                shrunk = QFile::resize(path, 1024);
            }
            return true;
        },
        contentLength, received);
    // The shrink happened, and the transfer ended short of the announced size.
    QVERIFY(shrunk);
    QVERIFY(received < size);
    // httplib may return no result or a short body when the connection drops; either is accepted.
    QVERIFY(!broken || broken->body.size() < size_t(size));
    // Once the service has seen the transfer end, the log holds no further line.
    QTRY_VERIFY_WITH_TIMEOUT(
        countMessages(QStringLiteral("download not completed"), QStringLiteral("large.bin")) > incompleteBefore, 15000);
    // The broken transfer writes a debug message and no second download line.
    QCOMPARE(countLines(QStringLiteral("downloadFile"), QStringLiteral("large.bin")), before + 1);
    QFile::remove(path);
}

void TestPortico::menuPrivileges()
{
    const QString title = m_fx.columns2.value("题名");
    const QString refused = QStringLiteral("没有使用该功能的权限");
    // li may only collect: every record, file and search command is refused.
    WebClient li = loggedIn(QStringLiteral("li"));
    // One argument object that carries the keys of every record command, so a refusal can only
    // come from the menu check.
    const QJsonObject recordArg{{"cid", PorticoFixture::categoryId},
                                {"le", 2},
                                {"aid", m_fx.r1.id},
                                {"ids", QJsonArray{m_fx.r1.id}},
                                {"filename", m_fx.r1.files.at(0)},
                                {"cols", QJsonArray{QJsonObject{{"cid", title}, {"dk", "t"}}}}};
    // li has only the dasj menu and is refused each record, file and search command with the same
    // message.
    for (const char* cmd : {"getarchives", "getarchive", "getattachment", "getfile"})
        QCOMPARE(msgOf(li.call(QString::fromLatin1(cmd), {recordArg})), refused);
    QCOMPARE(msgOf(li.call("searchitem", {"通知", QJsonArray{PorticoFixture::categoryId}})), refused);
    // The full-text search is refused with code -1, not the -9999 of a data refusal.
    const QJsonObject fullText
        = li.call("searchfulltext", {QJsonObject(), "通知", QJsonArray{PorticoFixture::categoryId}});
    QCOMPARE(msgOf(fullText), refused);
    QCOMPARE(fullText.value("code").toInt(), -1);
    // archivescategorys needs no menu.
    QCOMPARE(li.call("archivescategorys", {}).value("code").toInt(), 0);

    // zhang (arrangement, both searches) may use all; wang (utilisation) the records only.
    WebClient wang = loggedIn(QStringLiteral("wang"));
    // wang passes the menu check for records but has no category, so the data check answers with
    // -9999. The menu check comes first.
    QCOMPARE(msgOf(wang.call("getarchives", {recordArg})), QStringLiteral("-9999 档案库不存在，请重登陆！"));
    // wang's daly menu does not allow searchitem.
    QCOMPARE(msgOf(wang.call("searchitem", {"通知", QJsonArray{PorticoFixture::categoryId}})), refused);
    WebClient zhang = loggedIn();
    QCOMPARE(zhang.call("searchitem", {"通知", QJsonArray{PorticoFixture::categoryId}}).value("code").toInt(), 0);
}

void TestPortico::searchFullText()
{
    WebClient client = loggedIn();
    // Both categories plus an id that does not exist. Only the granted category is searched, and
    // the unknown id is ignored.
    const QJsonArray both{PorticoFixture::categoryId, PorticoFixture::otherCategoryId, "no-such-id"};
    // The first argument is the paging object. Here it is empty, so the defaults apply.
    QJsonObject reply = client.call("searchfulltext", {QJsonObject(), "档案工作", both});
    QCOMPARE(reply.value("code").toInt(), 0);
    // count 2 is the total object plus the one hit.
    QCOMPARE(reply.value("count").toInt(), 2);
    QJsonArray result = reply.value("result").toArray();
    QCOMPARE(result.at(0).toObject(), QJsonObject({{"totalRecordsCount", 1}})); // the other category is not searched
    const QJsonObject hit = result.at(1).toObject();
    QCOMPARE(hit.value("AID").toString(), m_fx.r1.id);
    QCOMPARE(hit.value("CATID").toString(), PorticoFixture::categoryId);
    QCOMPARE(hit.value("ZTM").toString(), QStringLiteral("关于档案工作的通知"));
    QCOMPARE(hit.value("JQWT").toString(), QStringLiteral("办公室"));
    // The term that matched is returned with the hit.
    QCOMPARE(hit.value("summarykey").toArray(), QJsonArray({"档案工作"}));
    // The term appears within the first 80 characters, so the summary is the text's first 80
    // characters.
    QCOMPARE(hit.value("summary").toString(), m_fx.r1Text.left(80));
    // The hit carries the index fields except the full text, plus the summary pair.
    QCOMPARE(hit.keys(),
             QStringList({"AID", "BGQX", "CATID", "DH", "JQWT", "ND", "RQ", "ZRZ", "ZTM", "summary", "summarykey"}));

    // Paging stays within bounds: a negative start, a huge count, texts for numbers.
    for (const QJsonObject& paging : {QJsonObject{{"start", -5}, {"count", 100000}},
                                      QJsonObject{{"start", "1"}, {"count", "2"}}, QJsonObject{{"count", 0}}}) {
        // Each of these paging objects still returns the total object and the one hit.
        reply = client.call("searchfulltext", {paging, "档案工作", both});
        QCOMPARE(reply.value("count").toInt(), 2);
    }
    // Starting at 1 skips the only hit and leaves only the total object. The text "1" in the
    // earlier row did not skip it.
    reply = client.call("searchfulltext", {QJsonObject{{"start", 1}}, "档案工作", both});
    QCOMPARE(reply.value("count").toInt(), 1);
    QCOMPARE(reply.value("result").toArray().at(0).toObject().value("totalRecordsCount").toInt(), 1);

    // Searching only the ungranted category gives a total of 0 and no hits, not an error.
    reply = client.call("searchfulltext", {QJsonObject(), "档案工作", QJsonArray{PorticoFixture::otherCategoryId}});
    QCOMPARE(reply.value("result").toArray(), QJsonArray({QJsonObject{{"totalRecordsCount", 0}}}));
    // An empty keyword is refused with its own message.
    QCOMPARE(msgOf(client.call("searchfulltext", {QJsonObject(), "", both})), QStringLiteral("查询关键字不能为空"));
    // Two arguments instead of three fail the first check. A paging argument that is not an
    // object, or a keyword that is not a string, fails the second.
    QCOMPARE(msgOf(client.call("searchfulltext", {QJsonObject(), "x"})), QStringLiteral("参数错误 1"));
    QCOMPARE(msgOf(client.call("searchfulltext", {QJsonArray(), "x", both})), QStringLiteral("参数错误 2"));
    QCOMPARE(msgOf(client.call("searchfulltext", {QJsonObject(), 5, both})), QStringLiteral("参数错误 2"));
}

void TestPortico::fullTextPagingBounds()
{
    // 520 further documents of the granted category: one request gets at most 500.
    QStringList ids;
    {
        // Writes 520 documents of the granted category straight into the index. The block closes
        // the index before the search runs.
        FullSearchText index(m_fx.programDir(), m_fx.dataDir());
        QVERIFY(index.beginIndexWrite());
        const QStringList fields = {"CATID", "AID", "ZTM", "TEXT"};
        for (int i = 0; i < 520; ++i) {
            // ids of the form 44444444-0000-0000-0000-000000000000 up to ...519, zero-padded to 12
            // digits, kept for the removal at the end.
            ids.append(QStringLiteral("44444444-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')));
            QVERIFY(index.indexWrite(fields, {PorticoFixture::categoryId, ids.last(), QString::number(i),
                                              QStringLiteral("批量文档第%1份").arg(i)}));
        }
        QVERIFY(index.endIndexWrite(true));
    }
    WebClient client = loggedIn();
    const QJsonArray categories{PorticoFixture::categoryId};
    // A count of 100000 is cut to 500 hits, plus the total object gives 501. The total still
    // reports all 520.
    QJsonObject reply = client.call("searchfulltext", {QJsonObject{{"count", 100000}}, "批量文档", categories});
    QCOMPARE(reply.value("count").toInt(), 501);
    QCOMPARE(reply.value("result").toArray().at(0).toObject().value("totalRecordsCount").toInt(), 520);
    // A count of 0 gives one hit here, so count is 2.
    reply = client.call("searchfulltext", {QJsonObject{{"count", 0}}, "批量文档", categories});
    QCOMPARE(reply.value("count").toInt(), 2);
    // A negative start counts from the first hit: 10 hits plus the total give 11.
    reply = client.call("searchfulltext", {QJsonObject{{"start", -100}, {"count", 10}}, "批量文档", categories});
    QCOMPARE(reply.value("count").toInt(), 11);
    // From start 515, 5 of the 520 hits remain: 5 plus the total give 6.
    reply = client.call("searchfulltext", {QJsonObject{{"start", 515}}, "批量文档", categories});
    QCOMPARE(reply.value("count").toInt(), 6);
    // The largest int as start yields only the total object.
    reply = client.call("searchfulltext", {QJsonObject{{"start", 2147483647}, {"count", 500}}, "批量文档", categories});
    QCOMPARE(reply.value("count").toInt(), 1);
    FullSearchText index(m_fx.programDir(), m_fx.dataDir());
    // Removes the 520 documents by their AID, so later searches see only the fixture's index.
    QVERIFY(index.removeIndex(QStringLiteral("AID"), ids));
}

void TestPortico::fullTextTerms()
{
    // Splits on spaces, drops empty parts, and orders by length, longest first. The two 2-letter
    // terms keep their order of appearance.
    QCOMPARE(ServiceFullSearchText::orderTerms(QStringLiteral("ab  abcd abc xy")),
             QStringList({"abcd", "abc", "ab", "xy"}));
    const QString text = QString(10, QLatin1Char('.')) + QStringLiteral("key") + QString(200, QLatin1Char('-'));
    QString term;
    // The first term is not found and the second is at position 10. A match in the first 80
    // characters gives the first 80 characters, and term is set to the term that matched.
    QCOMPARE(ServiceFullSearchText::summary(text, {"nope", "key"}, term), text.left(80));
    QCOMPARE(term, QStringLiteral("key"));
    const QString far = QString(100, QLatin1Char('.')) + QStringLiteral("key") + QString(200, QLatin1Char('-'));
    // The match at position 100 gives 80 characters starting 40 before it, at 60.
    QCOMPARE(ServiceFullSearchText::summary(far, {"key"}, term), far.mid(60, 80));
    const QString tail = QString(100, QLatin1Char('.')) + QStringLiteral("key");
    // The text is 103 characters, so from 60 only 43 remain.
    QCOMPARE(ServiceFullSearchText::summary(tail, {"key"}, term).size(), 43);
    // Matching is case-sensitive. No match gives an empty summary and clears term.
    QCOMPARE(ServiceFullSearchText::summary(tail, {"KEY"}, term), QString());
    QVERIFY(term.isEmpty());
}

void TestPortico::searchItem()
{
    WebClient client = loggedIn();
    // The ungranted category first, the granted one twice, and an unknown id. Only the granted one
    // is searched, and only once.
    const QJsonArray ids{PorticoFixture::otherCategoryId, PorticoFixture::categoryId, PorticoFixture::categoryId,
                         "none"};
    // The keywords are split on whitespace, and a record matching any of them is listed: r2 by the
    // first, r3 by the second.
    QJsonObject reply = client.call("searchitem", {QStringLiteral("报表   任免"), ids});
    QCOMPARE(reply.value("code").toInt(), 0);
    QCOMPARE(reply.value("count").toInt(), 2); // the two levels of the one granted category, once
    const QJsonArray result = reply.value("result").toArray();
    // One entry per level, in level order. Each info holds the category id, its name, the level
    // number and the level's name.
    const QJsonObject box = result.at(0).toObject();
    QCOMPARE(
        box.value("info").toObject(),
        QJsonObject(
            {{"id", PorticoFixture::categoryId}, {"name", PorticoFixture::categoryName}, {"lv", 1}, {"lvname", "盒"}}));
    // The box level has no searchable text column: nothing of it matches.
    QCOMPARE(box.value("records").toArray(), QJsonArray());
    // The file level's two matches.
    const QJsonArray files = result.at(1).toObject().value("records").toArray();
    QCOMPARE(files.size(), 2);
    // In the level's default order: r3 (retention D10) before r2 (D30).
    const QJsonObject r2 = files.at(1).toObject();
    QCOMPARE(r2.value("id").toString(), m_fx.r2.id);
    QCOMPARE(r2.value("fj").toInt(), 0);
    // Records are keyed by the index field names, plus fj and the id.
    QCOMPARE(r2.keys(), QStringList({"BGQX", "DH", "JGWT", "ND", "RQ", "ZRZ", "ZTM", "fj", "id"}));
    QCOMPARE(r2.value("JGWT").toString(), QStringLiteral("财务科"));
    QCOMPARE(r2.value("BGQX").toString(), QStringLiteral("30年"));
    QCOMPARE(r2.value("ZTM").toString(), QStringLiteral("财务报表汇总"));
    QCOMPARE(files.at(0).toObject().value("id").toString(), m_fx.r3.id);
    QCOMPARE(files.at(0).toObject().value("fj").toInt(), 2);

    // Records in collection and deleted ones are never listed.
    reply = client.call("searchitem", {QStringLiteral("通知"), ids});
    // Only r1 is listed, although "collected" and "deleted" also contain the word.
    const QJsonArray found = reply.value("result").toArray().at(1).toObject().value("records").toArray();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).toObject().value("id").toString(), m_fx.r1.id);
    QCOMPARE(found.at(0).toObject().value("fj").toInt(), 5);

    // With only an unknown category, the result is empty with count 0.
    reply = client.call("searchitem", {QStringLiteral("通知"), QJsonArray{"none"}});
    QCOMPARE(reply.value("count").toInt(), 0);
    QCOMPARE(reply.value("result").toArray(), QJsonArray());
    // Whitespace alone counts as no keyword, like the empty string.
    QCOMPARE(msgOf(client.call("searchitem", {QStringLiteral("   "), ids})), QStringLiteral("查询关键字不能为空"));
    QCOMPARE(msgOf(client.call("searchitem", {QString(), ids})), QStringLiteral("查询关键字不能为空"));
    QCOMPARE(msgOf(client.call("searchitem", {QStringLiteral("x")})), QStringLiteral("参数错误 1"));
    QCOMPARE(msgOf(client.call("searchitem", {QStringLiteral("x"), "y"})), QStringLiteral("参数错误 2"));
    // A quote-laden keyword gives an empty message, meaning no error reply.
    QCOMPARE(msgOf(client.call("searchitem", {QStringLiteral("' or 1=1 --"), ids})).isEmpty(), true);
}

void TestPortico::nothingSecretLogged()
{
    WebClient client = loggedIn();
    QVERIFY(!client.token.isEmpty());
    // The fixture passwords, the fresh token and the session id must appear in no log line and no
    // debug message.
    const QStringList secrets = {PorticoFixture::password, PorticoFixture::adminPassword, client.token,
                                 QString::fromLatin1(client.sessionId())};
    QStringList debugLines;
    {
        QMutexLocker lock(&messagesMutex);
        debugLines = messages;
    }
    // A non-empty copy shows the handler really collected messages, so the loop below checks
    // something.
    QVERIFY(!debugLines.isEmpty());
    for (const QString& secret : secrets) {
        for (const QString& line : PorticoFixture::logLines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
        for (const QString& line : qAsConst(debugLines))
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    // A fresh client receives a new session cookie even for a refused login.
    const Reply fresh = WebClient(m_portico->port()).post(R"({"appid":"vesk","cmd":"login","count":0})");
    const QByteArray cookie = fresh.headers.value("set-cookie");
    QVERIFY(cookie.startsWith("sessionid="));
    // The cookie carries HttpOnly and SameSite=Lax.
    QVERIFY(cookie.contains("HttpOnly"));
    QVERIFY(cookie.contains("SameSite=Lax"));
}

// Runs the tests with a QCoreApplication, whose event loop QTRY_COMPARE and QSignalSpy rely on.
QTEST_GUILESS_MAIN(TestPortico)
#include "tst_portico.moc"
