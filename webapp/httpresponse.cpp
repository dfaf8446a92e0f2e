/*
 * Collects a reply while a handler runs, and in commit moves it into the library's response.
 * Reason texts, header names and header values containing CR, LF or NUL are dropped when set.
 * Headers keep their order, and a later value replaces an earlier one of the same case-insensitive
 * name. A body is copied whole. A file is opened in sendFile, checked against the request's range
 * in commit, and attached to the current connection stream with its offset and length. Sessions
 * kept in use are released at commit for body replies, handed to the file for file replies, or
 * released by the destructor.
 */
#include "httpresponse.h"

#include "httpconnectionstream.h"
#include "httpfilebody.h"

#include <httplib.h>

namespace qtwebapp {

namespace {

bool hasLineBreak(const QByteArray& text)
{
    // A NUL counts here too, so no text that could end or split a header line reaches the reply.
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

enum class RangeAnswer { Whole, Part, NotSatisfiable };

// How a file of length bytes answers the ranges of a request: a part (its first and
// last byte set) for one satisfiable range, the whole file for none or several.
RangeAnswer byteRange(const httplib::Ranges& ranges, qint64 length, qint64& first, qint64& last)
{
    // Several ranges, no range or an empty file give the whole file, so an empty file is never
    // answered 416.
    if (ranges.size() != 1 || length <= 0)
        return RangeAnswer::Whole;
    const qint64 start = ranges.front().first;
    const qint64 end = ranges.front().second;
    if (start < 0) {
        // "-n": the last n bytes.
        if (end < 0)
            return RangeAnswer::Whole;
        if (end == 0)
            return RangeAnswer::NotSatisfiable;
        // For length 1000, "-500" gives 500..999, and "-2000" is clamped to 0..999.
        first = qMax<qint64>(0, length - end);
        last = length - 1;
        return RangeAnswer::Part;
    }
    // For length 1000, "bytes=1000-" starts past the last byte and gets 416.
    if (start >= length)
        return RangeAnswer::NotSatisfiable;
    first = start;
    // An open or overlong end stops at the last byte: "200-5000" on 1000 bytes gives 200..999.
    last = end < 0 || end >= length ? length - 1 : end;
    return RangeAnswer::Part;
}

} // namespace

HttpResponse::HttpResponse() = default;

HttpResponse::~HttpResponse()
{
    // A reply that was never committed (the handler threw) still frees its sessions.
    releaseSessions();
}

void HttpResponse::setStatus(int statusCode, const QByteArray& description)
{
    m_status = statusCode;
    // The status is still set; only a reason with a line break is emptied.
    m_reason = hasLineBreak(description) ? QByteArray() : description;
}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Refused names and values are dropped silently, with no error to the caller. A colon in the
    // name is refused as well.
    if (name.isEmpty() || hasLineBreak(name) || name.contains(':') || hasLineBreak(value))
        return;
    // The first header with the same name is replaced in place, so it keeps its position in the
    // reply.
    for (auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append(qMakePair(name, value));
}

void HttpResponse::setHeader(const QByteArray& name, int value)
{
    setHeader(name, QByteArray::number(value));
}

QByteArray HttpResponse::getHeader(const QByteArray& name) const
{
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

bool HttpResponse::hasHeader(const QByteArray& name) const
{
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void HttpResponse::setCookie(const HttpCookie& cookie)
{
    // Unnamed cookies are ignored. Since the map is keyed by name, commit emits cookies in name
    // order rather than in the order they were set.
    if (!cookie.getName().isEmpty())
        m_cookies.insert(cookie.getName(), cookie);
}

void HttpResponse::write(const QByteArray& data, bool lastPart)
{
    Q_UNUSED(lastPart)
    m_body.append(data);
}

bool HttpResponse::sendFile(const QString& path, std::function<void(bool completed)> finished)
{
    return sendBody(std::make_shared<HttpFileBody>(path), std::move(finished));
}

bool HttpResponse::sendFile(int fd, std::function<void(bool completed)> finished)
{
    return sendBody(std::make_shared<HttpFileBody>(fd), std::move(finished));
}

bool HttpResponse::sendBody(std::shared_ptr<HttpFileBody> file, std::function<void(bool completed)> finished)
{
    // An ordinary open failure leaves the reply untouched. Only a lack of resource rewrites it:
    // the handler's headers are cleared (its cookies stay) and a 503 body replaces its own.
    if (!file->open()) {
        if (file->wantedResource()) {
            // Not the file's fault: the client is asked to come back.
            m_headers.clear();
            setStatus(503, QByteArrayLiteral("Service Unavailable"));
            setHeader(QByteArrayLiteral("Retry-After"), QByteArrayLiteral("5"));
            setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain"));
            m_body = QByteArrayLiteral("503 service unavailable");
        }
        return false;
    }
    // The callback travels with the file, so whoever finishes the file calls it.
    file->setFinished(std::move(finished));
    m_file = std::move(file);
    m_body.clear();
    return true;
}

void HttpResponse::redirect(const QByteArray& url)
{
    setStatus(303, QByteArrayLiteral("See Other"));
    setHeader(QByteArrayLiteral("Location"), url);
}

void HttpResponse::keepSessionInUse(const HttpSession& session)
{
    // Null sessions are not kept, so releaseSessions only sees real ones.
    if (!session.isNull())
        m_sessionsInUse.append(session);
}

void HttpResponse::releaseSessions()
{
    for (HttpSession& session : m_sessionsInUse)
        session.endUse();
    m_sessionsInUse.clear();
}

void HttpResponse::commit(httplib::Request& request, httplib::Response& target)
{
    // The library cuts whatever goes out to the ranges it parsed from the request:
    // only a file answered with 206 gets its one range back.
    const httplib::Ranges ranges = std::move(request.ranges);
    request.ranges.clear();

    const bool hasContent = m_file || !m_body.isEmpty();
    // With no status set: a body or file gives 200, nothing gives 404.
    target.status = m_status > 0 ? m_status : (hasContent ? 200 : 404);
    target.reason = toStd(m_reason);

    QByteArray contentType;
    for (const auto& header : m_headers) {
        // A file's Content-Type is held back and set once below, empty when the handler gave none.
        if (m_file && header.first.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            contentType = header.second;
            continue;
        }
        target.set_header(toStd(header.first), toStd(header.second));
    }
    for (const HttpCookie& cookie : qAsConst(m_cookies))
        target.set_header("Set-Cookie", toStd(cookie.toByteArray()));

    if (m_file) {
        std::shared_ptr<HttpFileBody> file = std::move(m_file);
        // The sessions stay in use until the last byte went out (or the transfer failed).
        file->keepSessions(m_sessionsInUse);
        m_sessionsInUse.clear();
        qint64 first = 0;
        qint64 last = 0;
        const std::string ifRange = request.get_header_value("If-Range");
        // If-Range must match this reply's ETag byte for byte. A date there is compared like a
        // tag, so it gives the whole file unless it happens to be equal.
        const bool sameEntity = ifRange.empty() || ifRange == toStd(getHeader(QByteArrayLiteral("ETag")));
        const RangeAnswer answer
            = target.status == 200 && sameEntity ? byteRange(ranges, file->length(), first, last) : RangeAnswer::Whole;
        if (answer == RangeAnswer::NotSatisfiable) {
            target.status = 416;
            target.reason = "Range Not Satisfiable";
            target.set_header("Content-Range", "bytes */" + std::to_string(file->length()));
            target.set_content("416 range not satisfiable", "text/plain");
            // The file is finished as not sent, since none of it goes out with the 416.
            file->done(false);
            return;
        }
        // The library cuts nothing here: the part is chosen above and sent by the
        // connection loop straight from the file.
        qint64 count = file->length();
        if (answer == RangeAnswer::Part) {
            target.status = 206;
            target.reason = "Partial Content";
            target.set_header("Content-Range", "bytes " + std::to_string(first) + '-' + std::to_string(last) + '/'
                                                   + std::to_string(file->length()));
            // A range covering the whole file, such as "bytes=0-" on 1000 bytes (0..999), is not
            // marked partial, so finished can still report every byte sent.
            file->setPartial(first > 0 || last < file->length() - 1);
            count = last - first + 1;
        }
        target.set_header("Content-Type", toStd(contentType));
        target.set_header("Content-Length", std::to_string(count));
        // Content-Length 0 is already set, and the file counts as fully sent without a write.
        if (file->length() == 0) {
            // An empty file: nothing to send.
            file->done(true);
            return;
        }
        // HEAD keeps the headers and the Content-Length of what a GET would send, but sends no
        // bytes, so the file reports false.
        if (request.method == "HEAD") {
            file->done(false);
            return;
        }
        HttpConnectionStream* stream = HttpConnectionStream::current();
        // With no stream on this thread or no descriptor, the file cannot go out: the reply
        // becomes a bare 500 and the file reports false.
        if (!stream || file->handle() < 0) {
            target.status = 500;
            target.headers.clear();
            target.set_content("500 internal server error", "text/plain");
            file->done(false);
            return;
        }
        // The callback holds the shared file, keeping it and its sessions alive until the stream
        // reports the transfer's end. The offset is 0 for a whole file.
        stream->attachFile(file->handle(), quint64(first), quint64(count), [file](bool sent) { file->done(sent); });
        return;
    }

    target.body = toStd(m_body);
    m_body.clear();
    // Only file replies keep sessions past commit; body replies release them here, once the bytes
    // are in the library's response.
    releaseSessions();
}

} // namespace qtwebapp
