#ifndef HTTPCONNECTIONLOOP_H
#define HTTPCONNECTIONLOOP_H

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qtwebapp {

/// A connection whose request has arrived completely, on its way to a worker.
struct HttpPendingRequest
{
    socket_t socket = INVALID_SOCKET;
    /// The request (head and body) and whatever the client sent after it.
    std::string received;
    /// Requests already served on this connection.
    int served = 0;
};

/// Accepts the connections of a listening socket and reads their requests, head and
/// body, on one thread, for every connection at once, so that a client that is
/// silent or sends its request a byte at a time holds no worker. A connection goes
/// to a worker (dispatch) only with a complete request; after its reply the worker
/// hands it back (giveBack) to wait here for the next request.
///
/// Deadlines:
/// - a new connection must send its complete first request head within the read
///   timeout, counted from the moment it was accepted;
/// - an idle keep-alive connection must start its next request within the
///   keep-alive timeout and complete its head within the read timeout of its
///   first byte;
/// - a body must arrive within the read timeout of the end of its head, plus the
///   time its bytes take at minBodyRate: after the first seconds it has to keep
///   that average rate, however its bytes are spread.
/// A connection that misses its deadline is closed; one that had begun a request
/// gets "408 Request Timeout" first. An idle connection whose next request begins
/// just as its time runs out is not closed: the request is read. Heads over
/// maxHeadSize get 431, heads with a Content-Length that is not one decimal number
/// (repeated with different values, or not a number) or with a transfer coding
/// other than chunked get 400, bodies over maxBodySize get 413 as soon as that is
/// known (at once for a Content-Length); each closes the connection.
///
/// The worker gets the body as one Content-Length body: a chunked body is decoded
/// here, and "Expect: 100-continue" is answered here. Only the methods whose bodies
/// the worker reads (POST, PUT, PATCH, DELETE) wait for a body; a body method
/// without any length gets "Content-Length: 0". The bytes of bodies held for all
/// connections at once are bounded (maxHeldBodies): the body whose bytes would pass
/// it gets 503 and its connection is closed.
///
/// When the process runs out of file descriptors, the connection that has waited
/// longest for its request is closed to make room for the new one.
class HttpConnectionLoop
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        int readTimeout = 10000;
        int keepAliveTimeout = 2000;
        int maxHeadSize = 64 * 1024;
        std::int64_t maxBodySize = 1024 * 1024;
        /// Bytes a second a body must average beyond its first readTimeout.
        int minBodyRate = 4096;
        /// Bytes of bodies held at once for all connections, as they have arrived; a
        /// body whose bytes would pass it gets 503. Never below maxBodySize, so that
        /// one largest body always fits.
        std::int64_t maxHeldBodies = 64 * 1024 * 1024;
        /// Called on the loop's thread just before the deadlines are checked, with the
        /// time they are checked against: a test's way to let bytes arrive at that moment.
        std::function<void(Clock::time_point now)> beforeDeadlineCheck;
    };

    HttpConnectionLoop(socket_t listenSocket, const Settings& settings,
                       std::function<void(HttpPendingRequest&&)> dispatch, std::function<void()> onIdle);
    ~HttpConnectionLoop();
    HttpConnectionLoop(const HttpConnectionLoop&) = delete;
    HttpConnectionLoop& operator=(const HttpConnectionLoop&) = delete;

    /// Serves until stop(); closes every connection it holds before it returns.
    /// False when the loop could not be set up.
    bool run();
    /// Any thread: ends run() soon. Connections handed back afterwards are closed.
    void stop();
    bool isRunning() const { return m_running.load(); }
    /// Any thread: a worker has answered the request; the connection waits for the next.
    void giveBack(socket_t socket, std::string unread, int served);

private:
    enum class State {
        Idle,    // no byte of the next request yet
        Head,    // part of a head received
        Body,    // the head is complete, part of its body received
        Closing, // refused: the reply is out, waiting for the client to close
    };
    enum class ChunkStep {
        Size,    // a chunk's size line
        Data,    // the chunk's data
        DataEnd, // the line break after the data
        Trailer, // trailer lines after the last chunk, up to an empty line
    };
    enum class Progress { More, Complete, Bad, TooLarge, Busy };
    struct Connection
    {
        socket_t socket = INVALID_SOCKET;
        State state = State::Idle;
        Clock::time_point since;    // accepted, or handed back
        Clock::time_point deadline; // of the state
        // The head so far; in the body, what came after the parts already taken.
        std::string received;
        int served = 0;

        // The complete head as the worker gets it, without its closing blank line.
        std::string head;
        std::string body;
        Clock::time_point headEnd;
        bool chunked = false;
        bool addLength = false;      // the worker's head gets the body's length
        std::uint64_t remaining = 0; // of the body with a length, or of the current chunk
        ChunkStep step = ChunkStep::Size;
        size_t trailerSize = 0;
        std::uint64_t held = 0; // counted against maxHeldBodies

        // Closing: what the refused client sent since, and when it is cut off at the latest.
        std::uint64_t dropped = 0;
        Clock::time_point closeBy;
    };

    void acceptAll(Clock::time_point now);
    bool makeRoom();
    void add(Connection connection);
    void readFrom(Connection& connection, Clock::time_point now);
    // True when the connection left the loop (handed to a worker or closed).
    bool advance(Connection& connection, Clock::time_point now);
    bool lookForHead(Connection& connection, Clock::time_point now);
    bool startBody(Connection& connection, size_t headLength, Clock::time_point now);
    bool collectBody(Connection& connection, Clock::time_point now);
    Progress takeChunked(Connection& connection);
    bool hold(Connection& connection, std::uint64_t size);
    void release(Connection& connection);
    void dispatch(Connection& connection);
    void refuse(Connection& connection, const char* reply, Clock::time_point now);
    void remove(socket_t socket, bool close);
    void expire(Clock::time_point now);
    void takeReturned(Clock::time_point now);
    void closeAll();

    const socket_t m_listenSocket;
    const Settings m_settings;
    const std::function<void(HttpPendingRequest&&)> m_dispatch;
    const std::function<void()> m_onIdle;

    int m_epoll = -1;
    int m_wake = -1;
    std::unordered_map<socket_t, Connection> m_connections;
    std::uint64_t m_held = 0; // bodies held for all connections
    bool m_acceptPaused = false;
    Clock::time_point m_acceptResume;

    std::atomic<bool> m_running{false};
    std::mutex m_mutex; // guards the members below
    bool m_stop = false;
    bool m_ended = false;
    std::vector<HttpPendingRequest> m_returned;
};

} // namespace qtwebapp

#endif // HTTPCONNECTIONLOOP_H
