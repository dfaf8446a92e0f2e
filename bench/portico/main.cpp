// Web service figures on loopback: the time of one 5,000-record getarchives page
// of a 100,000-record level (goal: under 200 ms) beside the same page read
// in-process through the business layer, and 100 concurrent clients that log in
// once and then call getarchive and getarchives in a loop for 30 s (requests per
// second; goal: no failed request); then the time of a normal request while 100
// slow clients trickle their request heads a byte at a time (goal: within the read
// timeout) beside the same request on an idle service.
//
// Usage: bench_portico [seconds of the concurrent run, default 30] [clients, default 100]
//                      [slow clients, default 100]

#include "porticofixture.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "portico/portico.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/dbresultset.h"
#include "webapp/httpserverconfig.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
        const auto result
            = m_http.Post("/webservices", headers, QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString(),
                          "application/json");
        if (!result || result->status != 200)
            return QByteArray();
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

private:
    httplib::Client m_http;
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

// A slow client: sends its request head one byte every half second and, whenever
// the service cuts it off, connects again, until stop. Counts the cut connections.
void trickle(quint16 port, const std::atomic<bool>& stop, std::atomic<long>& cutOff)
{
    const std::string head
        = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4000, 'a') + "\r\n\r\n";
    while (!stop) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        for (size_t sent = 0; open && !stop && sent < head.size(); ++sent) {
            open = ::send(fd, head.data() + sent, 1, MSG_NOSIGNAL) == 1;
            pollfd entry{fd, POLLIN, 0};
            char reply[512];
            // Anything the service sends now (a refusal or the end) means it gave up on this client.
            if (open && ::poll(&entry, 1, 500) > 0 && ::recv(fd, reply, sizeof(reply), 0) >= 0) {
                open = false;
                ++cutOff;
            }
        }
        ::close(fd);
        if (!stop && !open)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 30;
    const int clients = argc > 2 ? qMax(1, atoi(argv[2])) : 100;
    const int slowClients = argc > 3 ? qMax(1, atoi(argv[3])) : 100;

    qputenv("VESK_PROGRAM_DIR", QCoreApplication::applicationDirPath().toUtf8());
    PorticoFixture fx;
    if (!fx.build()) {
        out << "fixture failed\n";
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
    std::vector<std::thread> threads;
    timer.restart();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c]() {
            Client me(port);
            std::mt19937 random(c + 1);
            ++requests;
            if (!me.login()) {
                ++failed;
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
                    ++failed;
                reply = me.call("getarchives", pageArgs(int(random() % 20) + 1));
                ++requests;
                ++pages;
                if (reply.value("code").toInt(-1) != 0 || reply.value("count").toInt() != 5000)
                    ++failed;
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

    // A normal request while slow clients trickle their heads, each on a new connection.
    const int readTimeout = qtwebapp::HttpServerConfig().readTimeout;
    const int samples = 5;
    out << "\nnormal request (a static page on a new connection) while " << slowClients
        << " slow clients trickle their request heads, a byte every 500 ms (read timeout " << readTimeout << " ms)\n";
    out.flush();
    std::vector<double> idle;
    for (int i = 0; i < samples; ++i)
        idle.push_back(normalRequest(port));
    std::atomic<bool> stopSlow{false};
    std::atomic<long> cutOff{0};
    std::vector<std::thread> slow;
    for (int c = 0; c < slowClients; ++c)
        slow.emplace_back([&]() { trickle(port, stopSlow, cutOff); });
    // Let every slow client take a worker first.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> busy;
    for (int i = 0; i < samples; ++i)
        busy.push_back(normalRequest(port));
    stopSlow = true;
    for (std::thread& thread : slow)
        thread.join();
    bool slowMet = true;
    double worst = 0;
    for (double ms : busy) {
        slowMet = slowMet && ms >= 0 && ms < readTimeout;
        if (ms >= 0)
            worst = qMax(worst, ms);
    }
    QStringList shownBusy;
    for (double ms : busy)
        shownBusy.append(ms < 0 ? QStringLiteral("failed") : QString::number(ms, 'f', 0));
    out << "idle service: median " << QString::number(median(idle), 'f', 1) << " ms\n";
    out << "with slow clients: " << shownBusy.join(QStringLiteral(", ")) << " ms (worst "
        << QString::number(worst, 'f', 0) << " ms, ratio to idle "
        << QString::number(median(idle) > 0 ? worst / median(idle) : 0, 'f', 0)
        << "); slow connections cut off: " << cutOff << "\n";
    out << "goal within the read timeout: " << (slowMet ? "met" : "NOT met") << "\n";
    portico.close();
    return failed == 0 && allUnder && slowMet ? 0 : 2;
}
