// The two search pages find exactly what the web service's searchitem and
// searchfulltext commands find for the same input, in the same order.

#include "business/business.h"
#include "portico/portico.h"
#include "porticofixture.h"
#include "testsupport/categorylookup.h"
#include "vesk/dajs_contentmodel.h"
#include "vesk/dajsfull_contentmodel.h"
#include "vesk/mainwindow.h"
#include "vesk/userdataforui.h"

#include "datamodel/veskarchiveleveldata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <httplib.h>

#include <memory>

namespace {

// A web client that keeps its session cookie and its login token.
class Client
{
public:
    explicit Client(quint16 port)
        : port(port)
    { }

    QJsonObject call(const QString& cmd, const QJsonArray& args)
    {
        QJsonObject envelope{{"appid", "vesk"}, {"cmd", cmd}, {"count", args.size()}, {"args", args}};
        if (!token.isEmpty())
            envelope.insert(QStringLiteral("token"), token);
        httplib::Client http("127.0.0.1", port);
        http.set_read_timeout(30, 0);
        httplib::Headers headers;
        // The cookie is sent only after an earlier reply has set one, so the first call goes out
        // without it.
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        const std::string body = QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString();
        httplib::Result result = http.Post("/webservices", headers, body, "application/json");
        if (!result)
            return QJsonObject();
        const std::string setCookie = result->get_header_value("Set-Cookie");
        // This is a prefix test. Only a sessionid cookie is kept, and it is cut at the first ';'
        // so its attributes stay out: "sessionid=abc; Path=/" is stored as "sessionid=abc".
        if (setCookie.rfind("sessionid=", 0) == 0)
            cookie = setCookie.substr(0, setCookie.find(';'));
        return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    }

    // The login arguments are one object holding loginname and password. The token is read from
    // result[0].token and is stored even when it is missing, as an empty string. Success needs
    // both code 0 and a non-empty token.
    bool login(const QString& name, const QString& password)
    {
        const QJsonObject reply
            = call(QStringLiteral("login"), {QJsonObject{{"loginname", name}, {"password", password}}});
        token = reply.value("result").toArray().at(0).toObject().value("token").toString();
        return reply.value("code").toInt() == 0 && !token.isEmpty();
    }

private:
    quint16 port;
    std::string cookie;
    QString token;
};

} // namespace

class TestSearchParity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void catalogueSearch_data();
    void catalogueSearch();
    void fullTextSearch_data();
    void fullTextSearch();

private:
    // The fixture supplies the program and data directories. portico serves the web side, while
    // business, userdata and categories feed the desktop models with the same user and the one
    // category.
    PorticoFixture fx;
    std::unique_ptr<Portico> portico;
    std::unique_ptr<Client> web;
    Business* business = nullptr;
    UserDataForUI userdata;
    QList<BuVeskArchiveCategoryData*> categories;
};

// Both sides log in as the same user. The web service is started with port 0 and the client is
// then pointed at portico->port(). start() returns error text, so an empty string means it
// started.
void TestSearchParity::initTestCase()
{
    QVERIFY(fx.build());
    portico.reset(new Portico(fx.programDir(), QStringLiteral("测试系统"), QStringLiteral("测试单位")));
    QString url;
    QCOMPARE(portico->start(url, QStringLiteral("127.0.0.1"), 0), QString());
    web.reset(new Client(portico->port()));
    QVERIFY(web->login(QStringLiteral("zhang"), PorticoFixture::password));

    QString name = QStringLiteral("zhang");
    QString password = PorticoFixture::password;
    QCOMPARE(Business::login(&business, name, password, QString()), QString());
    QVERIFY(business);
    business->init();
    userdata.business = business;
    userdata.dataPath = fx.dataDir();
    MainWindow::m_appPath = fx.programDir();
    if (BuVeskArchiveCategoryData* category
        = CategoryLookup::categoryById(business->archiveData, PorticoFixture::categoryId))
        categories.append(category);
    // Exactly one category must be found, so both sides search the same single category.
    QCOMPARE(categories.size(), 1);
}

// userdata is cleared before business is deleted so it holds no pointer to a freed object. The web
// service is stopped last.
void TestSearchParity::cleanupTestCase()
{
    userdata.business = nullptr;
    delete business;
    portico.reset();
}

void TestSearchParity::catalogueSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one word") << QStringLiteral("通知");
    QTest::newRow("two words") << QStringLiteral("报表 任免");
    // The typed wildcard characters must be matched the same way by both sides.
    QTest::newRow("wildcards typed") << QStringLiteral("%_");
    QTest::newRow("nothing found") << QStringLiteral("不存在的词");
    // More keyword conditions than SQLite nests in one expression.
    QStringList words;
    // 299 words that are never found plus one that is, 300 keywords in all: "无此词0 … 无此词298 通知".
    for (int i = 0; i < 299; ++i)
        words.append(QStringLiteral("无此词%1").arg(i));
    QTest::newRow("300 words") << words.join(QLatin1Char(' ')) + QStringLiteral(" 通知");
}

// The web reply holds an array of levels, each with records; their ids are flattened in order. The
// page splits the text on spaces and drops empty parts, so "报表 任免" gives two keywords. search()
// returns error texts, and an empty list means it succeeded.
void TestSearchParity::catalogueSearch()
{
    QFETCH(QString, text);
    const QJsonObject reply = web->call(QStringLiteral("searchitem"), {text, QJsonArray{PorticoFixture::categoryId}});
    QCOMPARE(reply.value("code").toInt(), 0);
    QStringList webIds;
    for (const QJsonValue& level : reply.value("result").toArray()) {
        for (const QJsonValue& record : level.toObject().value("records").toArray())
            webIds.append(record.toObject().value("id").toString());
    }

    DajsContentModel model;
    QStringList keywords = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(model.search(&userdata, categories, keywords), QStringList());
    QStringList pageIds;
    for (int row = 0; row < model.rowCount(); ++row) {
        int levelRow = -1;
        // getleveldata fills levelRow with the record's index inside the level data returned for
        // that model row.
        VeskArchiveLevelData* levelData = model.getleveldata(row, levelRow, nullptr);
        pageIds.append(levelData->records.at(levelRow).sysId);
    }
    QCOMPARE(pageIds, webIds);
    // This guards against a pass where both sides simply find nothing.
    if (keywords.contains(QStringLiteral("通知")))
        QVERIFY(!pageIds.isEmpty());
}

void TestSearchParity::fullTextSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("indexed words") << QStringLiteral("档案工作");
    QTest::newRow("nothing found") << QStringLiteral("不存在的词");
}

void TestSearchParity::fullTextSearch()
{
    QFETCH(QString, text);
    // The arguments are an empty object, the text and the category list. Result element 0 is
    // skipped, and ids come from the AID of every element after it.
    const QJsonObject reply
        = web->call(QStringLiteral("searchfulltext"), {QJsonObject(), text, QJsonArray{PorticoFixture::categoryId}});
    QCOMPARE(reply.value("code").toInt(), 0);
    QStringList webIds;
    const QJsonArray result = reply.value("result").toArray();
    for (int i = 1; i < result.size(); ++i)
        webIds.append(result.at(i).toObject().value("AID").toString());

    DajsFullContentModel model;
    model.search(&userdata, categories, text);
    QStringList pageIds;
    for (int row = 0; row < model.rowCount(); ++row)
        pageIds.append(model.getRecord(row).recordId);
    QCOMPARE(pageIds, webIds);
    if (text == QStringLiteral("档案工作"))
        QVERIFY(!pageIds.isEmpty());
}

QTEST_MAIN(TestSearchParity)
#include "tst_searchparity.moc"
