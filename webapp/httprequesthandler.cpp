/*
 * The default handler answers every request with 501 and a short plain body. It names no request
 * kind and ignores thread ends, so a subclass overrides only what it needs.
 */
#include "httprequesthandler.h"

#include "httprequest.h"
#include "httpresponse.h"

namespace qtwebapp {

HttpRequestHandler::HttpRequestHandler(QObject* parent)
    : QObject(parent)
{ }

HttpRequestHandler::~HttpRequestHandler() = default;

void HttpRequestHandler::service(HttpRequest& request, HttpResponse& response)
{
    Q_UNUSED(request)
    response.setStatus(501, QByteArrayLiteral("Not Implemented"));
    response.write(QByteArrayLiteral("501 not implemented"), true);
}

QByteArray HttpRequestHandler::requestKind(const QByteArray& path, const QByteArray& body) const
{
    Q_UNUSED(path)
    Q_UNUSED(body)
    return QByteArray();
}

void HttpRequestHandler::handleThreadQuit(QString connectionName)
{
    Q_UNUSED(connectionName)
}

} // namespace qtwebapp
