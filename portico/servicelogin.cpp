#include "servicelogin.h"

#include "portico.h"
#include "webapp/httpsession.h"

#include "business/business.h"
#include "business/session.h"
#include "journal/filelogger.h"

#include <QJsonArray>
#include <QUuid>

namespace {

const QString adminRefused = QStringLiteral("登陆失败-用户名[admin]不能远程访问！");
const QString refused = QStringLiteral("登陆失败-用户名或密码不正确！");
// No account has a longer login name (the size of the account table's column).
const int maxLoginNameLength = 64;

QString newToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString ServiceLogin::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    const QJsonValue args = request.value(QLatin1String("args"));
    if (!args.isArray() || args.toArray().size() != 1)
        return QStringLiteral("参数错误1");
    const QJsonObject argument = args.toArray().at(0).toObject();
    if (!argument.contains(QLatin1String("loginname")) || !argument.contains(QLatin1String("password")))
        return QStringLiteral("用户名或密码不能为空");
    QString loginName = argument.value(QLatin1String("loginname")).toString();
    QString password = argument.value(QLatin1String("password")).toString();
    // A name no account can have is refused before anything is logged or looked up.
    if (loginName.size() > maxLoginNameLength)
        return refused;
    const QString address = peerAddress.isEmpty() ? QString() : QStringLiteral(" ip:") + peerAddress;

    // The administrator never works over the network: refused by name and, should
    // the account carry another name, by its fixed id. Each refusal is logged.
    if (loginName.compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0) {
        FileLogger().write(loginName, QStringLiteral("login"), adminRefused + address);
        return adminRefused;
    }
    // Under another name the business layer refuses the account and logs that refusal only.
    Business* business = nullptr;
    const QString error = Business::login(&business, loginName, password, peerAddress, true);
    if (!error.isEmpty() || !business) {
        delete business;
        return error.isEmpty() ? refused : QStringLiteral("登陆失败-") + error;
    }

    // A signed-in session never keeps the id it came with: an id planted before the
    // login is worth nothing afterwards. Files registered before it are forgotten.
    if (establishSession)
        establishSession();
    session.clearDownloads();

    // A new login replaces the session's earlier one. The busy flag keeps every other
    // request of this session out, so the old Business is freed at once.
    if (session.contains(keyBusiness)) {
        Business* old = takeBusiness(session);
        session.remove(keyLoginId);
        session.remove(keyToken);
        session.remove(keyAccount);
        delete old;
    }

    business->init();
    session.set(keyLoginId, loginName);
    setPointer(session, keyBusiness, business);
    session.set(keyAccount, business->accountId());
    const QString token = newToken();
    session.set(keyToken, token);

    QString displayName;
    business->getUserInfo(displayName);
    QJsonObject result;
    result.insert(QStringLiteral("username"), displayName);
    result.insert(QStringLiteral("appname"), g_appname);
    result.insert(QStringLiteral("unitname"), g_unitname);
    result.insert(QStringLiteral("menus"), business->getUserMenus());
    result.insert(QStringLiteral("token"), token);
    result.insert(QStringLiteral("id"), newToken());
    writeSuccess(reply, QJsonArray{result});
    reply.insert(QStringLiteral("msg"), QStringLiteral("登陆成功"));
    return QString();
}
