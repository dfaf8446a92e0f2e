#ifndef WEBSERVICESINTERFACE_H
#define WEBSERVICESINTERFACE_H

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace qtwebapp {
class HttpSession;
}

class BuArchiveCategoryLevel;
class Business;

// Base of the web commands: the request envelope, the client's address, and
// what several commands share (session keys, the attachment folder of a
// category, the session's one cached record-operations object).
class WebServicesInterface : QObject
{
public:
    // Fixed session keys. Download registrations live in a key space of their own.
    static const QByteArray keyBusy;      // "sessionbusy": bool
    static const QByteArray keyLoginId;   // "loginid": login name as the client sent it
    static const QByteArray keyBusiness;  // "Business": the session's Business (owned)
    static const QByteArray keyToken;     // "token": the token the login handed out
    static const QByteArray keyAccount;   // "accountid": the id of the logged-in account
    static const QByteArray keyLevelOp;   // "BuArchiveCategoryLevel": cached object (owned)
    static const QByteArray keyLevelData; // "BuVeskArchiveCategoryLevelData": its level node
    // The unit of the standard categories, never shown over the web.
    static const QString allZeroUnit;
    // Menu privileges of the record pages (arrangement or utilisation).
    static const QStringList recordMenus;

    WebServicesInterface();
    ~WebServicesInterface() override;

    // Checks the envelope and makes the command object (owned by the caller); null
    // when the envelope is refused or the command is unknown. token is read from the
    // envelope whatever else it holds; cmd once "appid", "cmd" and "count" are there.
    static WebServicesInterface* createService(const QJsonObject& object, QString& cmd, QString& token);

    void setObject(const QJsonObject& object);
    // Runs the command; "" after writing the success reply, else the error text.
    virtual QString process(qtwebapp::HttpSession& session, QJsonObject& reply) = 0;
    // Module codes of which the user needs one to run the command (none: no check).
    virtual QStringList requiredMenus() const;

    // The session's Business; null with error "-9999 relocation" when the session has
    // no such key, or nullText when the key holds no object.
    static Business* sessionBusiness(const qtwebapp::HttpSession& session, const QString& nullText, QString& error);
    QString getAttachmentPath(qtwebapp::HttpSession& session, QString categoryId, QString& error);
    BuArchiveCategoryLevel* getLevelOp(qtwebapp::HttpSession& session, QString categoryId, int level, QString& error);

    // A pointer kept under a session key; null when the key holds none.
    static void* pointerOf(const qtwebapp::HttpSession& session, const QByteArray& key);
    static void setPointer(qtwebapp::HttpSession& session, const QByteArray& key, void* pointer);
    // Removes the cached record-operations object and its level node, freeing the object.
    static void dropLevelOp(qtwebapp::HttpSession& session);
    // Removes "Business" and the cached level object; the caller owns the Business returned.
    static Business* takeBusiness(qtwebapp::HttpSession& session);

    // A whole JSON number that fits an int, else def.
    static int wholeNumber(const QJsonValue& value, int def = 0);
    // The one object of an "args" array of exactly one element; false otherwise.
    bool singleArgument(QJsonObject& argument) const;
    // The argument of a command on one level: "参数错误 1" unless "args" holds exactly
    // one element, "参数错误 2" unless that has "cid", "le" and every further key,
    // "参数错误 3" unless the category id is a non-empty text and the level a non-zero
    // whole number; otherwise "" with the category id and the level number read from it.
    QString levelArgument(const QStringList& furtherKeys, QJsonObject& argument, QString& categoryId, int& level) const;
    // Writes "appid", "msg" (empty), "code" 0, "count" and "result" into reply.
    static void writeSuccess(QJsonObject& reply, const QJsonArray& result);

    // Appends text as a JSON string (quoted and escaped) to out.
    static void appendJsonString(QByteArray& out, const QString& text);

    QString peerAddress;
    QJsonObject request;
    // Set by the controller: gives the session a new id and cookie once a client signed in.
    std::function<void()> establishSession;
    // A large "result" written as JSON text by the command itself; when not empty
    // the reply is sent with it as its "result" member.
    QByteArray resultText;
};

#endif // WEBSERVICESINTERFACE_H
