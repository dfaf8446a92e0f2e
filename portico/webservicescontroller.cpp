#include "webservicescontroller.h"

#include "portico.h"
#include "webapp/httprequest.h"
#include "webapp/httpresponse.h"
#include "webapp/httpsession.h"
#include "webapp/httpsessionstore.h"
#include "webservicesinterface.h"

#include "business/business.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <exception>
#include <memory>

QMutex WebServicesController::m_Mutex;

namespace {

using ProcessHook = std::function<void(const QString&)>;

// Set by tests while workers run: read and replaced only under its lock, and run
// from a shared copy, so a hook replaced meanwhile stays alive until it returns.
QMutex processHookMutex;
std::shared_ptr<const ProcessHook> processHook;

std::shared_ptr<const ProcessHook> currentProcessHook()
{
    QMutexLocker lock(&processHookMutex);
    return processHook;
}

const QString noLogin = QStringLiteral("-9999 no business or loginid");

// The session is logged in: "" when it is, else the request to log in.
QString checkLoggedIn(const qtwebapp::HttpSession& session)
{
    if (!session.contains(WebServicesInterface::keyBusiness) || !session.contains(WebServicesInterface::keyLoginId)
        || !session.contains(WebServicesInterface::keyToken)
        || !WebServicesInterface::pointerOf(session, WebServicesInterface::keyBusiness))
        return noLogin;
    return QString();
}

// The envelope checks of every command but "login"; "" when they pass.
QString checkLogin(const qtwebapp::HttpSession& session, const QString& token)
{
    const QString loggedIn = checkLoggedIn(session);
    if (!loggedIn.isEmpty())
        return loggedIn;
    Business* business
        = static_cast<Business*>(WebServicesInterface::pointerOf(session, WebServicesInterface::keyBusiness));
    const QString sessionToken = session.get(WebServicesInterface::keyToken).toString();
    if (sessionToken.isEmpty() || token != sessionToken)
        return QStringLiteral("-9999 difference token");
    QString displayName;
    if (business->getUserInfo(displayName) != session.get(WebServicesInterface::keyLoginId).toString())
        return QStringLiteral("-9999 another login");
    // An account deleted or expired since the login works no longer.
    if (!business->isUserUsable())
        return QStringLiteral("-9999 用户已删除或已过期，请重登陆！");
    return QString();
}

// The user needs one of the command's module codes among the menu privileges.
QString checkMenus(const qtwebapp::HttpSession& session, const QStringList& required)
{
    if (required.isEmpty())
        return QString();
    Business* business
        = static_cast<Business*>(WebServicesInterface::pointerOf(session, WebServicesInterface::keyBusiness));
    const QString menus = business ? business->getUserMenus() : QString();
    for (const QString& code : required) {
        if (menus.contains(code))
            return QString();
    }
    return QStringLiteral("没有使用该功能的权限");
}

} // namespace

WebServicesController::WebServicesController(Portico* server, QObject* parent)
    : qtwebapp::HttpRequestHandler(parent)
    , m_server(server)
{ }

void WebServicesController::setProcessHook(std::function<void(const QString&)> hook)
{
    std::shared_ptr<const ProcessHook> next;
    if (hook)
        next = std::make_shared<const ProcessHook>(std::move(hook));
    QMutexLocker lock(&processHookMutex);
    processHook.swap(next);
    lock.unlock();
    // The replaced hook goes with next, or later with the last request still running it.
}

void WebServicesController::service(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response)
{
    QJsonObject reply;
    QByteArray resultText;
    QString error;
    bool busy = false;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.getBody(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qDebug() << "request: not JSON," << parseError.error << parseError.errorString();
    } else if (g_sessionStore) {
        const QJsonObject object = document.object(); // an array gives an object without members
        qtwebapp::HttpSession session;
        {
            QMutexLocker lock(&m_Mutex);
            // The session stays in use until the reply is sent: it cannot expire under the request.
            session = g_sessionStore->getSession(request, response, true);
            busy = session.get(WebServicesInterface::keyBusy).toBool();
            if (!busy)
                session.set(WebServicesInterface::keyBusy, true);
        }
        if (busy) {
            qDebug() << "request refused: session busy";
            error = QStringLiteral("busy");
        } else {
            QString cmd;
            QString token;
            std::unique_ptr<WebServicesInterface> command(WebServicesInterface::createService(object, cmd, token));
            // Neither the body (passwords) nor the token is written to any log.
            qDebug() << "request:" << cmd;
            // A refused envelope runs nothing: a logged-in session gets the empty reply,
            // any other the request to log in.
            if (cmd.compare(QLatin1String("login"), Qt::CaseInsensitive) != 0)
                error = command ? checkLogin(session, token) : checkLoggedIn(session);
            if (error.isEmpty() && command)
                error = checkMenus(session, command->requiredMenus());
            if (error.isEmpty() && command) {
                command->peerAddress = request.getPeerAddress().toString();
                command->establishSession = [&session, &response]() {
                    g_sessionStore->establishSession(session, response);
                };
                try {
                    if (const std::shared_ptr<const ProcessHook> hook = currentProcessHook())
                        (*hook)(cmd);
                    error = command->process(session, reply);
                } catch (...) {
                    error = QStringLiteral("unkown error!");
                    qDebug() << "svr::process:" << error;
                }
            }
            if (error.isEmpty() && command)
                resultText = command->resultText;
            command.reset();
            session.set(WebServicesInterface::keyBusy, false);
        }
    }

    if (!error.isEmpty()) {
        int code = -1;
        if (error.startsWith(QLatin1String("-9999")))
            code = -9999;
        else if (busy)
            code = -9998;
        if (code == -9999)
            qDebug() << "response.redirect to login";
        reply = QJsonObject();
        reply.insert(QStringLiteral("appid"), QStringLiteral("vesk"));
        reply.insert(QStringLiteral("msg"), error);
        reply.insert(QStringLiteral("code"), code);
        reply.insert(QStringLiteral("count"), 0);
    }
    QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (error.isEmpty() && !resultText.isEmpty() && body.endsWith('}')) {
        body.chop(1);
        body += QByteArrayLiteral(",\"result\":") + resultText + '}';
    }
    qDebug() << "response: code" << reply.value(QLatin1String("code")).toInt() << "bytes" << body.size();
    response.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json;charset:utf-8"));
    response.setStatus(200);
    response.write(body, true);
}
