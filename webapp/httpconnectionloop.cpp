#include "httpconnectionloop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <tuple>
#include <utility>

namespace qtwebapp {

namespace {

// How often deadlines are checked; a deadline is kept to within this.
const int kTick = 50;
// How long a client may take to read its last reply or refusal and close.
const int kClosingTime = 1000;
// Accepting pauses this long when no descriptor can be had and no room made.
const int kAcceptPause = 100;
// Connections chosen at once to give way to new ones (chosen again after a tick).
const size_t kVictimBatch = 256;
// Descriptors answered "503" at once past the ceiling, at most and at least.
const int kMostRefusing = 64;
const int kLeastRefusing = 2;
// Connections kept however low the descriptor limit.
const int kLeastConnections = 4;
// A connection this new never gives way: its client may not have sent its request yet.
const int kEvictGrace = 250;
// How often a connection at its end whose last reply is not yet taken is looked at.
const int kLingerCheck = 250;
const size_t kReadChunk = 16 * 1024;
// A file reply goes out in pieces of at most this, straight from the file.
const size_t kFilePiece = 256 * 1024;
// Connections cut off at most per turn of the loop to make room for waiting clients.
const int kReliefRounds = 64;
// A transfer is not cut off to make room in its first second.
const std::int64_t kLeastHold = 1000;
// A client counts as behind the least rate, to be cut off first, once it has been
// so this long: a client kept from reading a moment (a busy machine) is not.
const std::uint64_t kBehindLong = 1000;
// A request this small (its head and body), whose kind gave no large reply lately,
// may take the share of the bound kept for small requests, as may a reply this small.
const std::uint64_t kSmallRequest = 64 * 1024;
// A head is read at most this much at a time from that share.
const size_t kHeadStep = 2048;
// Longest chunk size line or trailer line of a chunked body.
const size_t kMaxChunkLine = 4096;
// A reply this large marks its method and path: their requests set aside as much.
const std::uint64_t kLargeReply = 256 * 1024;
// Methods and paths whose large replies are remembered, at most.
const size_t kLargeKinds = 64;
// What a handler adds to the name of a kind, at most.
const size_t kMaxKindDetail = 64;
// A kind's mark halves after this long without a reply as large.
const int kLargeReplyFades = 30000;

const std::uint64_t kListenId = 0;
const std::uint64_t kWakeId = 1;

const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n"
                           "Connection: close\r\n\r\n400 bad request";
const char kTimeout[] = "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n"
                        "Connection: close\r\n\r\n408 request timeout";
const char kHeadTooLarge[] = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
                             "Content-Length: 35\r\nConnection: close\r\n\r\n431 request header fields too large";
const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
const char kTooLarge[] = "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: text/plain\r\nContent-Length: 28\r\n"
                         "Connection: close\r\n\r\n413 request entity too large";
const char kUnavailable[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 23\r\n"
                            "Retry-After: 5\r\nConnection: close\r\n\r\n503 service unavailable";

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

void closeSocket(socket_t socket)
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

void addressOf(const sockaddr_storage& address, std::string& text, int& port)
{
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, host, sizeof(host));
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof(host));
        port = ntohs(in6.sin6_port);
    }
    text = host;
}

// The bytes the system holds in socket for the loop to read (0 when it cannot tell).
std::uint64_t queuedBytes(socket_t socket)
{
    int queued = 0;
    if (::ioctl(socket, FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return std::uint64_t(queued);
}

void freeString(std::string& text)
{
    std::string().swap(text);
}

// A request's method and path (without the query), as its head begins.
std::string requestKind(const std::string& head)
{
    const size_t method = head.find(' ');
    if (method == std::string::npos)
        return std::string();
    const size_t end = head.find_first_of(" ?\r", method + 1);
    return head.substr(0, end == std::string::npos ? head.size() : end);
}

// Descriptors the process has open now (0 when that cannot be told).
int openDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(folder);
    return count > 0 ? count - 1 : 0; // not the one that read them
}

// Tells the one waiting for a file that it is no longer needed; what the listener
// does then (a log line, sessions let go) must not end the loop.
void fileDone(std::function<void(bool)>& done, bool sent)
{
    std::function<void(bool)> once;
    once.swap(done);
    if (!once)
        return;
    try {
        once(sent);
    } catch (...) {
    }
}

enum class Sent { All, Later, Failed };

// Calls write, which sends some of what is left, at most the budget given, as send
// does, while more() holds: Later when the socket takes no more now or the budget of
// this turn is spent.
template <class More, class Write>
Sent pump(More more, Write write, std::uint64_t& budget)
{
    while (more()) {
        if (budget == 0)
            return Sent::Later;
        const ssize_t n = write(size_t(std::min<std::uint64_t>(budget, SIZE_MAX)));
        if (n > 0) {
            budget -= std::min(budget, std::uint64_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Sent::Later;
        // An error, or nothing at all taken (a file that ends early).
        return Sent::Failed;
    }
    return Sent::All;
}

} // namespace

HttpConnectionLoop::HttpConnectionLoop(socket_t listenSocket, const Settings& settings,
                                       std::function<void(HttpPendingRequest&&)> dispatch, std::function<void()> onIdle)
    : m_listenSocket(listenSocket)
    , m_settings(settings)
    , m_dispatch(std::move(dispatch))
    , m_onIdle(std::move(onIdle))
{
    // sendfile has no flag against SIGPIPE: a client gone mid-reply must end its connection, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const std::int64_t slotSize = std::max<std::int64_t>(1, m_settings.maxBodySize);
    if (!m_settings.spoolFolder.empty() && m_settings.maxSpooled >= slotSize) {
        m_spool = std::make_unique<HttpBodySpool>(m_settings.spoolFolder, std::uint64_t(slotSize),
                                                  std::uint64_t(m_settings.maxSpooled));
        // A body kept on disk past the process's file size limit refuses that body
        // (its write fails), never ends the process.
        std::signal(SIGXFSZ, SIG_IGN);
    }
}

HttpConnectionLoop::~HttpConnectionLoop()
{
    closeAll();
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
}

void HttpConnectionLoop::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof(one));
    }
}

void HttpConnectionLoop::answerUnavailable(std::uint64_t connection)
{
    HttpReply reply;
    reply.bytes = kUnavailable;
    reply.close = true;
    answer(connection, std::move(reply));
}

void HttpConnectionLoop::answer(std::uint64_t connection, HttpReply reply)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ended) {
            m_answers.emplace_back(connection, std::move(reply));
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof(one));
            return;
        }
    }
    fileDone(reply.fileDone, false);
}

bool HttpConnectionLoop::run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || m_ended)
            return true;
    }
    if (m_epoll < 0 || m_wake < 0 || m_listenSocket == INVALID_SOCKET)
        return false;
    const int flags = ::fcntl(m_listenSocket, F_GETFL, 0);
    ::fcntl(m_listenSocket, F_SETFL, flags | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeId;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) != 0)
        return false;
    event.data.u64 = kListenId;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listenSocket, &event) != 0)
        return false;
    deriveCeiling();
    m_running = true;

    std::vector<epoll_event> events(256);
    Clock::time_point lastCheck = Clock::now();
    for (;;) {
        bool stopAsked;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopAsked = m_stop;
        }
        if (stopAsked && !m_stopping)
            beginStop();
        reap();
        if (m_stopping && m_connections.empty())
            break;
        const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), kTick);
        if (count < 0 && errno != EINTR)
            break;
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < count; ++i) {
            const epoll_event& ready = events[size_t(i)];
            if (ready.data.u64 == kWakeId) {
                uint64_t value;
                (void)!::read(m_wake, &value, sizeof(value));
            } else if (ready.data.u64 == kListenId) {
                if (!m_stopping)
                    acceptAll(now);
            } else if (Connection* connection = find(ready.data.u64)) {
                onEvent(*connection, ready.events, now);
            }
        }
        takeAnswers(now);
        dispatchReady(now);
        relieve(now);
        if (now - lastCheck >= std::chrono::milliseconds(kTick)) {
            lastCheck = now;
            if (m_settings.beforeDeadlineCheck)
                m_settings.beforeDeadlineCheck(now);
            expire(now);
            if (m_onIdle)
                m_onIdle();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    closeAll();
    if (!m_stopping)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listenSocket, nullptr);
    m_running = false;
    return true;
}

void HttpConnectionLoop::deriveCeiling()
{
    // What the limit leaves once the descriptors open now and the rest of the
    // program's share are set aside: a few of it for answering "come back later",
    // the rest for connections and the files their replies are sent from.
    std::int64_t limit = 1024;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0)
        limit = files.rlim_cur == RLIM_INFINITY ? std::int64_t(1) << 30 : std::int64_t(files.rlim_cur);
    const std::int64_t usable = limit - openDescriptors() - std::max(0, m_settings.descriptorReserve);
    m_refusalMargin = int(std::max<std::int64_t>(kLeastRefusing, std::min<std::int64_t>(kMostRefusing, usable / 16)));
    m_maxDescriptors = int(std::max<std::int64_t>(kLeastConnections,
                                                  std::min<std::int64_t>(usable - m_refusalMargin, INT32_MAX / 2)));
    m_maxConnections = m_settings.maxConnections > 0 ? std::min(m_settings.maxConnections, m_maxDescriptors)
                                                     : m_maxDescriptors;
    m_ceilingNow = m_maxConnections;
}

bool HttpConnectionLoop::descriptorsFull() const
{
    return m_open - m_refusing >= m_maxConnections || m_open - m_refusing + m_files >= m_maxDescriptors;
}

void HttpConnectionLoop::beginStop()
{
    m_stopping = true;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listenSocket, nullptr);
    for (auto& entry : m_connections) {
        Connection& connection = entry.second;
        if (connection.dead)
            continue;
        if (connection.state == State::Waiting) {
            // Answered, then closed.
            connection.closeAfter = true;
        } else if (connection.state == State::Writing && connection.file < 0) {
            connection.closeAfterReply = true;
        } else {
            // Waiting for a request or for room to go to a worker, closing, or
            // streaming a file: ends now.
            close(connection);
        }
    }
}

void HttpConnectionLoop::reap()
{
    for (std::uint64_t id : m_dead)
        m_connections.erase(id);
    m_dead.clear();
}

void HttpConnectionLoop::closeAll()
{
    for (auto& entry : m_connections)
        close(entry.second);
    m_connections.clear();
    m_dead.clear();
    m_starved.clear();
    m_ready.clear();
    m_roomWaiting.clear();
    m_roomWaitingWithBytes.clear();
    m_roomWaitingPaced.clear();
    m_held = 0;
    m_heldSmall = 0;
    m_heldNow = 0;
    std::vector<std::pair<std::uint64_t, HttpReply>> answers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answers.swap(m_answers);
    }
    for (auto& answer : answers) {
        fileDone(answer.second.fileDone, false);
    }
}

HttpConnectionLoop::Connection* HttpConnectionLoop::find(std::uint64_t id)
{
    const auto it = m_connections.find(id);
    return it == m_connections.end() || it->second.dead ? nullptr : &it->second;
}

void HttpConnectionLoop::pauseAccepting(Clock::time_point now)
{
    if (m_acceptPaused)
        return;
    epoll_event event{};
    event.data.u64 = kListenId;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenSocket, &event);
    m_acceptPaused = true;
    m_acceptResume = now + std::chrono::milliseconds(kAcceptPause);
}

void HttpConnectionLoop::acceptAll(Clock::time_point now)
{
    // A bounded batch per wake-up, so that reading heads never waits long.
    for (int n = 0; n < 256; ++n) {
        // At the ceiling the new connection takes the place of one waiting for its
        // request; when none does, it is only told to come back, while a few may be.
        bool refused = false;
        if (descriptorsFull() && !makeRoom(now)) {
            if (m_refusing >= m_refusalMargin) {
                pauseAccepting(now);
                return;
            }
            refused = true;
        }
        sockaddr_storage remote{};
        socklen_t remoteLength = sizeof(remote);
        const socket_t socket = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&remote), &remoteLength,
                                          SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket == INVALID_SOCKET) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && makeRoom(now))
                continue;
            // Out of descriptors with nothing to give up: try again a little later.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                pauseAccepting(now);
            return;
        }
        int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        const std::uint64_t id = m_nextId++;
        Connection& connection = m_connections
                                     .emplace(std::piecewise_construct, std::forward_as_tuple(id),
                                              std::forward_as_tuple(std::size_t(std::max(0, m_settings.maxHeadSize))))
                                     .first->second;
        connection.id = id;
        connection.socket = socket;
        connection.since = now;
        connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        connection.credit = std::uint64_t(std::max(1, m_settings.minRate));
        connection.creditTime = now;
        addressOf(remote, connection.remoteAddress, connection.remotePort);
        sockaddr_storage local{};
        socklen_t localLength = sizeof(local);
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
            addressOf(local, connection.localAddress, connection.localPort);
        ++m_open;
        m_openNow = m_open;
        if (refused) {
            connection.refused = true;
            ++m_refusing;
            refuse(connection, kUnavailable, now);
        } else {
            // The request that came with the connection is read at once: a connection
            // whose request is under way no longer waits to give way to newer ones.
            readFrom(connection, now);
        }
        if (!connection.dead) {
            account(connection);
            watch(connection);
        }
    }
}

bool HttpConnectionLoop::makeRoom(Clock::time_point now)
{
    // A connection that owes its client nothing gives way, the one that has waited
    // longest for its request first: one that sent nothing first, then one whose head
    // or body is slow or has no room yet, then one that only waits to close, last a
    // body that comes at its pace. A reply the client has not taken whole never gives
    // way, wherever its bytes are: in the loop, or handed to the system and not yet
    // taken (a kept connection waits for its next request only from the moment its
    // last reply is taken); nor do requests at or waiting for a worker. The order is
    // found for a batch at once, so that a flood of connections costs no search each.
    // A connection just accepted never gives way: its request may be on its way.
    const auto rank = [this, now](Connection& connection) {
        if (now - connection.since < std::chrono::milliseconds(kEvictGrace))
            return -1;
        int rank = -1;
        switch (connection.state) {
        case State::Idle:
            rank = 0;
            break;
        case State::Head:
            rank = 1;
            break;
        case State::Body: {
            // A body whose bytes come at their pace while it waits for room is no idler:
            // it gives way as late as one that is read.
            const bool paced = connection.waitsForRoom && sending(connection, now) == Sending::Paced;
            rank = (connection.starved && !paced) || behindFor(connection, now) > 0 ? 1 : 3;
            break;
        }
        case State::Closing:
            rank = 2;
            break;
        case State::Ready:
        case State::Waiting:
        case State::Writing:
            return -1;
        }
        // Taken whole just now, a kept connection starts its wait afresh.
        if (owes(connection, now) || now - connection.since < std::chrono::milliseconds(kEvictGrace))
            return -1;
        return rank;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        while (!m_victims.empty()) {
            const std::uint64_t id = m_victims.back();
            m_victims.pop_back();
            Connection* connection = find(id);
            if (connection && rank(*connection) >= 0) {
                close(*connection);
                return true;
            }
        }
        if (attempt > 0)
            break;
        std::vector<std::pair<std::pair<int, Clock::time_point>, std::uint64_t>> candidates;
        for (auto& entry : m_connections) {
            Connection& connection = entry.second;
            const int r = connection.dead ? -1 : rank(connection);
            if (r >= 0)
                candidates.push_back({{r, connection.since}, entry.first});
        }
        const size_t batch = std::min(candidates.size(), kVictimBatch);
        std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(batch), candidates.end());
        // Kept best last, to be taken from the back.
        for (size_t i = batch; i > 0; --i)
            m_victims.push_back(candidates[i - 1].second);
        m_victimsChosen = now;
    }
    return false;
}

void HttpConnectionLoop::onEvent(Connection& connection, std::uint32_t events, Clock::time_point now)
{
    if (events & (EPOLLERR | EPOLLHUP)) {
        if (connection.state == State::Waiting) {
            // Its reply has nobody to go to; the worker's answer closes it.
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.socket, nullptr);
            connection.peerGone = true;
            return;
        }
        if (!(events & EPOLLERR) && keepForReply(connection, now))
            return;
        close(connection);
        return;
    }
    if (events & EPOLLOUT)
        flush(connection, now);
    // A body waiting for room is watched only until its bytes are seen to come.
    if (!connection.dead && (events & EPOLLIN) && connection.starved && connection.waitsForRoom)
        lookForBytes(connection, now, true);
    if (!connection.dead && (events & EPOLLIN))
        readFrom(connection, now);
    account(connection);
    watch(connection);
}

std::uint64_t HttpConnectionLoop::largestRequest() const
{
    return std::uint64_t(std::max<std::int64_t>(0, m_settings.maxBodySize) + std::max(0, m_settings.maxHeadSize)
                         + std::max<std::int64_t>(0, m_settings.replyRoom));
}

std::uint64_t HttpConnectionLoop::limit() const
{
    return std::max(std::uint64_t(std::max<std::int64_t>(0, m_settings.maxHeld)), largestRequest());
}

std::uint64_t HttpConnectionLoop::smallShare() const
{
    // A sixteenth of the bound, as long as one largest request still fits beside it.
    return std::min(limit() / 16, limit() - largestRequest());
}

std::uint64_t HttpConnectionLoop::room() const
{
    return limit() > m_held ? limit() - m_held : 0;
}

std::uint64_t HttpConnectionLoop::bulkRoom() const
{
    // What small requests hold counts against their share first.
    const std::uint64_t share = smallShare();
    const std::uint64_t held = m_held - std::min(m_held, std::min(m_heldSmall, share));
    const std::uint64_t bulk = limit() - share;
    return bulk > held ? bulk - held : 0;
}

std::uint64_t HttpConnectionLoop::roomFor(const Connection& connection) const
{
    // Told by what the request is now: a connection counted small while it waited
    // for its head is no small request once its head announces a large body.
    return smallNow(connection) ? room() : bulkRoom();
}

bool HttpConnectionLoop::smallNow(const Connection& connection) const
{
    switch (connection.state) {
    case State::Idle:
    case State::Head:
        return connection.received.capacity() <= kSmallRequest;
    case State::Body:
        return !connection.head.framing().chunked && connection.head.framing().length <= kSmallRequest;
    case State::Ready:
    case State::Waiting:
        return connection.smallRequest;
    case State::Writing:
    case State::Closing:
        break;
    }
    return connection.out.capacity() <= std::max(kSmallRequest, std::uint64_t(std::max<std::int64_t>(0, m_settings.replyRoom)));
}

void HttpConnectionLoop::readFrom(Connection& connection, Clock::time_point now, bool once)
{
    char chunk[kReadChunk];
    for (;;) {
        if (connection.dead || connection.starved)
            return;
        const State state = connection.state;
        if (state != State::Idle && state != State::Head && state != State::Body && state != State::Closing)
            return;
        // A body with a length goes straight to its reserved place (or is dropped):
        // it needs no room. What a closing client still sends is dropped too.
        const bool straight = state == State::Body && !connection.head.framing().chunked && connection.received.empty();
        size_t wanted;
        if (state == State::Closing)
            wanted = sizeof(chunk);
        else if (straight)
            wanted = size_t(std::min<std::uint64_t>(sizeof(chunk), connection.remaining));
        else if (!once && !m_starved.empty())
            wanted = 0; // others wait for room already: this one waits behind them
        else if (state == State::Idle || state == State::Head)
            // A head may take the share kept for small requests, a little at a time, so
            // that the heads of large requests waiting for room take little of it.
            wanted = size_t(std::min<std::uint64_t>(
                sizeof(chunk), std::max<std::uint64_t>(bulkRoom(), std::min<std::uint64_t>(kHeadStep, room()))));
        else
            wanted = size_t(std::min<std::uint64_t>(sizeof(chunk), roomFor(connection)));
        if (wanted == 0) {
            starve(connection, now);
            return;
        }
        const ssize_t n = ::recv(connection.socket, chunk, wanted, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            close(connection);
            return;
        }
        if (n == 0) {
            // The client closed its side: no request can follow.
            if (!keepForReply(connection, now))
                close(connection);
            return;
        }
        if (state == State::Closing) {
            // What a refused client still sends is dropped, for a while and up to a bound,
            // so that a client still sending its body gets to read the refusal.
            connection.dropped += std::uint64_t(n);
            const std::uint64_t dropLimit
                = std::uint64_t(std::max<std::int64_t>(m_settings.maxBodySize, 1024 * 1024)) * 16;
            if (connection.dropped > dropLimit) {
                close(connection);
                return;
            }
            connection.deadline = std::min(connection.closeBy, now + std::chrono::milliseconds(kClosingTime));
            continue;
        }
        if (state == State::Idle) {
            connection.state = State::Head;
            // A new request has its own pace, whatever the time spent idle.
            connection.credit = std::uint64_t(std::max(1, m_settings.minRate));
            connection.creditTime = now;
            connection.holdingSince = now;
            // A request on a kept connection has the read timeout from its first byte.
            if (connection.served > 0)
                connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        }
        moved(connection, std::uint64_t(n), now);
        if (straight) {
            connection.continuePending = false;
            connection.remaining -= std::uint64_t(n);
            if (!appendBody(connection, chunk, size_t(n)))
                refuse(connection, kUnavailable, now);
        } else {
            connection.received.append(chunk, size_t(n));
        }
        advance(connection, now);
        // Taken whole (into a body, or by a refusal): the buffer goes too.
        if (!connection.dead && connection.received.empty())
            freeString(connection.received);
        account(connection);
        if (once || size_t(n) < wanted)
            return;
    }
}

void HttpConnectionLoop::advance(Connection& connection, Clock::time_point now)
{
    if (connection.state == State::Head)
        lookForHead(connection, now);
    else if (connection.state == State::Body)
        collectBody(connection, now);
    else if (connection.state == State::Ready)
        dispatch(connection, now);
}

void HttpConnectionLoop::lookForHead(Connection& connection, Clock::time_point now)
{
    std::string& received = connection.received;
    if (!connection.head.begun()) {
        // Empty lines before a request line are passed over (some clients send one
        // after a body), as long as nothing of the request line has come.
        size_t skip = 0;
        while (skip + 1 < received.size() && received[skip] == '\r' && received[skip + 1] == '\n')
            skip += 2;
        received.erase(0, skip);
        if (received.empty()) {
            if (connection.served > 0) {
                // Nothing begun yet: still idle, with the time that was left.
                connection.state = State::Idle;
                connection.deadline = connection.since + std::chrono::milliseconds(m_settings.keepAliveTimeout);
            }
            return;
        }
        if (received.size() == 1 && received[0] == '\r')
            return;
    }
    switch (connection.head.read(received)) {
    case HttpHeadReader::Verdict::More:
        return;
    case HttpHeadReader::Verdict::Bad:
        refuse(connection, kBadRequest, now);
        return;
    case HttpHeadReader::Verdict::TooLarge:
        refuse(connection, kHeadTooLarge, now);
        return;
    case HttpHeadReader::Verdict::Complete:
        startBody(connection, now);
        return;
    }
}

void HttpConnectionLoop::startBody(Connection& connection, Clock::time_point now)
{
    const HttpHeadReader::Framing& framing = connection.head.framing();
    if (!framing.chunked && framing.length > std::uint64_t(std::max<std::int64_t>(0, m_settings.maxBodySize))) {
        refuse(connection, kTooLarge, now);
        return;
    }
    connection.workerHead = connection.head.headForWorker(connection.received);
    connection.received.erase(0, connection.head.headLength());
    connection.closeAfter = framing.closeAfter;
    connection.body.clear();
    connection.bodySize = 0;
    connection.headEnd = now;
    connection.remaining = framing.chunked ? 0 : framing.length;
    connection.step = ChunkStep::Size;
    connection.trailerSize = 0;
    connection.continuePending = framing.expectContinue;
    if (!framing.chunked && framing.length == 0) {
        dispatch(connection, now);
        return;
    }
    connection.state = State::Body;
    collectBody(connection, now);
}

bool HttpConnectionLoop::reserveBody(Connection& connection, std::uint64_t more)
{
    const HttpHeadReader::Framing& framing = connection.head.framing();
    QByteArray& body = connection.body;
    const std::uint64_t needed = std::uint64_t(body.size()) + more;
    if (!framing.keepsBody || connection.slot >= 0 || std::uint64_t(body.capacity()) >= needed)
        return true;
    // A body with a length gets its place whole before its bytes are read, so that
    // every body begun can be completed. Chunks are given room as they come,
    // doubling up to the largest body, so that many small ones cost no copying.
    const Clock::time_point now = Clock::now();
    const std::uint64_t room = bodyRoom(connection, now);
    std::uint64_t target = needed;
    if (framing.chunked) {
        const std::uint64_t doubled = std::min<std::uint64_t>(
            std::uint64_t(body.capacity()) * 2, std::uint64_t(std::max<std::int64_t>(0, m_settings.maxBodySize)));
        if (doubled > needed && doubled - std::uint64_t(body.capacity()) <= room)
            target = doubled;
    }
    // Past the room in memory, a body is kept on disk while it arrives.
    if (target - std::uint64_t(body.capacity()) > room && !takeSlot(connection, now)) {
        // It waits for room; the bodies that wait so are known in the order they began.
        if (!connection.waitsForRoom) {
            connection.waitsForRoom = true;
            connection.roomSince = now;
            connection.bytesWaiting = false;
            connection.lagging = false;
            connection.paceSeen = now;
            connection.paceRate = 0;
            connection.paceBytes = 0;
            pruneRoomQueues();
            m_roomWaiting.emplace_back(connection.id, now);
            lookForBytes(connection, now, false);
        }
        return false;
    }
    connection.waitsForRoom = false;
    connection.bytesWaiting = false;
    connection.lagging = false;
    // A body holds from the moment it is first given room: a client that waited for
    // room has held nothing meanwhile.
    if (connection.bodySize == 0)
        connection.holdingSince = now;
    if (connection.slot < 0)
        body.reserve(int(target));
    account(connection);
    return true;
}

bool HttpConnectionLoop::takeSlot(Connection& connection, Clock::time_point now)
{
    // A place on disk is taken as room in memory is: not one that the bodies waiting
    // ahead of it need (see bodyRoom), unless its body is under way already.
    if (!m_spool)
        return false;
    const std::size_t free = m_spool->freeSlots();
    if (free == 0)
        return false;
    if (connection.body.capacity() == 0) {
        const auto ahead = aheadOf(connection, now);
        std::size_t needed = 0;
        for (size_t i = 0; i < ahead.size(); ++i) {
            if (ahead[i] && std::find(ahead.begin(), ahead.begin() + std::ptrdiff_t(i), ahead[i])
                                == ahead.begin() + std::ptrdiff_t(i))
                ++needed;
        }
        if (free <= needed)
            return false;
    }
    return moveToSlot(connection);
}

bool HttpConnectionLoop::moveToSlot(Connection& connection)
{
    // What arrived of the body so far goes with it.
    const int slot = m_spool ? m_spool->take() : -1;
    if (slot < 0)
        return false;
    if (!connection.body.isEmpty()
        && !m_spool->write(slot, 0, connection.body.constData(), std::size_t(connection.body.size()))) {
        m_spool->release(slot);
        return false;
    }
    connection.slot = slot;
    connection.body = QByteArray();
    m_spooledNow = std::int64_t(m_spool->bytesStored());
    account(connection);
    return true;
}

void HttpConnectionLoop::releaseSlot(Connection& connection)
{
    if (connection.slot < 0)
        return;
    m_spool->release(connection.slot);
    connection.slot = -1;
    m_spooledNow = std::int64_t(m_spool->bytesStored());
}

bool HttpConnectionLoop::spillOne()
{
    // Memory is made for complete requests and replies by moving a body under way to
    // disk, at no cost to its client: the largest, the one furthest from its end first.
    if (!m_spool || m_spool->freeSlots() == 0)
        return false;
    Connection* most = nullptr;
    for (auto& entry : m_connections) {
        Connection& connection = entry.second;
        if (connection.dead || connection.state != State::Body || connection.slot >= 0
            || std::uint64_t(connection.body.capacity()) < kReadChunk)
            continue;
        if (!most || connection.body.capacity() > most->body.capacity()
            || (connection.body.capacity() == most->body.capacity() && connection.bodySize < most->bodySize))
            most = &connection;
    }
    return most && moveToSlot(*most);
}

HttpConnectionLoop::Connection* HttpConnectionLoop::firstForRoom()
{
    // An entry holds while its connection still waits as it began to then.
    while (!m_roomWaiting.empty()) {
        Connection* first = find(m_roomWaiting.front().first);
        if (first && first->waitsForRoom && first->roomSince == m_roomWaiting.front().second) {
            if (first->state == State::Body)
                return first;
            first->waitsForRoom = false;
        }
        m_roomWaiting.pop_front();
    }
    return nullptr;
}

HttpConnectionLoop::Connection* HttpConnectionLoop::firstWithBytes()
{
    while (!m_roomWaitingWithBytes.empty()) {
        Connection* first = find(m_roomWaitingWithBytes.front().first);
        if (first && first->waitsForRoom && first->roomSince == m_roomWaitingWithBytes.front().second
            && first->state == State::Body && bytesHere(*first))
            return first;
        m_roomWaitingWithBytes.pop_front();
    }
    return nullptr;
}

HttpConnectionLoop::Connection* HttpConnectionLoop::firstPaced(Clock::time_point now)
{
    // Of the bodies whose waiting bytes keep up with the least rate, the one that would
    // arrive whole soonest at the pace they came (of those alike, see paceRank, the first
    // to wait), so that an upload is never kept waiting by clients that pace theirs
    // slowly, however many: chosen again once a tick, or when the one chosen no longer
    // waits so. One that falls behind leaves for good: it still goes before those that
    // sent nothing.
    const auto paced = [&](Connection* connection, Clock::time_point since) {
        return connection && connection->waitsForRoom && connection->roomSince == since
               && connection->state == State::Body && sending(*connection, now) == Sending::Paced;
    };
    if (Connection* best = find(m_bestPaced)) {
        if (now - m_bestPacedAt < std::chrono::milliseconds(kTick) && paced(best, best->roomSince))
            return best;
    }
    Connection* best = nullptr;
    size_t kept = 0;
    for (size_t i = 0; i < m_roomWaitingPaced.size(); ++i) {
        const auto entry = m_roomWaitingPaced[i];
        Connection* connection = find(entry.first);
        if (!paced(connection, entry.second))
            continue;
        m_roomWaitingPaced[kept++] = entry;
        const std::uint64_t finish = paceRank(*connection);
        if (!best || finish < m_bestFinish) {
            best = connection;
            m_bestFinish = finish;
        }
    }
    m_roomWaitingPaced.resize(kept);
    m_bestPaced = best ? best->id : 0;
    m_bestPacedAt = now;
    return best;
}

bool HttpConnectionLoop::bytesHere(const Connection& connection) const
{
    // Bytes of its body read with its head, or seen waiting in its socket.
    return connection.bytesWaiting || !connection.received.empty();
}

HttpConnectionLoop::Sending HttpConnectionLoop::sending(Connection& connection, Clock::time_point now)
{
    // Paced while what waits of the body (in the loop and in its socket) keeps up with
    // the least rate since it began to wait, after the second a transfer is given
    // anyway; all that is left of the body counts whole. A client that sent a few bytes
    // and stopped falls behind at once, one sending at its pace never: the socket
    // holds more than a second's worth. Looked at again at most once a tick.
    if (connection.state != State::Body || !bytesHere(connection))
        return Sending::Nothing;
    if (connection.lagging)
        return Sending::Some;
    if (!connection.waitsForRoom || now - connection.paceSeen < std::chrono::milliseconds(kTick))
        return Sending::Paced;
    connection.paceSeen = now;
    const std::uint64_t waiting = connection.received.size() + queuedBytes(connection.socket);
    notePace(connection, waiting, now);
    const std::int64_t waited
        = std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.roomSince).count() - kLeastHold;
    if (waited > 0) {
        const std::uint64_t rate = std::uint64_t(std::max(1, m_settings.minRate));
        const std::uint64_t due = std::min<std::uint64_t>(connection.remaining, std::uint64_t(waited) * rate / 1000);
        connection.lagging = waiting < due;
    }
    return connection.lagging ? Sending::Some : Sending::Paced;
}

void HttpConnectionLoop::notePace(Connection& connection, std::uint64_t waiting, Clock::time_point now)
{
    // The pace is what waits over the time waited (a tick at least), the fastest seen:
    // what waits stops growing once the system takes no more for the client, however
    // fast it sends.
    const std::int64_t waited = std::max<std::int64_t>(
        kTick, std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.roomSince).count());
    connection.paceRate = std::max(connection.paceRate, waiting * 1000 / std::uint64_t(waited));
    connection.paceBytes = std::max(connection.paceBytes, waiting);
}

std::uint64_t HttpConnectionLoop::finishIn(const Connection& connection) const
{
    // Milliseconds until the body would have arrived whole at the pace its waiting bytes
    // came (a chunked one as if it were of the largest size).
    const std::uint64_t maxBody = std::uint64_t(std::max<std::int64_t>(0, m_settings.maxBodySize));
    const std::uint64_t whole = connection.head.framing().chunked
                                    ? maxBody - std::min(maxBody, connection.bodySize)
                                    : connection.remaining;
    const std::uint64_t left = whole - std::min(whole, connection.paceBytes);
    const std::uint64_t rate = std::max<std::uint64_t>(1, connection.paceRate);
    return left / rate * 1000 + left % rate * 1000 / rate;
}

std::uint64_t HttpConnectionLoop::paceRank(const Connection& connection) const
{
    // Bodies that would arrive whole within the read timeout stand alike (0), so that
    // among them the first to wait goes first, however many come after it looking
    // faster; the others by the time they would take.
    const std::uint64_t finish = finishIn(connection);
    return finish < std::uint64_t(std::max(0, m_settings.readTimeout)) ? 0 : finish;
}

void HttpConnectionLoop::lookForBytes(Connection& connection, Clock::time_point now, bool asked)
{
    // Told once when the body begins to wait, and then by the socket's readiness (the
    // loop watches a waiting body for that alone, see watch): bytes waiting put the
    // body among those that go first. A client that closed its side before its body
    // came cannot complete it.
    if (connection.bytesWaiting || !connection.waitsForRoom)
        return;
    bool waiting = !connection.received.empty();
    if (!waiting) {
        waiting = queuedBytes(connection.socket) > 0;
        if (!waiting && asked) {
            char byte;
            const ssize_t n = ::recv(connection.socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                if (n < 0 || !keepForReply(connection, now))
                    close(connection);
                return;
            }
            waiting = n > 0;
        }
    }
    if (!waiting)
        return;
    connection.bytesWaiting = true;
    notePace(connection, connection.received.size() + queuedBytes(connection.socket), now);
    pruneRoomQueues();
    m_roomWaitingWithBytes.emplace_back(connection.id, connection.roomSince);
    if (sending(connection, now) == Sending::Paced)
        m_roomWaitingPaced.emplace_back(connection.id, connection.roomSince);
}

void HttpConnectionLoop::pruneRoomQueues()
{
    // Entries of bodies no longer waiting leave from the front as it is reached; when
    // the front itself waits long (bodies with bytes go first), the others are swept,
    // so that the queues stay within a few entries a connection.
    const size_t most = 2 * size_t(std::max(0, m_open)) + 64;
    for (auto* queue : {&m_roomWaiting, &m_roomWaitingWithBytes, &m_roomWaitingPaced}) {
        if (queue->size() < most)
            continue;
        const bool withBytes = queue != &m_roomWaiting;
        const bool paced = queue == &m_roomWaitingPaced;
        queue->erase(std::remove_if(queue->begin(), queue->end(),
                                    [&](const std::pair<std::uint64_t, Clock::time_point>& entry) {
                                        const Connection* connection = find(entry.first);
                                        return !connection || !connection->waitsForRoom
                                               || connection->roomSince != entry.second
                                               || (withBytes && !bytesHere(*connection))
                                               || (paced && connection->lagging);
                                    }),
                     queue->end());
    }
}

std::uint64_t HttpConnectionLoop::roomBeside(const Connection& connection,
                                             const std::array<const Connection*, 3>& ahead, std::uint64_t free) const
{
    // What the connection may take once the bodies ahead of it have the room they need
    // (a small one may still take the share kept for small requests).
    std::uint64_t needs = 0;
    bool allSmall = true;
    bool any = false;
    for (size_t i = 0; i < ahead.size(); ++i) {
        const Connection* first = ahead[i];
        if (!first || first == &connection
            || std::find(ahead.begin(), ahead.begin() + std::ptrdiff_t(i), first) != ahead.begin() + std::ptrdiff_t(i))
            continue;
        const std::uint64_t wanted = std::uint64_t(first->body.size()) + first->remaining;
        needs += wanted - std::min<std::uint64_t>(wanted, std::uint64_t(first->body.capacity()));
        allSmall = allSmall && smallNow(*first);
        any = true;
    }
    if (!any)
        return free;
    const std::uint64_t pool = allSmall ? room() : bulkRoom();
    const std::uint64_t left = pool > needs ? pool - needs : 0;
    if (smallNow(connection) && !allSmall) {
        const std::uint64_t share = smallShare();
        const std::uint64_t smallLeft = share - std::min(m_heldSmall, share);
        return std::min(free, std::max(smallLeft, left));
    }
    return std::min(free, left);
}

std::uint64_t HttpConnectionLoop::bodyRoom(Connection& connection, Clock::time_point now)
{
    // Waiting clients are read those holding least first, and a client that comes
    // again holds less than one whose head is read; so once the body that began to
    // wait first for its room has waited a second, no body not yet begun takes the
    // room it needs, whoever is read first (a small one may still take the share kept
    // for small requests). Clients that announce bodies, send nothing and come again
    // within the second a transfer is never cut off in then cannot keep a steady
    // upload waiting for ever. Above that order, a body whose bytes already wait goes
    // before all that have sent nothing, and one whose bytes keep up with the least
    // rate before those too: none that stands worse takes the room the first that
    // stands better needs, from the moment it waits; among those that stand alike the
    // order above holds, save that of those whose bytes keep up, the one that would
    // arrive whole soonest goes first (see firstPaced). A body under way grows as before.
    const std::uint64_t free = roomFor(connection);
    if (connection.body.capacity() > 0)
        return free;
    return roomBeside(connection, aheadOf(connection, now), free);
}

std::array<const HttpConnectionLoop::Connection*, 3> HttpConnectionLoop::aheadOf(Connection& connection,
                                                                                  Clock::time_point now)
{
    // The first of each standing that goes before the connection (see bodyRoom).
    const Sending own = sending(connection, now);
    const auto ahead = [&](const Connection* first, Sending standing) -> const Connection* {
        if (!first || first == &connection || own > standing)
            return nullptr;
        if (own < standing || now - first->roomSince >= std::chrono::milliseconds(kLeastHold))
            return first;
        return standing == Sending::Paced && paceRank(*first) < paceRank(connection) ? first : nullptr;
    };
    const Connection* paced = ahead(firstPaced(now), Sending::Paced);
    const Connection* withBytes = own <= Sending::Some ? ahead(firstWithBytes(), Sending::Some) : nullptr;
    const Connection* first = own == Sending::Nothing ? ahead(firstForRoom(), Sending::Nothing) : nullptr;
    return {paced, withBytes, first};
}

bool HttpConnectionLoop::appendBody(Connection& connection, const char* data, std::size_t length)
{
    // False when the disk did not take the bytes of a body kept there.
    const std::uint64_t at = connection.bodySize;
    connection.bodySize += length;
    if (!connection.head.framing().keepsBody)
        return true;
    if (connection.slot < 0) {
        connection.body.append(data, int(length));
        return true;
    }
    const bool written = m_spool->write(connection.slot, at, data, length);
    m_spooledNow = std::int64_t(m_spool->bytesStored());
    return written;
}

void HttpConnectionLoop::collectBody(Connection& connection, Clock::time_point now)
{
    const HttpHeadReader::Framing& framing = connection.head.framing();
    Progress progress;
    if (framing.chunked) {
        progress = takeChunked(connection);
    } else if (!reserveBody(connection, connection.remaining)) {
        progress = Progress::Room;
    } else {
        const size_t take = size_t(std::min<std::uint64_t>(connection.remaining, connection.received.size()));
        if (take > 0)
            connection.continuePending = false;
        const bool kept = appendBody(connection, connection.received.data(), take);
        connection.received.erase(0, take);
        connection.remaining -= take;
        progress = !kept ? Progress::Lost : connection.remaining == 0 ? Progress::Complete : Progress::More;
    }
    switch (progress) {
    case Progress::Complete:
        dispatch(connection, now);
        return;
    case Progress::Bad:
        refuse(connection, kBadRequest, now);
        return;
    case Progress::TooLarge:
        refuse(connection, kTooLarge, now);
        return;
    case Progress::Lost:
        // The disk did not take it: the service cannot keep it now.
        refuse(connection, kUnavailable, now);
        return;
    case Progress::Room:
        // Read on when there is room for the body (or the chunk).
        starve(connection, now);
        break;
    case Progress::More:
        break;
    }
    // Asked to wait for the go-ahead, the client gets it at once, also while its body
    // waits for room: then its bytes wait in its socket, where they tell its pace, and
    // it no longer stands among the clients that sent nothing.
    if (connection.continuePending && connection.received.empty() && connection.bodySize == 0) {
        connection.continuePending = false;
        connection.out += kContinue;
        flush(connection, now);
        if (connection.dead)
            return;
    }
    // The deadline grows with the body received (chunk framing buys no time), never
    // with the mere passing of time.
    const std::uint64_t rate = std::uint64_t(std::max(1, m_settings.minRate));
    connection.deadline = connection.headEnd + std::chrono::milliseconds(m_settings.readTimeout)
                          + std::chrono::milliseconds(connection.bodySize * 1000 / rate);
}

HttpConnectionLoop::Progress HttpConnectionLoop::takeChunked(Connection& connection)
{
    std::string& received = connection.received;
    const std::uint64_t maxBody = std::uint64_t(std::max<std::int64_t>(0, m_settings.maxBodySize));
    size_t pos = 0;
    for (;;) {
        if (connection.step == ChunkStep::Data) {
            if (!reserveBody(connection, connection.remaining)) {
                received.erase(0, pos);
                return Progress::Room;
            }
            const size_t take = size_t(std::min<std::uint64_t>(connection.remaining, received.size() - pos));
            if (take > 0)
                connection.continuePending = false;
            if (!appendBody(connection, received.data() + pos, take))
                return Progress::Lost;
            pos += take;
            connection.remaining -= take;
            if (connection.remaining > 0)
                break;
            connection.step = ChunkStep::DataEnd;
            continue;
        }
        const size_t newline = received.find('\n', pos);
        if (newline == std::string::npos) {
            if (received.size() - pos > kMaxChunkLine)
                return Progress::Bad;
            break;
        }
        // Chunk lines end in CR LF like every other line.
        if (newline == pos || received[newline - 1] != '\r')
            return Progress::Bad;
        const size_t lineEnd = newline - 1;
        const char* line = received.data() + pos;
        const size_t lineLength = lineEnd - pos;
        pos = newline + 1;
        if (lineLength > kMaxChunkLine)
            return Progress::Bad;
        if (connection.step == ChunkStep::DataEnd) {
            if (lineLength != 0)
                return Progress::Bad;
            connection.step = ChunkStep::Size;
        } else if (connection.step == ChunkStep::Trailer) {
            if (lineLength == 0) {
                received.erase(0, pos);
                return Progress::Complete;
            }
            connection.trailerSize += lineLength + 2;
            if (connection.trailerSize > size_t(m_settings.maxHeadSize))
                return Progress::Bad;
        } else {
            // The size in hexadecimal, perhaps followed by extensions after a ';'.
            std::uint64_t size = 0;
            size_t digits = 0;
            while (digits < lineLength && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
                if (digits == 15)
                    return Progress::Bad;
                const char c = char(std::tolower(static_cast<unsigned char>(line[digits])));
                size = size * 16 + std::uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
                ++digits;
            }
            size_t rest = digits;
            while (rest < lineLength && isSpace(line[rest]))
                ++rest;
            if (digits == 0 || (rest < lineLength && line[rest] != ';'))
                return Progress::Bad;
            if (size == 0) {
                connection.step = ChunkStep::Trailer;
            } else {
                if (size > maxBody - std::min<std::uint64_t>(maxBody, connection.bodySize))
                    return Progress::TooLarge;
                connection.remaining = size;
                connection.step = ChunkStep::Data;
            }
        }
    }
    received.erase(0, pos);
    return Progress::More;
}

void HttpConnectionLoop::dispatch(Connection& connection, Clock::time_point now)
{
    // A request goes to a worker with room set aside for its reply; without that
    // room it waits, complete, and those already waiting go first.
    const std::uint64_t toGo = roomToGo(connection);
    const std::uint64_t large = largeReply(connection.kind);
    const std::uint64_t replyRoom = std::max<std::uint64_t>(
        connection.markWaived ? 0 : large, std::uint64_t(std::max<std::int64_t>(0, m_settings.replyRoom)));
    // A small request passes large ones waiting for room at once, unless it would
    // take what the one waiting longest needs once that one has waited a second;
    // behind small ones it waits its turn.
    const bool newcomer = connection.state != State::Ready;
    const std::uint64_t free = connection.smallRequest ? room() : bulkRoom();
    const Connection* oldest = newcomer ? oldestReady() : nullptr;
    if (toGo > free
        || (oldest
            && !(connection.smallRequest && !oldest->smallRequest && keepsOldest(connection, toGo, now)))) {
        if (connection.state != State::Ready) {
            connection.state = State::Ready;
            connection.deadline = Clock::time_point::max();
            connection.readySince = now;
            m_ready.push_back(connection.id);
            watch(connection);
        }
        return;
    }
    if (connection.slot >= 0) {
        // A body kept on disk comes back into memory, into the room just found for it.
        QByteArray body;
        const bool read = m_spool->read(connection.slot, connection.bodySize, body);
        releaseSlot(connection);
        if (!read) {
            refuse(connection, kUnavailable, now);
            return;
        }
        connection.body = std::move(body);
    }
    HttpPendingRequest request;
    request.connection = connection.id;
    request.head = std::move(connection.workerHead);
    if (connection.head.framing().keepsBody) {
        request.head += "Content-Length: " + std::to_string(connection.body.size()) + "\r\n";
        request.body = std::move(connection.body);
    }
    request.head += "\r\n";
    request.remoteAddress = connection.remoteAddress;
    request.remotePort = connection.remotePort;
    request.localAddress = connection.localAddress;
    request.localPort = connection.localPort;
    request.served = connection.served;
    request.keepAlive10 = connection.head.framing().keepAlive10;
    request.large = large > 0;
    freeString(connection.workerHead);
    connection.body = QByteArray();
    if (connection.received.empty())
        freeString(connection.received);
    connection.head.reset();
    connection.roomWaited = Clock::duration::zero();
    connection.markWaived = false;
    connection.atWorker = std::max(request.head.capacity() + std::uint64_t(request.body.capacity()), replyRoom);
    connection.state = State::Waiting;
    connection.deadline = Clock::time_point::max();
    (void)now;
    account(connection);
    watch(connection);
    m_dispatch(std::move(request));
}

std::uint64_t HttpConnectionLoop::largeReply(const std::string& kind) const
{
    // A quarter more than the mark: the next reply of a kind may be a little larger
    // (another page of the same list) and still fit the room set aside for it. Never
    // more than a large request can ever find, all else given back: a kind whose reply
    // passed the bound still has its requests built, and refused when their replies
    // pass it again, rather than left waiting for room that never comes.
    const auto found = m_largeReplies.find(kind);
    if (found == m_largeReplies.end())
        return 0;
    return std::min(found->second.bytes + found->second.bytes / 4, limit() - smallShare());
}

void HttpConnectionLoop::noteReply(const std::string& kind, std::uint64_t bytes, Clock::time_point now)
{
    // A large reply marks its kind at once. The mark holds while replies as large come
    // (small and large requests may share a path: the commands of one service), and
    // fades by halves for each quiet spell without one.
    const auto found = m_largeReplies.find(kind);
    if (found != m_largeReplies.end()) {
        LargeReply& mark = found->second;
        if (bytes >= mark.bytes) {
            mark.bytes = bytes;
            mark.at = now;
        } else if (now - mark.at >= std::chrono::milliseconds(kLargeReplyFades)) {
            mark.bytes = std::max(bytes, mark.bytes / 2);
            mark.at = now;
            if (mark.bytes < kLargeReply)
                m_largeReplies.erase(found);
        }
        return;
    }
    if (bytes < kLargeReply)
        return;
    if (m_largeReplies.size() >= kLargeKinds) {
        // The kind with the smallest replies gives way.
        const auto smallest = std::min_element(m_largeReplies.begin(), m_largeReplies.end(),
                                               [](const auto& a, const auto& b) { return a.second.bytes < b.second.bytes; });
        if (smallest->second.bytes >= bytes)
            return;
        m_largeReplies.erase(smallest);
    }
    m_largeReplies.emplace(kind, LargeReply{bytes, now});
}

void HttpConnectionLoop::takeAnswers(Clock::time_point now)
{
    std::vector<std::pair<std::uint64_t, HttpReply>> answers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_answers.empty())
            return;
        answers.swap(m_answers);
    }
    for (auto& answer : answers) {
        HttpReply& reply = answer.second;
        Connection* found = find(answer.first);
        if (!found || found->state != State::Waiting) {
            fileDone(reply.fileDone, false);
            continue;
        }
        Connection& connection = *found;
        // The request's bytes and the room set aside for its reply are given back.
        const std::uint64_t setAside = connection.atWorker;
        connection.atWorker = 0;
        account(connection);
        noteReply(connection.kind, reply.bytes.capacity(), now);
        freeString(connection.kind);
        if (connection.peerGone) {
            fileDone(reply.fileDone, false);
            close(connection);
            continue;
        }
        // The reply counts with all its bytes from now on: room is made for it as for a
        // client waiting to be read; a reply that does not fit even so is refused (the
        // next request of its kind waits for as much room before it is built), as is a
        // file that would pass the descriptor ceiling when no connection gives way.
        const std::uint64_t size = reply.bytes.capacity();
        connection.smallRequest = size <= kSmallRequest;
        account(connection);
        // A reply within the room set aside for it takes no more than it gives back.
        while (size > setAside && size > roomFor(connection) && (spillOne() || cutOne(now))) { }
        bool refused = size > setAside && size > roomFor(connection);
        if (!refused && reply.file >= 0 && reply.fileLength > 0) {
            while (m_open - m_refusing + m_files >= m_maxDescriptors && makeRoom(now)) { }
            refused = m_open - m_refusing + m_files >= m_maxDescriptors;
        }
        if (refused) {
            fileDone(reply.fileDone, false);
            reply = HttpReply();
            reply.bytes = kUnavailable;
            reply.close = true;
        }
        measureTaken(connection, now);
        connection.state = State::Writing;
        if (connection.out.empty()) {
            connection.out = std::move(reply.bytes);
            connection.outSent = 0;
        } else {
            connection.out += reply.bytes;
        }
        connection.file = reply.file;
        connection.fileOffset = reply.fileOffset;
        connection.fileLeft = reply.file >= 0 ? reply.fileLength : 0;
        connection.fileDone = std::move(reply.fileDone);
        if (connection.file >= 0)
            ++m_files;
        if (connection.file >= 0 && connection.fileLeft == 0)
            releaseFile(connection, true);
        connection.closeAfterReply = reply.close || connection.closeAfter || m_stopping;
        ++connection.served;
        connection.replied = true;
        connection.replyStart = now;
        connection.replyTakenBase = connection.takenTotal;
        connection.credit = std::uint64_t(std::max(1, m_settings.minRate));
        connection.creditTime = now;
        connection.holdingSince = now;
        connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        flush(connection, now);
        account(connection);
        watch(connection);
    }
}

void HttpConnectionLoop::flush(Connection& connection, Clock::time_point now)
{
    const bool writing = connection.state == State::Writing;
    // At most this much for this connection in this turn: the others are served first.
    std::uint64_t budget = std::uint64_t(std::max<std::int64_t>(1, m_settings.writeBudget));
    const auto wait = [&](Sent sent) {
        if (sent == Sent::Later && writing) {
            // The reply's deadline grows with what the client has taken.
            measureTaken(connection, now);
            connection.deadline = replyDeadline(connection);
        } else if (sent == Sent::Failed) {
            // For a file: nothing more to read (the file shrank since its length was
            // sent) or an error: the client must not take a short reply for the whole.
            close(connection);
        }
        return sent != Sent::All;
    };
    const Sent out = pump([&]() { return connection.outSent < connection.out.size(); },
                          [&](size_t most) {
                              const ssize_t n = ::send(connection.socket, connection.out.data() + connection.outSent,
                                                       std::min(most, connection.out.size() - connection.outSent),
                                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                              if (n > 0) {
                                  connection.outSent += size_t(n);
                                  connection.sentTotal += std::uint64_t(n);
                              }
                              return n;
                          },
                          budget);
    if (wait(out))
        return;
    if (!connection.out.empty()) {
        freeString(connection.out);
        connection.outSent = 0;
    }
    if (writing && connection.file >= 0) {
        const Sent file = pump([&]() { return connection.fileLeft > 0; },
                               [&](size_t most) {
                                   off_t offset = off_t(connection.fileOffset);
                                   const ssize_t n = ::sendfile(
                                       connection.socket, connection.file, &offset,
                                       size_t(std::min<std::uint64_t>(std::min<std::uint64_t>(connection.fileLeft, most),
                                                                      kFilePiece)));
                                   if (n > 0) {
                                       connection.fileOffset += std::uint64_t(n);
                                       connection.fileLeft -= std::uint64_t(n);
                                       connection.sentTotal += std::uint64_t(n);
                                   }
                                   return n;
                               },
                               budget);
        if (wait(file))
            return;
        releaseFile(connection, true);
    }
    if (writing) {
        measureTaken(connection, now);
        replyWritten(connection, now);
    } else if (connection.state == State::Closing && !connection.shutDown) {
        ::shutdown(connection.socket, SHUT_WR);
        connection.shutDown = true;
    }
}

void HttpConnectionLoop::measureTaken(Connection& connection, Clock::time_point now)
{
    const std::uint64_t left = untaken(connection);
    const std::uint64_t taken = connection.sentTotal - std::min(connection.sentTotal, left);
    if (taken <= connection.takenTotal)
        return;
    // The client's pace is what it takes, not what the system buffers for it.
    if (connection.state == State::Writing)
        moved(connection, taken - connection.takenTotal, now);
    connection.takenTotal = taken;
}

std::uint64_t HttpConnectionLoop::untaken(const Connection& connection) const
{
    int left = 0;
    if (connection.sentTotal == 0 || ::ioctl(connection.socket, SIOCOUTQ, &left) != 0 || left < 0)
        return 0;
    return std::uint64_t(left);
}

HttpConnectionLoop::Clock::time_point HttpConnectionLoop::replyDeadline(const Connection& connection) const
{
    const std::uint64_t rate = std::uint64_t(std::max(1, m_settings.minRate));
    const std::uint64_t taken = connection.takenTotal - std::min(connection.takenTotal, connection.replyTakenBase);
    return connection.replyStart + std::chrono::milliseconds(m_settings.readTimeout)
           + std::chrono::milliseconds(taken * 1000 / rate);
}

bool HttpConnectionLoop::owes(Connection& connection, Clock::time_point now)
{
    // Owed until the client has taken every byte handed to the system for it.
    if (connection.takenTotal >= connection.sentTotal)
        return false;
    measureTaken(connection, now);
    if (connection.takenTotal < connection.sentTotal)
        return true;
    // Taken whole just now: a kept connection waits for its next request from now on.
    if (connection.state == State::Idle) {
        connection.since = now;
        connection.deadline = now + std::chrono::milliseconds(m_settings.keepAliveTimeout);
    }
    return false;
}

bool HttpConnectionLoop::keepForReply(Connection& connection, Clock::time_point now)
{
    // A client that closes its side (or hangs up) before it has taken its last reply
    // may still be reading it: the reply goes on from the system's queue, and the
    // connection (its descriptor counted) is kept, neither read nor watched any more,
    // until the reply is taken or its deadline passes.
    const State state = connection.state;
    if (!connection.replied || connection.outSent < connection.out.size()
        || (state != State::Idle && state != State::Head && state != State::Body && state != State::Closing)
        || !owes(connection, now))
        return false;
    if (state != State::Closing)
        beginClosing(connection, now);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.socket, nullptr);
    connection.drainOnly = true;
    connection.deadline = now;
    return true;
}

bool HttpConnectionLoop::lingers(Connection& connection, Clock::time_point now)
{
    // A connection at its end whose client has not yet taken its last reply is kept
    // until that reply's deadline, which grows with what the client takes, and looked
    // at again now and then, so that one taken whole ends (or, kept alive, waits for
    // its next request from then on) soon after; past its deadline, true no more.
    if (!connection.replied || !owes(connection, now))
        return connection.deadline > now;
    const Clock::time_point due = replyDeadline(connection);
    if (due <= now)
        return false;
    connection.deadline = std::min(due, now + std::chrono::milliseconds(kLingerCheck));
    return true;
}

void HttpConnectionLoop::releaseFile(Connection& connection, bool sent)
{
    if (connection.file >= 0) {
        connection.file = -1;
        --m_files;
    }
    fileDone(connection.fileDone, sent);
}

void HttpConnectionLoop::replyWritten(Connection& connection, Clock::time_point now)
{
    if (m_stopping) {
        // The last reply before the loop ends is out.
        close(connection);
        return;
    }
    if (connection.closeAfterReply) {
        beginClosing(connection, now);
        return;
    }
    connection.state = State::Idle;
    connection.since = now;
    connection.deadline = now + std::chrono::milliseconds(m_settings.keepAliveTimeout);
    connection.closeAfter = false;
    if (!connection.received.empty()) {
        // A pipelined request already begun.
        connection.state = State::Head;
        connection.holdingSince = now;
        connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        advance(connection, now);
    }
}

void HttpConnectionLoop::refuse(Connection& connection, const char* reply, Clock::time_point now)
{
    connection.out += reply;
    beginClosing(connection, now);
    flush(connection, now);
}

void HttpConnectionLoop::beginClosing(Connection& connection, Clock::time_point now)
{
    connection.state = State::Closing;
    connection.starved = false; // what it sends now is dropped, whatever the room
    freeString(connection.received);
    freeString(connection.workerHead);
    connection.body = QByteArray();
    releaseSlot(connection);
    connection.head.reset();
    connection.dropped = 0;
    connection.deadline = now + std::chrono::milliseconds(kClosingTime);
    connection.closeBy = now + std::chrono::milliseconds(std::max(kClosingTime, m_settings.readTimeout));
    if (connection.outSent >= connection.out.size() && !connection.shutDown) {
        ::shutdown(connection.socket, SHUT_WR);
        connection.shutDown = true;
    }
}

void HttpConnectionLoop::close(Connection& connection, bool abort)
{
    if (connection.dead)
        return;
    connection.dead = true;
    if (abort) {
        // Whatever the client did not take is dropped at once (a reset), not kept
        // by the system for a client that does not read.
        linger drop{1, 0};
        ::setsockopt(connection.socket, SOL_SOCKET, SO_LINGER, &drop, sizeof(drop));
    }
    releaseFile(connection, false);
    if (!connection.peerGone && !connection.drainOnly)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.socket, nullptr);
    if (abort)
        ::close(connection.socket);
    else
        closeSocket(connection.socket);
    --m_open;
    m_openNow = m_open;
    if (connection.refused)
        --m_refusing;
    m_held -= std::min(m_held, connection.held);
    m_heldNow = std::int64_t(m_held);
    connection.held = 0;
    m_heldSmall -= std::min(m_heldSmall, connection.heldSmall);
    connection.heldSmall = 0;
    for (std::string* text : {&connection.received, &connection.workerHead, &connection.out})
        freeString(*text);
    connection.body = QByteArray();
    releaseSlot(connection);
    m_dead.push_back(connection.id);
}

void HttpConnectionLoop::moved(Connection& connection, std::uint64_t bytes, Clock::time_point now)
{
    const std::uint64_t rate = std::uint64_t(std::max(1, m_settings.minRate));
    const std::uint64_t elapsed
        = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.creditTime).count());
    const std::uint64_t leaked = elapsed * rate / 1000;
    const std::uint64_t left = connection.credit > leaked ? connection.credit - leaked : 0;
    connection.credit = std::min(rate, left + bytes);
    connection.creditTime = now;
}

std::uint64_t HttpConnectionLoop::behindOverall(const Connection& connection, Clock::time_point now) const
{
    // Not read by the loop, a connection falls no further behind.
    const Clock::time_point at = connection.starved ? connection.starvedAt : now;
    if (connection.deadline == Clock::time_point::max())
        return 0;
    const std::int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(connection.deadline - at).count();
    return left >= m_settings.readTimeout ? 0 : std::uint64_t(m_settings.readTimeout - left);
}

std::uint64_t HttpConnectionLoop::behindFor(const Connection& connection, Clock::time_point now) const
{
    const std::uint64_t rate = std::uint64_t(std::max(1, m_settings.minRate));
    // Not read by the loop, a connection falls no further behind.
    const Clock::time_point until = connection.starved ? connection.starvedAt : now;
    if (until <= connection.creditTime)
        return 0;
    const std::uint64_t elapsed
        = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(until - connection.creditTime).count());
    const std::uint64_t lasts = connection.credit * 1000 / rate;
    return elapsed > lasts ? elapsed - lasts : 0;
}

void HttpConnectionLoop::account(Connection& connection)
{
    if (connection.dead)
        return;
    const std::uint64_t held = connection.received.capacity() + connection.workerHead.capacity()
                               + std::uint64_t(connection.body.capacity()) + connection.out.capacity()
                               + connection.atWorker + connection.kind.capacity();
    m_held = m_held - std::min(m_held, connection.held) + held;
    connection.held = held;
    m_heldNow = std::int64_t(m_held);
    // What a small request holds counts against the share kept for such first.
    connection.small = smallNow(connection);
    const std::uint64_t small = connection.small ? held : 0;
    m_heldSmall = m_heldSmall - std::min(m_heldSmall, connection.heldSmall) + small;
    connection.heldSmall = small;
}

void HttpConnectionLoop::watch(Connection& connection)
{
    if (connection.dead || connection.peerGone || connection.drainOnly)
        return;
    const State state = connection.state;
    // A body waiting for room is watched until its bytes are seen (lookForBytes).
    const bool reading
        = (!connection.starved
           && (state == State::Idle || state == State::Head || state == State::Body || state == State::Closing))
          || (connection.starved && state == State::Body && connection.waitsForRoom && !bytesHere(connection));
    const bool writing = connection.outSent < connection.out.size() || (state == State::Writing && connection.file >= 0);
    const std::uint32_t wanted = (reading ? EPOLLIN : 0u) | (writing ? EPOLLOUT : 0u);
    if (connection.registered && connection.events == wanted)
        return;
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = connection.id;
    if (::epoll_ctl(m_epoll, connection.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.socket, &event) != 0) {
        close(connection);
        return;
    }
    connection.registered = true;
    connection.events = wanted;
}

void HttpConnectionLoop::starve(Connection& connection, Clock::time_point now)
{
    if (connection.starved)
        return;
    connection.starved = true;
    connection.starvedAt = now;
    m_starved.push_back(connection.id);
    watch(connection);
}

void HttpConnectionLoop::unstarve(Connection& connection, Clock::time_point now)
{
    connection.starved = false;
    // Its time stood still while it was not read: its deadline and its pace move on by
    // as much; how long it may wait so is bounded apart (see waitedTooLong).
    const Clock::duration waited = now - connection.starvedAt;
    connection.roomWaited += waited;
    if (connection.deadline != Clock::time_point::max())
        connection.deadline += waited;
    connection.headEnd += waited;
    connection.creditTime += waited;
}

std::uint64_t HttpConnectionLoop::roomToGo(Connection& connection)
{
    // The room set aside for a request's reply: replyRoom, or as much as its kind's
    // last large reply; the room of its own bytes counts towards it, so that a
    // request whose body is as large always goes.
    if (connection.kind.empty()) {
        connection.kind = requestKind(connection.workerHead);
        // The handler may tell apart the kinds of request that share a path.
        if (m_settings.kindOf && !connection.kind.empty()) {
            const size_t path = connection.kind.find(' ') + 1;
            std::string detail;
            try {
                detail = m_settings.kindOf(connection.kind.substr(path), connection.body);
            } catch (...) {
            }
            if (!detail.empty())
                connection.kind += ' ' + detail.substr(0, kMaxKindDetail);
        }
    }
    const std::uint64_t large = largeReply(connection.kind);
    const std::uint64_t replyRoom = std::max<std::uint64_t>(
        connection.markWaived ? 0 : large, std::uint64_t(std::max<std::int64_t>(0, m_settings.replyRoom)));
    // A body kept on disk needs its room in memory yet.
    const std::uint64_t held = connection.workerHead.capacity() + std::uint64_t(connection.body.capacity());
    const std::uint64_t own = connection.slot >= 0 ? connection.workerHead.capacity() + connection.bodySize : held;
    connection.smallRequest = large == 0 && own <= kSmallRequest;
    const std::uint64_t needs = std::max(replyRoom, own);
    return needs > held ? needs - held : 0;
}

HttpConnectionLoop::Connection* HttpConnectionLoop::oldestReady()
{
    while (!m_ready.empty()) {
        Connection* oldest = find(m_ready.front());
        if (oldest && oldest->state == State::Ready)
            return oldest;
        m_ready.pop_front();
    }
    return nullptr;
}

bool HttpConnectionLoop::keepsOldest(const Connection& connection, std::uint64_t needs, Clock::time_point now)
{
    // Once the request complete first has waited a second for its reply's room, nobody
    // takes the room it needs; a small request may still take the share kept for small
    // ones, which that request does not wait for.
    Connection* oldest = oldestReady();
    if (!oldest || oldest == &connection || now - oldest->readySince < std::chrono::milliseconds(kLeastHold))
        return true;
    const std::uint64_t oldestNeeds = roomToGo(*oldest);
    if (connection.smallRequest && !oldest->smallRequest)
        return std::min(m_heldSmall, smallShare()) + needs <= smallShare() || bulkRoom() >= needs + oldestNeeds;
    return (oldest->smallRequest ? room() : bulkRoom()) >= needs + oldestNeeds;
}

void HttpConnectionLoop::dispatchReady(Clock::time_point now)
{
    // Complete requests go as their replies' room is free, those needing least first,
    // so that a small request never waits behind large ones; but once the one that
    // became complete first has waited a second, nobody takes the room it needs (see
    // keepsOldest). When some still wait, room is made as for clients waiting to be read.
    for (int rounds = 0; !m_ready.empty() && rounds < kReliefRounds; ++rounds) {
        std::vector<std::pair<std::uint64_t, Connection*>> waiting;
        for (std::uint64_t id : m_ready) {
            Connection* connection = find(id);
            if (connection && connection->state == State::Ready)
                waiting.emplace_back(roomToGo(*connection), connection);
        }
        if (waiting.empty()) {
            m_ready.clear();
            return;
        }
        std::stable_sort(waiting.begin(), waiting.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : waiting) {
            Connection* connection = entry.second;
            if (!connection->dead && connection->state == State::Ready && keepsOldest(*connection, entry.first, now))
                dispatch(*connection, now);
        }
        // Those still waiting, in the order they became complete.
        std::vector<std::pair<Clock::time_point, std::uint64_t>> left;
        for (const auto& entry : waiting) {
            if (!entry.second->dead && entry.second->state == State::Ready)
                left.emplace_back(entry.second->readySince, entry.second->id);
        }
        std::stable_sort(left.begin(), left.end());
        m_ready.clear();
        for (const auto& entry : left)
            m_ready.push_back(entry.second);
        if (m_ready.empty() || !(spillOne() || cutOne(now) || waiveOldest(now)))
            return;
    }
}

bool HttpConnectionLoop::waiveOldest(Clock::time_point now)
{
    // Complete requests hold their bytes while they wait, and once the one complete
    // first has waited a second none goes before it (see keepsOldest): when the room
    // its kind's last large reply asks passes what the bound can give it beside them,
    // it would wait for ever. It goes with the room any request is given instead; its
    // reply is refused should it not fit once built.
    Connection* oldest = oldestReady();
    if (!oldest || oldest->markWaived || now - oldest->readySince < std::chrono::milliseconds(kLeastHold))
        return false;
    std::uint64_t held = 0;
    for (std::uint64_t id : m_ready) {
        const Connection* connection = find(id);
        if (connection && connection->state == State::Ready)
            held += connection->held;
    }
    const std::uint64_t pool = oldest->smallRequest ? limit() : limit() - smallShare();
    if (roomToGo(*oldest) + held <= pool)
        return false;
    oldest->markWaived = true;
    return true;
}

void HttpConnectionLoop::relieve(Clock::time_point now)
{
    // Each round gives every waiting client one read, as far as room allows: bodies
    // whose bytes wait first (those that keep their pace before the others), then
    // those holding least, so that a small request is never stuck behind large ones;
    // when some still wait, room is made and they are served again.
    for (int rounds = 0; !m_starved.empty() && rounds < kReliefRounds; ++rounds) {
        std::vector<Connection*> waiting;
        for (std::uint64_t id : m_starved) {
            Connection* connection = find(id);
            if (connection && connection->starved)
                waiting.push_back(connection);
        }
        m_starved.clear();
        // Bodies whose bytes wait first, those that keep their pace before the others
        // (the one that would arrive whole soonest first), then those holding least.
        struct Turn
        {
            Sending standing;
            std::uint64_t finish;
            Connection* connection;
        };
        std::vector<Turn> order;
        for (Connection* connection : waiting) {
            const Sending standing = connection->waitsForRoom ? sending(*connection, now) : Sending::Nothing;
            order.push_back({standing, standing == Sending::Paced ? paceRank(*connection) : 0, connection});
        }
        std::stable_sort(order.begin(), order.end(), [](const Turn& a, const Turn& b) {
            if (a.standing != b.standing)
                return a.standing > b.standing;
            return a.finish != b.finish ? a.finish < b.finish : a.connection->held < b.connection->held;
        });
        for (size_t i = 0; i < order.size(); ++i)
            waiting[i] = order[i].connection;
        for (Connection* connection : waiting) {
            if (connection->dead || !connection->starved)
                continue;
            unstarve(*connection, now);
            advance(*connection, now);
            readFrom(*connection, now, true);
            if (!connection->dead) {
                account(*connection);
                watch(*connection);
            }
        }
        // A transfer that keeps the rate is cut off only for clients that can use its
        // room at once: bodies that sent nothing, or a few bytes and stopped, wait at no
        // cost to them (their time stands still). Heads waiting alone need memory; a
        // body may take a place on disk as well.
        bool pressing = false;
        bool bodies = false;
        for (std::uint64_t id : m_starved) {
            Connection* connection = find(id);
            if (!connection || !connection->starved)
                continue;
            const bool body = connection->state == State::Body && connection->waitsForRoom;
            bodies = bodies || body;
            pressing = pressing || !body || sending(*connection, now) == Sending::Paced;
        }
        if (m_starved.empty() || !(spillOne() || cutOne(now, pressing, !bodies)))
            return;
    }
}

bool HttpConnectionLoop::cutOne(Clock::time_point now, bool pressing, bool memoryOnly)
{
    // First among the connections whose client has been behind the least rate for a
    // second, by the bytes it actually sent or took (the room reserved for a body
    // earns nothing), or whose body is stuck half-way for want of room: the one that
    // has held the most bytes longest, the more so the longer it is behind. Only when
    // there is none, a request that keeps the rate but has held its bytes longer than
    // the read timeout, when those waiting press (not only bodies that have not come
    // at their pace while they waited). Never cut off: requests waiting for or with the workers (they
    // wait on the workers, not on a client), replies whose client keeps the rate,
    // clients waiting for room that hold no body yet, transfers in their first second
    // (a body counts from the room it was given), connections holding next to nothing
    // (no room gained). For bodies waiting for room (not memoryOnly), a place on disk
    // counts as the room it holds; and once a body waits whose bytes would arrive whole
    // within the read timeout at the pace they came, a body that keeps the rate but
    // would take longer than that to arrive at its own pace is cut off for it too
    // (after its first second), so that clients pacing their bodies slowly, however
    // many, cannot keep an upload from its turn.
    const std::uint64_t slotRoom = m_spool ? std::uint64_t(std::max<std::int64_t>(1, m_settings.maxBodySize)) : 0;
    const std::uint64_t timeout = std::uint64_t(std::max(0, m_settings.readTimeout));
    const Connection* sooner = memoryOnly ? nullptr : firstPaced(now);
    if (sooner && m_bestFinish >= timeout)
        sooner = nullptr;
    Connection* worst = nullptr;
    std::uint64_t worstScore = 0;
    bool worstBehind = false;
    for (auto& entry : m_connections) {
        Connection& connection = entry.second;
        const std::uint64_t holds = connection.held + (!memoryOnly && connection.slot >= 0 ? slotRoom : 0);
        if (connection.dead || holds < kReadChunk
            || (connection.state != State::Head && connection.state != State::Body
                && connection.state != State::Writing)
            || (connection.starved && std::uint64_t(connection.body.capacity()) < kReadChunk))
            continue;
        const std::int64_t heldFor
            = std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.holdingSince).count();
        if (heldFor < kLeastHold)
            continue;
        // A body stuck half-way for want of room is part of the jam, as is a client
        // behind the rate.
        // Behind over the whole transfer, as its deadline tells (one that keeps the
        // rate has the read timeout or more left), or a sender stopped for a while; a
        // reply's client that took far beyond the rate is reading, however busy the
        // machine keeps it a moment.
        const std::uint64_t overall = behindOverall(connection, now);
        const std::uint64_t stopped = behindFor(connection, now);
        const std::uint64_t behind = std::max(overall, stopped);
        const bool first = overall > 0 || (stopped >= kBehindLong && connection.state != State::Writing)
                           || connection.starved;
        const bool outrun = sooner && sooner != &connection && connection.state == State::Body
                            && !connection.head.framing().chunked
                            && (connection.bodySize == 0
                                || connection.remaining * std::uint64_t(heldFor) / connection.bodySize > timeout);
        // A reply whose client keeps the rate is never cut off: it ends only when taken,
        // by its client, or at its own deadline.
        if (!first
            && (worstBehind
                || (!outrun
                    && (!pressing || heldFor <= m_settings.readTimeout || connection.state == State::Writing))))
            continue;
        const std::uint64_t score = holds * (std::uint64_t(heldFor) + behind);
        if ((first && !worstBehind) || score > worstScore) {
            worstScore = score;
            worst = &connection;
            worstBehind = first;
        }
    }
    if (!worst)
        return false;
    if (worst->state == State::Writing) {
        close(*worst, true);
    } else {
        worst->starved = false;
        refuse(*worst, kTimeout, now);
        account(*worst);
        watch(*worst);
    }
    return true;
}

bool HttpConnectionLoop::waitedTooLong(const Connection& connection, Clock::time_point now) const
{
    // A client that waited for room twice the read timeout in all for its request is
    // given up, whatever stands beside it: an honest one is given room well within that
    // (see firstPaced and cutOne), and none waits untold for ever.
    return connection.starved
           && connection.roomWaited + (now - connection.starvedAt)
                  >= std::chrono::milliseconds(2 * std::int64_t(std::max(0, m_settings.readTimeout)));
}

void HttpConnectionLoop::expire(Clock::time_point now)
{
    if (m_acceptPaused && now >= m_acceptResume && !m_stopping) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kListenId;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenSocket, &event);
        m_acceptPaused = false;
    }
    if (now - m_victimsChosen >= std::chrono::milliseconds(kTick))
        m_victims.clear();
    std::vector<std::uint64_t> late;
    for (auto& entry : m_connections) {
        Connection& connection = entry.second;
        if (connection.dead)
            continue;
        // A reply's pace and deadline follow what its client takes, whether or not
        // the socket asked for more meanwhile.
        if (connection.state == State::Writing) {
            measureTaken(connection, now);
            connection.deadline = replyDeadline(connection);
        }
        // A client not read for want of room is not late, but it waits so for a bound.
        if ((!connection.starved && connection.deadline <= now) || waitedTooLong(connection, now))
            late.push_back(entry.first);
    }
    for (std::uint64_t id : late) {
        Connection* connection = find(id);
        if (connection && waitedTooLong(*connection, now)) {
            // Told to come back later (a request begun), or closed (none begun).
            if (connection->state == State::Idle) {
                close(*connection);
            } else {
                refuse(*connection, kUnavailable, now);
                account(*connection);
                watch(*connection);
            }
            continue;
        }
        if (connection && connection->state == State::Idle) {
            // A request may have arrived since the last wait: it is read, not cut off.
            readFrom(*connection, now);
            connection = find(id);
        }
        if (!connection || connection->starved || connection->deadline > now)
            continue;
        switch (connection->state) {
        case State::Head:
        case State::Body:
            refuse(*connection, kTimeout, now);
            break;
        case State::Ready:
        case State::Waiting:
            break;
        case State::Writing:
            close(*connection, true);
            break;
        case State::Idle:
        case State::Closing:
            // Kept while its client may still take its last reply in time; past that,
            // dropped with what it did not take.
            if (!lingers(*connection, now))
                close(*connection, untaken(*connection) > 0);
            break;
        }
        if (!connection->dead) {
            account(*connection);
            watch(*connection);
        }
    }
}

} // namespace qtwebapp
