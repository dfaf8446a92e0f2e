#ifndef HTTPHEADREADER_H
#define HTTPHEADREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qtwebapp {

/// The one reading of a request head (request line and header lines) that decides
/// how the request is framed. It is strict (RFC 9112), so that no other reader of
/// the same bytes can see another request in them:
/// - every line ends in CR LF: a bare LF, or a CR elsewhere, is refused;
/// - the request line is a method of upper-case token characters, one space, a
///   target without controls or spaces, one space, and HTTP/1.1 or HTTP/1.0;
/// - a header line is a token name directly followed by ":" (no white space before
///   the colon, none at the start of the line: folded lines are refused) and a
///   value without controls other than tabs, at most the worker's own limit long;
/// - Content-Length is one decimal number (repeats must agree), Transfer-Encoding
///   is "chunked" alone and once.
/// Lines are checked as they arrive, each once, so a head sent a byte at a time
/// costs no more than one sent whole.
///
/// It also decides, once, what the worker's own reading of the head might take
/// otherwise: whether the connection is kept (the Connection header's tokens in any
/// case; HTTP/1.0 keeps it only when asked to), an absolute target
/// ("http://host/path") as its path with the host it names, and the Range header
/// (read here and handed on in a plain form; one that cannot be read is ignored).
class HttpHeadReader
{
public:
    enum class Verdict {
        More,     // the head is not complete yet
        Complete, // the blank line that ends the head has arrived
        Bad,      // 400
        TooLarge, // 431: the head is longer than allowed
    };

    /// What the head says about its body.
    struct Framing
    {
        /// The method's body is handed to the worker (POST, PUT, PATCH, DELETE);
        /// any other method's body is read and dropped.
        bool keepsBody = false;
        bool hasLength = false;
        std::uint64_t length = 0;
        bool chunked = false;
        /// "Expect: 100-continue" from an HTTP/1.1 client (an HTTP/1.0 client's is ignored).
        bool expectContinue = false;
        /// The connection must end after the reply: the head carried both a length
        /// and chunked coding, or chunked coding in HTTP/1.0, or the client does not
        /// keep the connection ("close", or HTTP/1.0 without "keep-alive").
        bool closeAfter = false;
        /// An HTTP/1.0 client that keeps the connection: its reply must say so.
        bool keepAlive10 = false;
    };

    explicit HttpHeadReader(std::size_t maxHeadSize);

    /// Forgets the head read so far: the next read starts a new head.
    void reset();
    /// Checks the lines of head that arrived since the last call; head holds the
    /// head from its first byte (and perhaps what follows it).
    Verdict read(const std::string& head);
    /// Some byte of the head has been looked at.
    bool begun() const { return m_searched > 0; }
    /// Of a complete head: its length with the blank line.
    std::size_t headLength() const { return m_headLength; }
    const Framing& framing() const { return m_framing; }
    /// Of a complete head: the head as the worker gets it, without its blank line and
    /// without the lines the loop answers or replaces (framing and Expect); the
    /// target in origin form, the Connection, Range and (for an absolute target)
    /// Host lines as decided here.
    std::string headForWorker(const std::string& head) const;

private:
    bool requestLine(const char* line, std::size_t length);
    bool headerLine(const char* line, std::size_t length);
    bool absoluteTarget(const char* target, std::size_t length);
    void settle();

    const std::size_t m_maxHeadSize;
    std::size_t m_checked = 0;  // the lines before this offset are checked
    std::size_t m_searched = 0; // no line break between m_checked and here
    std::size_t m_headLength = 0;
    bool m_http10 = false;
    std::string m_lengthText; // the Content-Length seen, without leading zeros
    Framing m_framing;
    // The Connection header's tokens.
    bool m_close = false;
    bool m_keepAlive = false;
    // The request target [start, end) in the head; for an absolute target, its
    // origin form and its host.
    std::size_t m_targetStart = 0;
    std::size_t m_targetEnd = 0;
    std::string m_originTarget;
    std::string m_authority;
    // The Range header as handed on ("" when there is none or it is ignored).
    int m_rangeLines = 0;
    std::string m_range;
    // Lines the worker does not get: [start, end) with their line break.
    std::vector<std::pair<std::size_t, std::size_t>> m_dropped;
};

} // namespace qtwebapp

#endif // HTTPHEADREADER_H
