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
            return Verdict::Complete;
        }
        const bool sound = start == 0 ? requestLine(line, length) : headerLine(line, length);
        if (!sound)
            return Verdict::Bad;
        if (start > 0 && next - start > kMaxHeaderLine)
            return Verdict::Bad;
        if (start > 0 && length >= 1) {
            // Remembered to be left out of the worker's head.
            const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
            const std::size_t nameLength = std::size_t(colon - line);
            if (equalNoCase(line, nameLength, "content-length") || equalNoCase(line, nameLength, "transfer-encoding")
                || equalNoCase(line, nameLength, "expect"))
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
        m_framing.expectContinue = m_framing.expectContinue || equalNoCase(value, valueLength, "100-continue");
    }
    // A length beside chunked coding, or chunked coding from an HTTP/1.0 client, may
    // mean that something on the way framed the request otherwise.
    m_framing.closeAfter = m_framing.chunked && (m_framing.hasLength || m_http10);
    return true;
}

std::string HttpHeadReader::headForWorker(const std::string& head) const
{
    // Without the blank line: the loop adds the body's length before it.
    const std::size_t end = m_headLength - 2;
    std::string kept;
    kept.reserve(end + 32);
    std::size_t copied = 0;
    for (const auto& line : m_dropped) {
        kept.append(head, copied, line.first - copied);
        copied = line.second;
    }
    kept.append(head, copied, end - copied);
    return kept;
}

} // namespace qtwebapp
