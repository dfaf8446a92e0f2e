#ifndef HTTPCONNECTIONLOOP_H
#define HTTPCONNECTIONLOOP_H

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qtwebapp {

/// A connection whose request head has arrived completely, on its way to a worker.
struct HttpPendingRequest
{
    socket_t socket = INVALID_SOCKET;
    /// The request head and whatever the client sent after it.
    std::string received;
    /// Requests already served on this connection.
    int served = 0;
};

/// Accepts the connections of a listening socket and reads their request heads on
/// one thread, for every connection at once, so that a client that is silent or
/// sends its head a byte at a time holds no worker. A connection goes to a worker
/// (dispatch) only with a complete head; after its reply the worker hands it back
/// (giveBack) to wait here for the next request.
///
/// Deadlines:
/// - a new connection must send its complete first request head within the read
///   timeout, counted from the moment it was accepted;
/// - an idle keep-alive connection must start its next request within the
///   keep-alive timeout and complete its head within the read timeout of its
///   first byte.
/// A connection that misses its deadline is closed (one that had begun a head gets
/// "408 Request Timeout" first). Heads over maxHeadSize get 431, heads with a
/// Content-Length that is not one decimal number (repeated with different values,
/// or not a number) get 400; either closes the connection.
///
/// When the process runs out of file descriptors, the connection that has waited
/// longest for its head is closed to make room for the new one.
class HttpConnectionLoop
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        int readTimeout = 10000;
        int keepAliveTimeout = 2000;
        int maxHeadSize = 64 * 1024;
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
        Idle,    // no byte of the next head yet
        Head,    // part of a head received
        Closing, // refused: the reply is out, waiting for the client to close
    };
    struct Connection
    {
        socket_t socket;
        State state;
        Clock::time_point since;    // accepted, or handed back
        Clock::time_point deadline; // of the state
        std::string received;
        int served;
    };

    void acceptAll(Clock::time_point now);
    bool makeRoom();
    void add(Connection connection);
    void readFrom(Connection& connection, Clock::time_point now);
    // True when the connection left the loop (handed to a worker or closed).
    bool lookForHead(Connection& connection, Clock::time_point now);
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
