// Static files under a web root: index pages, missing files, paths that leave the
// root, entity tags and cache time, a large file streamed.

#include "webapp/staticfilecontroller.h"
#include "webtestsupport.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qtwebapp;

namespace {

// Peak resident memory of this process in KiB.
qint64 peakMemoryKiB()
{
    // The kernel reports VmHWM, the high-water mark of resident memory, in kB. When the status
    // file cannot be opened, or has no such line, the result is 0, so a growth taken from two such
    // readings is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

// QtTest runs these slots in the order they are declared, with initTestCase first. Every test
// shares the directory tree, controller and listener built there, and some tests add files of
// their own to that root.
class TestStaticFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void paths_data();
    void paths();
    void missingRoot();
    void entityTagAndCacheTime();
    void headRequest();
    void ranges_data();
    void ranges();
    void largeSparseFileIsStreamed();

private:
    // The temporary directory is removed with this object. It holds the web root and, beside it,
    // the files that no request may reach.
    QTemporaryDir m_dir;
    // This is the web root as configured, not in canonical form; file writes in the tests go
    // through it.
    QString m_web;
    std::unique_ptr<StaticFileController> m_controller;
    // The listener is given a raw pointer to m_controller as its handler, so it must not outlive
    // it.
    std::unique_ptr<HttpListener> m_listener;
};

// Builds the shared tree under the temporary directory. "web" is the document root, holding pages,
// a folder with an index and one without, a file with a non-ASCII name, and an unknown extension.
// Outside it sit secret.txt and a sibling folder "webx".
void TestStaticFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString root = m_dir.path();
    m_web = root + "/web";
    QVERIFY(QDir().mkpath(m_web + "/sub"));
    QVERIFY(QDir().mkpath(m_web + "/noindex"));
    // The name "webx" begins with the same characters as "web", so a check that only compares path
    // text as a prefix would wrongly let root/webx through.
    QVERIFY(QDir().mkpath(root + "/webx"));
    QVERIFY(writeFile(m_web + "/index.html", "<html>home</html>"));
    QVERIFY(writeFile(m_web + "/style.css", "body{}"));
    QVERIFY(writeFile(m_web + "/app.js", "var a;"));
    QVERIFY(writeFile(m_web + "/sub/index.html", "<html>sub</html>"));
    QVERIFY(writeFile(m_web + QString::fromUtf8("/档案.txt"), "chinese name"));
    QVERIFY(writeFile(m_web + "/blob.xyz", "opaque"));
    QVERIFY(writeFile(root + "/secret.txt", "secret"));
    QVERIFY(writeFile(root + "/webx/secret.txt", "neighbour"));
    // These are three symbolic links: one to a file outside the root, one to the folder above the
    // root, and one to a file inside the root. Only the last may be served.
    QVERIFY(QFile::link(root + "/secret.txt", m_web + "/link.txt"));
    QVERIFY(QFile::link(root, m_web + "/outside"));
    QVERIFY(QFile::link(m_web + "/style.css", m_web + "/inner.css"));
    // A FIFO where a page is expected: opened, it would hold its reader until a
    // writer came.
    QCOMPARE(::mkfifo(QFile::encodeName(m_web + "/pipe.html").constData(), 0644), 0);

    StaticFileControllerConfig config;
    config.path = m_web;
    m_controller = std::make_unique<StaticFileController>(config);
    // The controller's documentRoot must be the configured path with every symbolic link in it
    // resolved. Requests are judged against that form.
    QCOMPARE(m_controller->documentRoot(), QFileInfo(m_web).canonicalFilePath());
    m_listener = startListener(m_controller.get());
    QVERIFY(m_listener);
}

void TestStaticFiles::cleanupTestCase()
{
    // The listener goes first, since it still holds a pointer to the controller.
    m_listener.reset();
    m_controller.reset();
}

// The body and type columns are only checked for 200 rows, so they are left empty elsewhere.
void TestStaticFiles::paths_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");

    const QByteArray html = "text/html; charset=UTF-8";
    QTest::newRow("root") << QByteArray("/") << 200 << QByteArray("<html>home</html>") << html;
    QTest::newRow("index") << QByteArray("/index.html") << 200 << QByteArray("<html>home</html>") << html;
    QTest::newRow("query ignored") << QByteArray("/index.html?v=3") << 200 << QByteArray("<html>home</html>") << html;
    QTest::newRow("folder with slash") << QByteArray("/sub/") << 200 << QByteArray("<html>sub</html>") << html;
    // A folder named without its trailing slash is served its index directly, with 200 and no
    // redirect.
    QTest::newRow("folder without slash") << QByteArray("/sub") << 200 << QByteArray("<html>sub</html>") << html;
    QTest::newRow("css") << QByteArray("/style.css") << 200 << QByteArray("body{}")
                         << QByteArray("text/css; charset=UTF-8");
    QTest::newRow("js") << QByteArray("/app.js") << 200 << QByteArray("var a;")
                        << QByteArray("application/javascript; charset=UTF-8");
    QTest::newRow("unknown type") << QByteArray("/blob.xyz") << 200 << QByteArray("opaque")
                                  << QByteArray("application/octet-stream");
    // These are the UTF-8 bytes of the name written in initTestCase, percent-encoded. The server
    // must decode them before looking the file up.
    QTest::newRow("encoded chinese name") << QByteArray("/%E6%A1%A3%E6%A1%88.txt") << 200 << QByteArray("chinese name")
                                          << QByteArray("text/plain; charset=UTF-8");
    QTest::newRow("link inside the root")
        << QByteArray("/inner.css") << 200 << QByteArray("body{}") << QByteArray("text/css; charset=UTF-8");
    QTest::newRow("missing file") << QByteArray("/missing.html") << 404 << QByteArray() << QByteArray();
    // Opening a FIFO would block until a writer came, so anything that is not a regular file must
    // be answered 404.
    QTest::newRow("FIFO") << QByteArray("/pipe.html") << 404 << QByteArray() << QByteArray();
    QTest::newRow("folder without index") << QByteArray("/noindex/") << 404 << QByteArray() << QByteArray();
    QTest::newRow("webservices with slash") << QByteArray("/webservices/") << 404 << QByteArray() << QByteArray();
    // An attempt to leave the root gets 403, not 404, even when the target exists.
    QTest::newRow("dot dot") << QByteArray("/../secret.txt") << 403 << QByteArray() << QByteArray();
    // %2e decodes to a dot, so the check must run after decoding.
    QTest::newRow("encoded dot dot") << QByteArray("/%2e%2e/secret.txt") << 403 << QByteArray() << QByteArray();
    QTest::newRow("deep dot dot") << QByteArray("/sub/../../secret.txt") << 403 << QByteArray() << QByteArray();
    // Resolved, this target is root/webx/secret.txt. The 403 shows the root is compared as whole
    // path components, not as a text prefix.
    QTest::newRow("neighbour sharing the prefix")
        << QByteArray("/../webx/secret.txt") << 403 << QByteArray() << QByteArray();
    // The link's target exists and is readable, but it resolves outside the root.
    QTest::newRow("link leaving the root") << QByteArray("/link.txt") << 403 << QByteArray() << QByteArray();
    QTest::newRow("folder link leaving the root")
        << QByteArray("/outside/secret.txt") << 403 << QByteArray() << QByteArray();
    // The root itself counts as inside. Here "/sub/.." resolves to it and serves its index.
    QTest::newRow("root itself through dot dot")
        << QByteArray("/sub/..") << 200 << QByteArray("<html>home</html>") << html;
    // The backslash decoded from %5c must not let ".." get past the check.
    QTest::newRow("backslash") << QByteArray("/..%5csecret.txt") << 403 << QByteArray() << QByteArray();
}

void TestStaticFiles::paths()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);

    // rawRequest sends the target byte for byte, so the server sees the dot segments and escapes
    // exactly as listed.
    const RawReply reply = rawRequest(m_listener->serverPort(), "GET", target);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QCOMPARE(reply.body, body);
        QCOMPARE(reply.headers.value("content-type"), type);
        // The length header must match the body actually sent, in bytes, including for the
        // multi-byte file name.
        QCOMPARE(reply.headers.value("content-length"), QByteArray::number(body.size()));
    } else {
        // On any refusal, the body must not carry the content of the files outside the root.
        QVERIFY(!reply.body.contains("secret"));
        QVERIFY(!reply.body.contains("neighbour"));
    }
}

// A configured path that does not exist gives an empty documentRoot. Every request is then 404,
// even one trying to climb out, because there is no root to compare it with.
void TestStaticFiles::missingRoot()
{
    StaticFileControllerConfig config;
    config.path = m_dir.path() + "/nothing";
    StaticFileController controller(config);
    QVERIFY(controller.documentRoot().isEmpty());
    auto listener = startListener(&controller);
    QVERIFY(listener);
    QCOMPARE(rawRequest(listener->serverPort(), "GET", "/").status, 404);
    QCOMPARE(rawRequest(listener->serverPort(), "GET", "/../secret.txt").status, 404);
}

void TestStaticFiles::entityTagAndCacheTime()
{
    const quint16 port = m_listener->serverPort();
    QVERIFY(writeFile(m_web + "/page.html", "version one"));
    const RawReply first = rawRequest(port, "GET", "/page.html");
    QCOMPARE(first.status, 200);
    const QByteArray etag = first.headers.value("etag");
    // The tag must be quoted and not empty.
    QVERIFY(etag.startsWith('"') && etag.endsWith('"') && etag.size() > 2);
    // The default cache time comes out as 60 seconds.
    QCOMPARE(first.headers.value("cache-control"), QByteArray("max-age=60"));

    // The browser's copy is current: 304 without a body.
    RawReply again = rawRequest(port, "GET", "/page.html", "If-None-Match: " + etag + "\r\n");
    QCOMPARE(again.status, 304);
    QVERIFY(again.body.isEmpty());
    QCOMPARE(again.headers.value("etag"), etag);
    // If-None-Match may carry a list, and a weak "W/" form of the current tag still counts as a
    // match.
    again = rawRequest(port, "GET", "/page.html", "If-None-Match: \"x\", W/" + etag + "\r\n");
    QCOMPARE(again.status, 304);

    // Another tag, or a changed file, gets the content.
    again = rawRequest(port, "GET", "/page.html", "If-None-Match: \"other\"\r\n");
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body, QByteArray("version one"));
    // The new content is longer, so the file's size changes too. The old tag then no longer
    // matches, and the reply carries a new one.
    QVERIFY(writeFile(m_web + "/page.html", "version two, longer"));
    again = rawRequest(port, "GET", "/page.html", "If-None-Match: " + etag + "\r\n");
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body, QByteArray("version two, longer"));
    QVERIFY(again.headers.value("etag") != etag);

    // A cache time of its own.
    StaticFileControllerConfig config;
    config.path = m_web;
    // maxAge is given in milliseconds; 3600 * 1000 ms is announced as max-age=3600 seconds.
    config.maxAge = 3600 * 1000;
    StaticFileController controller(config);
    auto listener = startListener(&controller);
    QVERIFY(listener);
    QCOMPARE(rawRequest(listener->serverPort(), "GET", "/").headers.value("cache-control"), QByteArray("max-age=3600"));
}

// Each row describes a request on a file of 100 bytes. "first" and "length" select the bytes the
// body must equal.
void TestStaticFiles::ranges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("ifRange"); // "ETAG" stands for the file's own tag
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<int>("first"); // the body is the file from here, -1: no file content
    QTest::addColumn<int>("length");

    QTest::newRow("no range") << QByteArray() << QByteArray() << 200 << QByteArray() << 0 << 100;
    QTest::newRow("first ten") << QByteArray("bytes=0-9") << QByteArray() << 206 << QByteArray("bytes 0-9/100") << 0
                               << 10;
    QTest::newRow("open end") << QByteArray("bytes=90-") << QByteArray() << 206 << QByteArray("bytes 90-99/100") << 90
                              << 10;
    // A suffix range counts back from the end: the last 5 of 100 bytes are 95-99.
    QTest::newRow("last five") << QByteArray("bytes=-5") << QByteArray() << 206 << QByteArray("bytes 95-99/100") << 95
                               << 5;
    // A suffix longer than the file is cut to the whole file, but still answered 206 with a
    // Content-Range.
    QTest::newRow("suffix longer than the file")
        << QByteArray("bytes=-500") << QByteArray() << 206 << QByteArray("bytes 0-99/100") << 0 << 100;
    QTest::newRow("end past the file") << QByteArray("bytes=95-500") << QByteArray() << 206
                                       << QByteArray("bytes 95-99/100") << 95 << 5;
    QTest::newRow("whole file as a range")
        << QByteArray("bytes=0-99") << QByteArray() << 206 << QByteArray("bytes 0-99/100") << 0 << 100;
    QTest::newRow("start at the end") << QByteArray("bytes=100-") << QByteArray() << 416 << QByteArray("bytes */100")
                                      << -1 << 0;
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << QByteArray() << 416 << QByteArray("bytes */100") << -1
                                  << 0;
    // Positions far past any file: an end is clamped to the file's, a start is past it.
    QTest::newRow("end far past the file") << QByteArray("bytes=0-99999999999999999999") << QByteArray() << 206
                                           << QByteArray("bytes 0-99/100") << 0 << 100;
    QTest::newRow("start far past the file") << QByteArray("bytes=99999999999999999999-") << QByteArray() << 416
                                             << QByteArray("bytes */100") << -1 << 0;
    QTest::newRow("suffix far longer than the file") << QByteArray("bytes=-99999999999999999999") << QByteArray()
                                                     << 206 << QByteArray("bytes 0-99/100") << 0 << 100;
    // A range that cannot be read is ignored: the whole file.
    QTest::newRow("last before first") << QByteArray("bytes=5-3") << QByteArray() << 200 << QByteArray() << 0 << 100;
    QTest::newRow("not a number") << QByteArray("bytes=1-x") << QByteArray() << 200 << QByteArray() << 0 << 100;
    QTest::newRow("other unit") << QByteArray("items=0-9") << QByteArray() << 200 << QByteArray() << 0 << 100;
    // A request for more than one range gets the whole file with 200.
    QTest::newRow("two ranges: whole file")
        << QByteArray("bytes=0-1,5-6") << QByteArray() << 200 << QByteArray() << 0 << 100;
    QTest::newRow("if-range of this file")
        << QByteArray("bytes=10-19") << QByteArray("ETAG") << 206 << QByteArray("bytes 10-19/100") << 10 << 10;
    // If-Range naming another tag makes the server send the whole current file instead of a part.
    QTest::newRow("if-range of another version")
        << QByteArray("bytes=10-19") << QByteArray("\"other\"") << 200 << QByteArray() << 0 << 100;
}

void TestStaticFiles::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, ifRange);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, first);
    QFETCH(int, length);

    QByteArray content;
    // Byte i is 'A' + i % 26, so offsets are visible in the body; for example, byte 95 is 'R'.
    for (int i = 0; i < 100; ++i)
        content.append(char('A' + i % 26));
    QVERIFY(writeFile(m_web + "/range.txt", content));
    const quint16 port = m_listener->serverPort();
    // The file is rewritten for each row with the same content. A first plain GET learns its
    // current tag for the If-Range rows.
    const QByteArray etag = rawRequest(port, "GET", "/range.txt").headers.value("etag");
    QVERIFY(!etag.isEmpty());

    QByteArray headers;
    if (!range.isEmpty())
        headers += "Range: " + range + "\r\n";
    if (!ifRange.isEmpty())
        headers += "If-Range: " + (ifRange == "ETAG" ? etag : ifRange) + "\r\n";
    const RawReply reply = rawRequest(port, "GET", "/range.txt", headers);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.headers.value("content-range"), contentRange);
    // Rows with first = -1 (the 416 replies) only check the status and Content-Range.
    if (first >= 0) {
        QCOMPARE(reply.headers.value("content-length"), QByteArray::number(length));
        QCOMPARE(reply.body, content.mid(first, length));
        QCOMPARE(reply.headers.value("content-type"), QByteArray("text/plain; charset=UTF-8"));
    }
}

void TestStaticFiles::headRequest()
{
    const RawReply reply = rawRequest(m_listener->serverPort(), "HEAD", "/index.html");
    QCOMPARE(reply.status, 200);
    // 17 is the length of "<html>home</html>". HEAD announces the length a GET would send, but
    // sends no body.
    QCOMPARE(reply.headers.value("content-length"), QByteArray("17"));
    QVERIFY(reply.body.isEmpty());
}

void TestStaticFiles::largeSparseFileIsStreamed()
{
    // Larger than any 32-bit length, mostly holes; a marker at the very end.
    const qint64 size = 3LL * 1024 * 1024 * 1024 + 5;
    const QString path = m_web + "/large.bin";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size - 5));
        QVERIFY(file.seek(size - 5));
        QCOMPARE(file.write("tail!"), qint64(5));
    }
    const qint64 peakBefore = peakMemoryKiB();

    // The content receiver sees each chunk as it arrives and keeps only counts and the last 5
    // bytes, so the client never holds the whole body. The response handler records Content-Length
    // and stops the transfer unless the status is 200.
    httplib::Client client("127.0.0.1", m_listener->serverPort());
    // The read timeout is 60 seconds, so a slow stream of the whole file is not cut off.
    client.set_read_timeout(60, 0);
    std::string contentLength;
    qint64 received = 0;
    QByteArray last;
    bool nonZero = false;
    auto reply = client.Get(
        "/large.bin",
        [&](const httplib::Response& response) {
            contentLength = response.get_header_value("Content-Length");
            return response.status == 200;
        },
        [&](const char* data, size_t length) {
            received += qint64(length);
            // The last 5 bytes are tracked across chunk edges. A chunk shorter than 5 bytes is
            // appended to the previous tail, and right(5) keeps the final five.
            if (length >= 5)
                last = QByteArray(data + length - 5, 5);
            else
                last = (last + QByteArray(data, int(length))).right(5);
            // Only chunks that end before the marker are sampled, one byte every 4096 within each.
            // A chunk holding "tail!" is skipped so the marker does not count as non-zero.
            if (received <= size - 5) {
                for (size_t i = 0; i < length && !nonZero; i += 4096)
                    nonZero = data[i] != 0;
            }
            return true;
        });
    // The file is removed before the checks, since a failing QVERIFY returns from the test at
    // once.
    QFile::remove(path);
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(QByteArray::fromStdString(contentLength), QByteArray::number(size));
    QCOMPARE(received, size);
    QCOMPARE(last, QByteArray("tail!"));
    QVERIFY(!nonZero);
    // Never held whole: the peak grew by far less than the file (the sanitizer's
    // quarantine of freed blocks accounts for some growth).
    const qint64 grown = peakMemoryKiB() - peakBefore;
    // 1024 * 1024 KiB is 1 GiB, a third of the file, so reading the whole file into memory would
    // fail this check.
    QVERIFY2(grown < 1024 * 1024, qPrintable(QString::number(grown)));
}

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStaticFiles)
#include "tst_webapp_static.moc"
