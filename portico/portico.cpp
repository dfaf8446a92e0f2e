#include "portico.h"

#include "veskhttprequesthandler.h"
#include "webapp/httplistener.h"
#include "webapp/httpserverconfig.h"
#include "webapp/httpsession.h"
#include "webapp/httpsessionstore.h"
#include "webapp/staticfilecontroller.h"
#include "webservicesinterface.h"

#include "business/business.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

QString g_appname = QStringLiteral("电子档案管理系统");
QString g_unitname = QStringLiteral("北岸档案研究所");
QString g_apppath;
qtwebapp::HttpSessionStore* g_sessionStore = nullptr;
qtwebapp::StaticFileController* g_staticFileController = nullptr;

namespace {

const QString anyAddress = QStringLiteral("0.0.0.0");
// The port every address listens on when the host is "0.0.0.0".
const quint16 anyAddressPort = 8080;
// How long a worker thread above the pool's minimum may stay idle before it ends.
const int workerIdleTime = 120000;

} // namespace

Portico::Portico(QString appDirPath, QString appname, QString unitname)
{
    g_apppath = appDirPath;
    if (!g_apppath.isEmpty() && g_apppath.endsWith(QLatin1Char('/')))
        g_apppath.chop(1);
    g_sessionStore = nullptr;
    g_staticFileController = nullptr;
    if (!appname.isEmpty())
        g_appname = appname;
    if (!unitname.isEmpty())
        g_unitname = unitname;
    m_webPath = g_apppath + QStringLiteral("/web");
}

Portico::~Portico()
{
    close();
    // Ending the store announces every session left, which frees its Business.
    delete g_sessionStore;
    g_sessionStore = nullptr;
    delete g_staticFileController;
    g_staticFileController = nullptr;
}

QString Portico::start(QString& url, const QString& host, quint16 port)
{
    if (m_webPath.isEmpty() || !QFileInfo(m_webPath).isDir()) {
        qDebug() << "webResourcePath not found!";
        return QStringLiteral("webPath not found!");
    }
    if (m_listener)
        close();

    // A second start replaces the store; the old one frees its sessions as it goes.
    delete g_sessionStore;
    g_sessionStore = new qtwebapp::HttpSessionStore(qtwebapp::HttpSessionStoreConfig(), this);
    connect(g_sessionStore, SIGNAL(sessionDeleted(void*)), this, SLOT(onsessionDeleted(void*)));

    delete g_staticFileController;
    qtwebapp::StaticFileControllerConfig fileConfig;
    fileConfig.path = m_webPath;
    g_staticFileController = new qtwebapp::StaticFileController(fileConfig);

    qtwebapp::HttpServerConfig config;
    config.cleanupInterval = workerIdleTime;
    config.host = host;
    config.port = host == anyAddress ? anyAddressPort : port;
    // Bodies that find no room in memory wait in the data directory's
    // scratch folder, on the disk of the data, rather than in the system's
    // temporary folder, which may be kept in memory.
    const QString scratch = Business::m_dataPath.isEmpty()
                                ? QString()
                                : QDir(Business::m_dataPath).filePath(QStringLiteral("temp"));
    if (!scratch.isEmpty() && QFileInfo(scratch).isDir())
        config.spoolFolder = scratch;

    m_handler = new VeskHttpRequestHandler(this);
    m_listener = new qtwebapp::HttpListener(config, m_handler);
    if (!m_listener->listen()) {
        const QString error = m_listener->errorString();
        qDebug() << "web service not started:" << error;
        close();
        return error.isEmpty() ? QStringLiteral("网络服务启动失败") : error;
    }

    m_ip = host;
    m_port = m_listener->serverPort();
    url = QStringLiteral("http://%1").arg(host == anyAddress ? QStringLiteral("localhost") : host);
    if (host == anyAddress || m_port != 80)
        url += QStringLiteral(":%1").arg(m_port);
    qDebug() << url;
    return QString();
}

void Portico::close()
{
    if (!m_listener)
        return;
    m_listener->close();
    delete m_listener;
    m_listener = nullptr;
    delete m_handler;
    m_handler = nullptr;
}

void Portico::onsessionDeleted(void* session)
{
    if (!session)
        return;
    qtwebapp::HttpSession& httpSession = *static_cast<qtwebapp::HttpSession*>(session);
    if (!httpSession.contains(WebServicesInterface::keyBusiness))
        return;
    Business* business = WebServicesInterface::takeBusiness(httpSession);
    if (business) {
        QString displayName;
        qDebug() << "sessionDeleted session:" << business->getUserInfo(displayName);
        delete business;
    }
}
