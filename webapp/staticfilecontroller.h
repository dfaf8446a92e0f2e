#ifndef STATICFILECONTROLLER_H
#define STATICFILECONTROLLER_H

#include "httprequesthandler.h"
#include "staticfilecontrollerconfig.h"

namespace qtwebapp {

/// Serves the files under a document root. A directory serves its "index.html".
/// Paths are resolved canonically (links and ".." included) and must stay under
/// the root: 403 otherwise, 404 for what does not exist. Files carry an ETag and
/// a cache time; a matching If-None-Match gets 304. Files are streamed, never
/// loaded whole.
class StaticFileController : public HttpRequestHandler
{
    Q_OBJECT
public:
    explicit StaticFileController(const StaticFileControllerConfig& config, QObject* parent = nullptr);

    void service(HttpRequest& request, HttpResponse& response) override;

    /// The canonical document root, empty when it does not exist.
    QString documentRoot() const { return m_docroot; }

private:
    QByteArray contentTypeOf(const QString& fileName) const;

    QString m_docroot;
    QByteArray m_encoding;
    int m_maxAge;
};

} // namespace qtwebapp

#endif // STATICFILECONTROLLER_H
