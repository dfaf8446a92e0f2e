/*
 * Resolves a request path against a canonical document root and streams the file found, answering
 * 403, 404, 304 or 200. The constructor canonicalizes the root once. service builds a candidate
 * path, falls back to index.html for a directory, canonicalizes it and checks it with isUnder
 * before sending. matchesTag compares If-None-Match with an ETag made from size and modification
 * time.
 */
#include "staticfilecontroller.h"

#include "httprequest.h"
#include "httpresponse.h"

#include <QDateTime>
#include <QFileInfo>

namespace qtwebapp {

namespace {

void answer(HttpResponse& response, int status, const QByteArray& reason)
{
    response.setStatus(status, reason);
    response.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain; charset=UTF-8"));
    // For example, status 404 with reason "Not Found" gives the plain-text body "404 not found".
    response.write(QByteArray::number(status) + ' ' + reason.toLower(), true);
}

bool isUnder(const QString& root, const QString& path)
{
    // The size check keeps the root itself from counting as under it; otherwise a slash is
    // appended, so "/srv/www" does not admit "/srv/wwwx/a".
    if (root.endsWith(QLatin1Char('/')))
        return path.startsWith(root) && path.size() > root.size();
    return path.startsWith(root + QLatin1Char('/'));
}

// True when the If-None-Match header names the entity tag (weak forms included).
bool matchesTag(const QByteArray& ifNoneMatch, const QByteArray& etag)
{
    for (QByteArray tag : ifNoneMatch.split(',')) {
        tag = tag.trimmed();
        if (tag == "*")
            return true;
        // A weak tag compares by its quoted part only, so W/"1a-5f" matches the tag "1a-5f".
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == etag)
            return true;
    }
    return false;
}

} // namespace

StaticFileController::StaticFileController(const StaticFileControllerConfig& config, QObject* parent)
    : HttpRequestHandler(parent)
    , m_docroot(QFileInfo(config.path).canonicalFilePath())
    , m_encoding(config.encoding)
    , m_maxAge(qMax(0, config.maxAge))
{
    // A root that exists but is not a directory is cleared, so service answers 404 to every
    // request; a missing root already canonicalizes to empty.
    if (!m_docroot.isEmpty() && !QFileInfo(m_docroot).isDir())
        m_docroot.clear();
}

QByteArray StaticFileController::contentTypeOf(const QString& fileName) const
{
    static const struct
    {
        const char* suffix;
        const char* type;
        bool text;
    } types[] = {
        {"html", "text/html", true},
        {"htm", "text/html", true},
        {"css", "text/css", true},
        {"js", "application/javascript", true},
        {"mjs", "application/javascript", true},
        {"json", "application/json", true},
        {"txt", "text/plain", true},
        {"xml", "text/xml", true},
        {"svg", "image/svg+xml", true},
        {"map", "application/json", true},
        {"png", "image/png", false},
        {"jpg", "image/jpeg", false},
        {"jpeg", "image/jpeg", false},
        {"gif", "image/gif", false},
        {"ico", "image/x-icon", false},
        {"webp", "image/webp", false},
        {"pdf", "application/pdf", false},
        {"woff", "font/woff", false},
        {"woff2", "font/woff2", false},
        {"ttf", "font/ttf", false},
        {"otf", "font/otf", false},
    };
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const auto& entry : types) {
        if (suffix == QLatin1String(entry.suffix)) {
            QByteArray type(entry.type);
            // Only text types get a charset: with encoding UTF-8, "a.CSS" gives "text/css;
            // charset=UTF-8", because the suffix is lowercased first.
            if (entry.text && !m_encoding.isEmpty())
                type += "; charset=" + m_encoding;
            return type;
        }
    }
    return QByteArrayLiteral("application/octet-stream");
}

void StaticFileController::service(HttpRequest& request, HttpResponse& response)
{
    const QString path = QString::fromUtf8(request.getPath());
    if (m_docroot.isEmpty()) {
        answer(response, 404, QByteArrayLiteral("Not Found"));
        return;
    }
    // Paths with a NUL or a backslash are refused before any lookup on disk.
    if (path.contains(QChar(0)) || path.contains(QLatin1Char('\\'))) {
        answer(response, 403, QByteArrayLiteral("Forbidden"));
        return;
    }

    QString candidate = m_docroot;
    // A path without a leading slash still gets a separator, so "a.txt" becomes root + "/a.txt".
    if (!path.startsWith(QLatin1Char('/')))
        candidate += QLatin1Char('/');
    candidate += path;
    QFileInfo info(candidate);
    if (info.isDir())
        info.setFile(candidate + QStringLiteral("/index.html"));

    // Canonicalizing resolves ".." and symbolic links and gives an empty string for what does not
    // exist, so a directory without index.html ends in 404.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) {
        answer(response, 404, QByteArrayLiteral("Not Found"));
        return;
    }
    // The check runs on the resolved path, so a link inside the root that points outside it gets
    // 403.
    if (!isUnder(m_docroot, canonical)) {
        answer(response, 403, QByteArrayLiteral("Forbidden"));
        return;
    }
    const QFileInfo file(canonical);
    if (!file.isFile()) {
        answer(response, 404, QByteArrayLiteral("Not Found"));
        return;
    }

    // The tag changes whenever size or modification time does: a 26-byte file modified at 95 ms
    // since the epoch gets "1a-5f".
    const QByteArray etag = '"' + QByteArray::number(file.size(), 16) + '-'
                            + QByteArray::number(file.lastModified().toMSecsSinceEpoch(), 16) + '"';
    // maxAge is in milliseconds and Cache-Control takes seconds: the default 60000 becomes
    // max-age=60, and anything under 1000 becomes 0.
    const QByteArray cacheControl = "max-age=" + QByteArray::number(m_maxAge / 1000);
    const QByteArray ifNoneMatch = request.getHeader(QByteArrayLiteral("If-None-Match"));
    if (!ifNoneMatch.isEmpty() && matchesTag(ifNoneMatch, etag)) {
        response.setStatus(304, QByteArrayLiteral("Not Modified"));
        response.setHeader(QByteArrayLiteral("ETag"), etag);
        response.setHeader(QByteArrayLiteral("Cache-Control"), cacheControl);
        return;
    }

    if (!response.sendFile(canonical)) {
        // Not to be read (or no longer a regular file); a file that could not be
        // opened for want of a resource is already answered 503.
        if (response.getStatusCode() != 503)
            answer(response, 403, QByteArrayLiteral("Forbidden"));
        return;
    }
    // Headers and status are set only after sendFile succeeds, so a failed send never announces a
    // file type.
    response.setHeader(QByteArrayLiteral("Content-Type"), contentTypeOf(canonical));
    response.setHeader(QByteArrayLiteral("ETag"), etag);
    response.setHeader(QByteArrayLiteral("Cache-Control"), cacheControl);
    response.setStatus(200, QByteArrayLiteral("OK"));
}

} // namespace qtwebapp
