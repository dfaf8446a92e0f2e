#include "httpheadreader.h"

#include <httplib.h>

#include <cctype>
#include <cstring>

namespace qtwebapp {

namespace {

// The worker's parser refuses a header line longer than this (its line break included).
const std::size_t kMaxHeaderLine = CPPHTTPLIB_HEADER_MAX_LENGTH;

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool equalNoCase(const char* a, std::size_t length, const char* b)
{
    if (std::strlen(b) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    }
    return true;
}

// Calls each for every element of a comma-separated list, white space around it
// taken off (empty elements included).
template <class Each>
void forEachElement(const char* value, std::size_t length, Each each)
{
    std::size_t start = 0;
    while (start <= length) {
        std::size_t end = start;
        while (end < length && value[end] != ',')
            ++end;
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && isSpace(value[first]))
            ++first;
        while (last > first && isSpace(value[last - 1]))
            --last;
        each(value + first, last - first);
        start = end + 1;
    }
}

// Largest byte position handed on: longer numbers mean "past any file" and are
// clamped to this, which every reader of the head can hold.
const char kFarPosition[] = "999999999999999999";

// The digits [at, end) of text as a byte position, clamped; false when there are none
// or something else stands there.
bool position(const char* text, std::size_t at, std::size_t end, std::string& number)
{
    if (at >= end)
        return false;
    while (at + 1 < end && text[at] == '0')
        ++at;
    for (std::size_t i = at; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    number = end - at < sizeof(kFarPosition) - 1 ? std::string(text + at, end - at) : std::string(kFarPosition);
    return true;
}

// The Range value in a plain form ("bytes=first-last", "bytes=first-" or
// "bytes=-suffix") when it asks for exactly one range of bytes; empty when it asks
// for several (the whole file is sent then) or cannot be read (it is ignored).
std::string plainRange(const char* value, std::size_t length)
{
    const char* equals = static_cast<const char*>(std::memchr(value, '=', length));
    if (!equals || !equalNoCase(value, std::size_t(equals - value), "bytes"))
        return std::string();
    const char* set = equals + 1;
    const std::size_t setLength = length - std::size_t(set - value);
    std::string single;
    int ranges = 0;
    bool sound = true;
    forEachElement(set, setLength, [&](const char* part, std::size_t partLength) {
        if (partLength == 0 || !sound)
            return;
        const char* dash = static_cast<const char*>(std::memchr(part, '-', partLength));
        if (!dash) {
            sound = false;
            return;
        }
        const std::size_t at = std::size_t(dash - part);
        std::string first;
        std::string last;
        const bool hasFirst = at > 0;
        const bool hasLast = at + 1 < partLength;
        if ((!hasFirst && !hasLast) || (hasFirst && !position(part, 0, at, first))
            || (hasLast && !position(part, at + 1, partLength, last))) {
            sound = false;
            return;
        }
        // A last position before the first makes the whole header invalid.
        if (hasFirst && hasLast
            && (first.size() > last.size() || (first.size() == last.size() && first > last))) {
            sound = false;
            return;
        }
        ++ranges;
        single = "bytes=" + first + '-' + last;
    });
    return sound && ranges == 1 ? single : std::string();
}

} // namespace

HttpHeadReader::HttpHeadReader(std::size_t maxHeadSize)
    : m_maxHeadSize(maxHeadSize)
{ }

void HttpHeadReader::reset()
{
    m_checked = 0;
    m_searched = 0;
    m_headLength = 0;
    m_http10 = false;
    m_lengthText.clear();
    m_framing = Framing();
    m_close = false;
    m_keepAlive = false;
    m_targetStart = 0;
    m_targetEnd = 0;
    m_originTarget.clear();
    m_authority.clear();
    m_rangeLines = 0;
    m_range.clear();
    m_dropped.clear();
}

HttpHeadReader::Verdict HttpHeadReader::read(const std::string& head)
{
    for (;;) {
        const std::size_t start = m_checked;
        const char* found
            = static_cast<const char*>(std::memchr(head.data() + m_searched, '\n', head.size() - m_searched));
        if (!found) {
            m_searched = head.size();
            if (head.size() > m_maxHeadSize)
                return Verdict::TooLarge;
            // A header line past the worker's limit need not arrive whole to be refused.
            if (start > 0 && head.size() - start > kMaxHeaderLine)
                return Verdict::Bad;
            return Verdict::More;
        }
        const std::size_t lineFeed = std::size_t(found - head.data());
        const std::size_t next = lineFeed + 1;
        m_checked = next;
        m_searched = next;
        if (next > m_maxHeadSize)
            return Verdict::TooLarge;
        if (lineFeed == start || head[lineFeed - 1] != '\r')
            return Verdict::Bad;
        const char* line = head.data() + start;
        const std::size_t length = lineFeed - 1 - start;
        if (length == 0) {
            if (start == 0)
                return Verdict::Bad; // no request line
            m_headLength = next;
            settle();
            return Verdict::Complete;
        }
        const bool sound = start == 0 ? requestLine(line, length) : headerLine(line, length);
        if (!sound)
            return Verdict::Bad;
        if (start > 0 && next - start > kMaxHeaderLine)
            return Verdict::Bad;
        if (start > 0 && length >= 1) {
            // Remembered to be left out of the worker's head (some to be handed on as decided here).
            const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
            const std::size_t nameLength = std::size_t(colon - line);
            if (equalNoCase(line, nameLength, "content-length") || equalNoCase(line, nameLength, "transfer-encoding")
                || equalNoCase(line, nameLength, "expect") || equalNoCase(line, nameLength, "connection")
                || equalNoCase(line, nameLength, "range")
                || (!m_authority.empty() && equalNoCase(line, nameLength, "host")))
                m_dropped.emplace_back(start, next);
        }
    }
}

bool HttpHeadReader::requestLine(const char* line, std::size_t length)
{
    // method SP request-target SP HTTP-version, with single spaces.
    std::size_t pos = 0;
    while (pos < length && line[pos] != ' ') {
        const unsigned char c = static_cast<unsigned char>(line[pos]);
        if (!isTokenChar(c) || std::islower(c))
            return false;
        ++pos;
    }
    const std::size_t methodLength = pos;
    if (methodLength == 0 || pos >= length)
        return false;
    ++pos;
    const std::size_t targetStart = pos;
    while (pos < length && line[pos] != ' ') {
        const unsigned char c = static_cast<unsigned char>(line[pos]);
        if (c < 0x21 || c == 0x7f)
            return false;
        ++pos;
    }
    if (pos == targetStart || pos >= length)
        return false;
    m_targetStart = targetStart;
    m_targetEnd = pos;
    if (!absoluteTarget(line + targetStart, pos - targetStart))
        return false;
    ++pos;
    const std::size_t versionLength = length - pos;
    const char* version = line + pos;
    const bool http11 = versionLength == 8 && std::memcmp(version, "HTTP/1.1", 8) == 0;
    m_http10 = versionLength == 8 && std::memcmp(version, "HTTP/1.0", 8) == 0;
    if (!http11 && !m_http10)
        return false;
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        if (std::strlen(method) == methodLength && std::memcmp(line, method, methodLength) == 0)
            m_framing.keepsBody = true;
    }
    return true;
}

bool HttpHeadReader::headerLine(const char* line, std::size_t length)
{
    std::size_t pos = 0;
    while (pos < length && line[pos] != ':') {
        if (!isTokenChar(static_cast<unsigned char>(line[pos])))
            return false; // white space before the colon or at the start, or no name
        ++pos;
    }
    const std::size_t nameLength = pos;
    if (nameLength == 0 || pos >= length)
        return false;
    for (std::size_t i = pos + 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    std::size_t begin = pos + 1;
    std::size_t end = length;
    while (begin < end && isSpace(line[begin]))
        ++begin;
    while (end > begin && isSpace(line[end - 1]))
        --end;
    const char* value = line + begin;
    std::size_t valueLength = end - begin;

    if (equalNoCase(line, nameLength, "content-length")) {
        if (valueLength == 0 || valueLength > 18)
            return false;
        for (std::size_t i = 0; i < valueLength; ++i) {
            if (value[i] < '0' || value[i] > '9')
                return false;
        }
        // Leading zeros do not make another length.
        while (valueLength > 1 && value[0] == '0') {
            ++value;
            --valueLength;
        }
        const std::string number(value, valueLength);
        if (m_framing.hasLength && number != m_lengthText)
            return false;
        m_framing.hasLength = true;
        m_lengthText = number;
        m_framing.length = std::stoull(number);
    } else if (equalNoCase(line, nameLength, "transfer-encoding")) {
        // One coding, chunked, and only once: the worker knows no other.
        if (m_framing.chunked || !equalNoCase(value, valueLength, "chunked"))
            return false;
        m_framing.chunked = true;
    } else if (equalNoCase(line, nameLength, "expect")) {
        // An HTTP/1.0 client knows no interim reply: its expectation is ignored.
        m_framing.expectContinue
            = m_framing.expectContinue || (!m_http10 && equalNoCase(value, valueLength, "100-continue"));
    } else if (equalNoCase(line, nameLength, "connection")) {
        forEachElement(value, valueLength, [this](const char* token, std::size_t tokenLength) {
            m_close = m_close || equalNoCase(token, tokenLength, "close");
            m_keepAlive = m_keepAlive || equalNoCase(token, tokenLength, "keep-alive");
        });
    } else if (equalNoCase(line, nameLength, "range")) {
        // Read once here; a header named twice is ignored.
        m_range = ++m_rangeLines == 1 ? plainRange(value, valueLength) : std::string();
    }
    return true;
}

bool HttpHeadReader::absoluteTarget(const char* target, std::size_t length)
{
    // "http://authority/path?query" (or https): served as "/path?query" of that host.
    std::size_t scheme = 0;
    if (length >= 7 && equalNoCase(target, 7, "http://"))
        scheme = 7;
    else if (length >= 8 && equalNoCase(target, 8, "https://"))
        scheme = 8;
    if (scheme == 0)
        return true;
    std::size_t end = scheme;
    while (end < length && target[end] != '/' && target[end] != '?')
        ++end;
    const std::string authority(target + scheme, end - scheme);
    // A host is required, and credentials in the target are not taken.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    m_authority = authority;
    m_originTarget.assign(target + end, length - end);
    if (m_originTarget.empty() || m_originTarget[0] != '/')
        m_originTarget.insert(0, 1, '/');
    return true;
}

void HttpHeadReader::settle()
{
    // A length beside chunked coding, or chunked coding from an HTTP/1.0 client, may
    // mean that something on the way framed the request otherwise.
    const bool doubtful = m_framing.chunked && (m_framing.hasLength || m_http10);
    // HTTP/1.1 keeps the connection unless told "close"; HTTP/1.0 only when asked.
    const bool kept = !m_close && (!m_http10 || m_keepAlive);
    m_framing.closeAfter = doubtful || !kept;
    m_framing.keepAlive10 = m_http10 && kept && !doubtful;
}

std::string HttpHeadReader::headForWorker(const std::string& head) const
{
    // Without the blank line: the loop adds the body's length before it.
    const std::size_t end = m_headLength - 2;
    std::string kept;
    kept.reserve(end + 96);
    std::size_t copied = 0;
    if (!m_authority.empty()) {
        kept.append(head, 0, m_targetStart);
        kept += m_originTarget;
        copied = m_targetEnd;
    }
    for (const auto& line : m_dropped) {
        kept.append(head, copied, line.first - copied);
        copied = line.second;
    }
    kept.append(head, copied, end - copied);
    if (!m_authority.empty())
        kept += "Host: " + m_authority + "\r\n";
    // The worker reads these as decided here, and only in these forms.
    if (m_framing.closeAfter)
        kept += "Connection: close\r\n";
    else if (m_framing.keepAlive10)
        kept += "Connection: Keep-Alive\r\n";
    if (!m_range.empty())
        kept += "Range: " + m_range + "\r\n";
    return kept;
}

} // namespace qtwebapp
