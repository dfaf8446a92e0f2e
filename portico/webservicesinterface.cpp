/*
 * Turns a JSON request envelope into a heap-allocated command object and gives all commands shared
 * helpers. createService checks appid, cmd, count and args, picks the command class through a name
 * table and stores the whole envelope for later argument parsing. Business and the cached
 * category-level operation live in the session as raw void* values, stored with setPointer and
 * read with pointerOf. getLevelOp reuses the cached operation until the level data changes, and
 * dropLevelOp and takeBusiness clear those entries. Replies are built with writeSuccess, or as raw
 * JSON text escaped by appendJsonString.
 */
#include "webservicesinterface.h"

#include "servicearchivecategories.h"
#include "servicefullsearchtext.h"
#include "servicegetarchive.h"
#include "servicegetarchives.h"
#include "servicegetattachment.h"
#include "servicegetfile.h"
#include "servicelogin.h"
#include "servicesearchitem.h"
#include "webapp/httpsession.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"

#include <QJsonArray>

#include <cmath>
#include <functional>
#include <limits>

// Session keys: keyBusy is the controller's one-request-at-a-time flag, and keyBusiness and
// keyLevelOp hold raw pointers read through pointerOf.
const QByteArray WebServicesInterface::keyBusy = QByteArrayLiteral("sessionbusy");
const QByteArray WebServicesInterface::keyLoginId = QByteArrayLiteral("loginid");
const QByteArray WebServicesInterface::keyBusiness = QByteArrayLiteral("Business");
const QByteArray WebServicesInterface::keyToken = QByteArrayLiteral("token");
const QByteArray WebServicesInterface::keyAccount = QByteArrayLiteral("accountid");
const QByteArray WebServicesInterface::keyLevelOp = QByteArrayLiteral("BuArchiveCategoryLevel");
// Paired with keyLevelOp: it records which level data the cached operation was built for.
const QByteArray WebServicesInterface::keyLevelData = QByteArrayLiteral("BuVeskArchiveCategoryLevelData");
const QString WebServicesInterface::allZeroUnit = QStringLiteral("00000000-0000-0000-0000-000000000000");
// Menu codes end in "|" because checkMenus tests them as substrings of the user's menu string.
const QStringList WebServicesInterface::recordMenus = {QStringLiteral("dazl|"), QStringLiteral("daly|")};

namespace {

// One factory per command class; the caller owns the object it returns.
template <typename T>
WebServicesInterface* make()
{
    return new T();
}

struct Command
{
    const char* name;
    WebServicesInterface* (*create)();
};

// The dispatch table, in the order the names are tested.
const Command commands[] = {
    {"login", &make<ServiceLogin>},
    {"archivescategorys", &make<ServiceArchiveCategories>},
    {"getarchives", &make<ServiceGetArchives>},
    {"getattachment", &make<ServiceGetAttachment>},
    {"getfile", &make<ServiceGetFile>},
    {"searchfulltext", &make<ServiceFullSearchText>},
    {"searchitem", &make<ServiceSearchItem>},
    {"getarchive", &make<ServiceGetArchive>},
};

} // namespace

WebServicesInterface::WebServicesInterface() = default;

WebServicesInterface::~WebServicesInterface() = default;

// Returns nullptr for a bad envelope or an unknown command. The token is read first, but cmd is
// filled only after appid, cmd and count are present, so a broken envelope leaves cmd empty and
// the controller runs the logged-in check rather than login.
WebServicesInterface* WebServicesInterface::createService(const QJsonObject& object, QString& cmd, QString& token)
{
    // The token is part of the envelope whatever else it holds: a logged-in client
    // with a faulty envelope gets the empty answer, not a token error.
    if (object.contains(QLatin1String("token")))
        token = object.value(QLatin1String("token")).toString();
    const QJsonValue appid = object.value(QLatin1String("appid"));
    if (!appid.isString() || appid.toString() != QLatin1String("vesk"))
        return nullptr;
    if (!object.contains(QLatin1String("cmd")) || !object.contains(QLatin1String("count")))
        return nullptr;
    cmd = object.value(QLatin1String("cmd")).toString();
    const int count = wholeNumber(object.value(QLatin1String("count")));
    // A count of 0 skips the args check; a count of 2 needs "args" to be an array of exactly 2
    // elements.
    if (count != 0) {
        const QJsonValue args = object.value(QLatin1String("args"));
        if (!args.isArray() || args.toArray().size() != count)
            return nullptr;
    }
    for (const Command& command : commands) {
        // Names are compared whole and without case, so "GetArchive" and "getarchives" never match
        // each other's entry.
        if (cmd.compare(QLatin1String(command.name), Qt::CaseInsensitive) == 0) {
            WebServicesInterface* service = command.create();
            // The full envelope is kept so that singleArgument and levelArgument can read "args"
            // later.
            service->setObject(object);
            return service;
        }
    }
    return nullptr;
}

void WebServicesInterface::setObject(const QJsonObject& object)
{
    request = object;
}

// No required menus means checkMenus lets every logged-in user through.
QStringList WebServicesInterface::requiredMenus() const
{
    return QStringList();
}

// A missing Business key gives a "-9999" error, which the controller answers with code -9999. A
// key holding no pointer gives nullText, which does not carry that code.
Business* WebServicesInterface::sessionBusiness(const qtwebapp::HttpSession& session, const QString& nullText,
                                                QString& error)
{
    if (!session.contains(keyBusiness)) {
        error = QStringLiteral("-9999 relocation");
        return nullptr;
    }
    Business* business = static_cast<Business*>(pointerOf(session, keyBusiness));
    if (!business)
        error = nullText;
    return business;
}

QString WebServicesInterface::getAttachmentPath(qtwebapp::HttpSession& session, QString categoryId, QString& error)
{
    Business* business = sessionBusiness(session, QStringLiteral("business error 2"), error);
    return business ? business->getAttachmentPath(categoryId, &error) : QString();
}

// Builds the level operation from the data Business returns for categoryId and level. A cached
// operation is reused only while it was built for that same data pointer; otherwise the old one is
// deleted and the new one, owned by the session, replaces it.
BuArchiveCategoryLevel* WebServicesInterface::getLevelOp(qtwebapp::HttpSession& session, QString categoryId, int level,
                                                         QString& error)
{
    Business* business = static_cast<Business*>(pointerOf(session, keyBusiness));
    if (!business) {
        error = QStringLiteral("-9999 请重登陆");
        return nullptr;
    }
    BuVeskArchiveCategoryLevelData* levelData = business->getLevelData(categoryId, level);
    if (!levelData) {
        error = QStringLiteral("-9999 档案库不存在，请重登陆！");
        return nullptr;
    }
    auto* cached = static_cast<BuArchiveCategoryLevel*>(pointerOf(session, keyLevelOp));
    if (cached && pointerOf(session, keyLevelData) == levelData)
        return cached;
    dropLevelOp(session);
    auto* levelOp = new BuArchiveCategoryLevel(business->session(), levelData);
    setPointer(session, keyLevelOp, levelOp);
    setPointer(session, keyLevelData, levelData);
    return levelOp;
}

// Only a QVariant holding exactly void* counts; a missing key or any other stored type gives
// nullptr.
void* WebServicesInterface::pointerOf(const qtwebapp::HttpSession& session, const QByteArray& key)
{
    const QVariant value = session.get(key);
    if (value.userType() != QMetaType::VoidStar)
        return nullptr;
    return value.value<void*>();
}

void WebServicesInterface::setPointer(qtwebapp::HttpSession& session, const QByteArray& key, void* pointer)
{
    session.set(key, QVariant::fromValue(pointer));
}

// Both keys are removed before the delete, so the session never holds a pointer to a freed
// operation; an empty cache deletes nullptr, which does nothing.
void WebServicesInterface::dropLevelOp(qtwebapp::HttpSession& session)
{
    auto* cached = static_cast<BuArchiveCategoryLevel*>(pointerOf(session, keyLevelOp));
    session.remove(keyLevelData);
    session.remove(keyLevelOp);
    delete cached;
}

// Drops the level operation as well, since it was built on this Business's session; the caller
// takes over the returned pointer.
Business* WebServicesInterface::takeBusiness(qtwebapp::HttpSession& session)
{
    Business* business = static_cast<Business*>(pointerOf(session, keyBusiness));
    session.remove(keyBusiness);
    dropLevelOp(session);
    return business;
}

// Accepts only finite whole numbers in int range: 3.0 gives 3, while 2.5, 1e10, "3" and null give
// def.
int WebServicesInterface::wholeNumber(const QJsonValue& value, int def)
{
    if (!value.isDouble())
        return def;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return def;
    return int(number);
}

// Needs exactly one element; an element that is not an object yields an empty object and still
// returns true.
bool WebServicesInterface::singleArgument(QJsonObject& argument) const
{
    const QJsonValue args = request.value(QLatin1String("args"));
    if (!args.isArray() || args.toArray().size() != 1)
        return false;
    argument = args.toArray().at(0).toObject();
    return true;
}

// "cid", "le" and every further key must be present. After that, an empty cid or a level of 0 is
// rejected.
QString WebServicesInterface::levelArgument(const QStringList& furtherKeys, QJsonObject& argument, QString& categoryId,
                                            int& level) const
{
    if (!singleArgument(argument))
        return QStringLiteral("参数错误 1");
    for (const QString& key : QStringList{QStringLiteral("cid"), QStringLiteral("le")} + furtherKeys) {
        if (!argument.contains(key))
            return QStringLiteral("参数错误 2");
    }
    categoryId = argument.value(QLatin1String("cid")).toString();
    level = wholeNumber(argument.value(QLatin1String("le")));
    if (categoryId.isEmpty() || level == 0)
        return QStringLiteral("参数错误 3");
    return QString();
}

// Count always equals the number of result elements.
void WebServicesInterface::writeSuccess(QJsonObject& reply, const QJsonArray& result)
{
    reply.insert(QStringLiteral("appid"), QStringLiteral("vesk"));
    reply.insert(QStringLiteral("msg"), QString());
    reply.insert(QStringLiteral("code"), 0);
    reply.insert(QStringLiteral("count"), result.size());
    reply.insert(QStringLiteral("result"), result);
}

void WebServicesInterface::appendJsonString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (byte < 0x20) {
            switch (c) {
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default:
                out.append("\\u00");
                out.append(hex[byte >> 4]);
                out.append(hex[byte & 0xf]);
            }
        } else {
            out.append(c);
        }
    }
    out.append('"');
}
