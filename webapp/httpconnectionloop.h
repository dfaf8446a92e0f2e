#ifndef HTTPCONNECTIONLOOP_H
#define HTTPCONNECTIONLOOP_H

#include "httpbodyspool.h"
#include "httpheadreader.h"

#include <httplib.h>

#include <QByteArray>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qtwebapp {

/// A complete request on its way to a worker: exactly the bytes the loop framed.
/// The worker reads nothing else; it answers with HttpConnectionLoop::answer.
struct HttpPendingRequest
{
    /// The connection, as answer() names it.
    std::uint64_t connection = 0;
    /// The request line and header lines, the body's length among them when the
    /// method has a body, and the blank line.
    std::string head;
    /// The body (decoded when it came in chunks); empty for a method without one.
    /// Made on the loop's thread, so that the large blocks of memory that bodies take
    /// come and go there, not on every worker's thread.
    QByteArray body;
    std::string remoteAddress;
    int remotePort = 0;
    std::string localAddress;
    int localPort = 0;
    /// Requests already answered on this connection.
    int served = 0;
    /// An HTTP/1.0 client that keeps the connection: a reply that keeps it says so.
    bool keepAlive10 = false;
    /// Its method and path gave a large reply lately: few such are built at once.
    bool large = false;
};

/// A worker's reply, written by the loop as the client takes it.
struct HttpReply
{
    /// Status line, header lines and the body held in memory.
    std::string bytes;
    /// A part of an open file sent after bytes, read from the file as the socket
    /// takes it, never held whole (file < 0: none). The loop does not close it.
    int file = -1;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    /// Called once on the loop's thread when the file is no longer needed: true when
    /// its every byte went out, false when it was given up.
    std::function<void(bool sent)> fileDone;
    /// The connection ends after this reply.
    bool close = false;
};

/// Owns every byte that passes through the connections of a listening socket, on
/// one thread, for every connection at once. It accepts connections, reads and
/// frames each request with one strict reading of its head (HttpHeadReader), hands
/// a worker exactly the framed bytes (dispatch), and writes the worker's reply
/// (answer) as the client takes it. So a worker never waits on a client: a client
/// that is silent, sends its request a byte at a time or never reads its reply
/// holds no worker. A connection has one request at a worker or one reply being
/// written at a time; meanwhile what the client sends further waits unread.
///
/// Deadlines:
/// - a new connection must send its complete first request head within the read
///   timeout, counted from the moment it was accepted;
/// - an idle keep-alive connection must start its next request within the
///   keep-alive timeout and complete its head within the read timeout of its
///   first byte;
/// - a body must arrive within the read timeout of the end of its head, plus the
///   time its bytes take at minRate: after the first seconds it has to keep that
///   average rate, however its bytes are spread;
/// - a reply must be taken by the client within the read timeout of its start, plus
///   the time the bytes taken so far take at minRate. Taken means by the client: what
///   the system holds for it unsent does not count (a client that never reads is cut
///   off after the read timeout and what its receive window took, however much the
///   system buffers), and a connection whose last reply is not yet taken is kept
///   until that reply's deadline, then dropped with what it did not take; so is one
///   whose client closes its side before it has taken its last reply (no longer
///   read), which ends without a reset once the reply is taken. A kept connection
///   waits for its next request from the moment its last reply is taken.
/// A connection that misses its deadline is closed (at once, dropping what its client
/// did not take, while it is given its reply); one that had begun a request gets
/// "408 Request Timeout" first. An idle connection whose next request begins just as
/// its time runs out is not closed: the request is read. While a client waits for
/// room (see below), its time stands still, for twice the read timeout in all for a
/// request at most: past that it is told "503 Service Unavailable" with Retry-After
/// (closed when it had begun no request), so that none waits untold for ever.
///
/// Refusals, each of which ends the connection (as does a reply marked to, such as a
/// worker's 400, 408, 413 or 431): a head that the strict reading refuses, a
/// Content-Length that is not one decimal number, or a transfer coding other than
/// chunked get 400, heads over maxHeadSize 431, bodies over maxBodySize 413 as soon
/// as that is known (at once for a Content-Length).
///
/// Bodies are framed on every method, by their length or their chunks. The worker
/// gets a body as one Content-Length body (a chunked body is decoded here,
/// "Expect: 100-continue" is answered here, at once, also while the body waits for
/// room, so that its bytes then tell its pace) for the methods whose bodies it reads
/// (POST, PUT, PATCH, DELETE; "Content-Length: 0" when none was sent); any other
/// method's body is read and dropped.
///
/// All bytes held for connections (heads and bodies being read, requests waiting for
/// or at a worker, what the client sent beyond them, replies waiting to be written)
/// count against one bound, maxHeld. A body with a length is given room for all of
/// it before its bytes are read (chunks as they come), so that every body begun can
/// be completed. Past that room, a body is kept on disk while it arrives, in a place
/// of its own (see HttpBodySpool: places of maxBodySize bytes, maxSpooled bytes of
/// them at most), taken as room in memory is taken (below), given back when the body
/// goes to a worker or its connection ends; it comes back into memory only on its way
/// to a worker, with the room found for it as for any complete request. A body under
/// way in memory moves to a free place there to make room for complete requests and
/// replies before anybody is cut off. So bodies that come slowly, however many, wait
/// on disk and keep nobody waiting for memory. A request goes to a worker with room set aside for its reply:
/// replyRoom, or a quarter more than the last large reply to the same method and
/// path (a reply larger than 256 KB, remembered while replies as large come and
/// halved after each 30 s without one; such a request is marked large), the room of the request's
/// own bytes counting towards it, so that a complete request with as large a body
/// always goes; without that room it waits, complete. A reply counts with all its
/// bytes from the moment it comes back (room is made for it as for a waiting
/// client); one that does not fit even so is refused with "503 Service Unavailable"
/// and Retry-After (a reply within the room set aside for it always fits). Complete
/// requests waiting for their replies' room are given it in turn, as for clients
/// waiting to be read (below), those needing least first; once the one complete
/// first has waited a second, nobody takes the room it needs. A sixteenth of the
/// bound (less when one largest request would not fit beside it) is kept for small
/// requests: a head, read a little at a time once the rest is taken, and a request
/// whose body and room for its reply are small (its kind gave no large reply lately;
/// Settings::kindOf tells apart kinds sharing a path), with its reply. So a small
/// request passes a bound filled by large bodies and replies at once, and never
/// waits for a transfer to be cut off. Near the bound the loop stops reading: the
/// clients wait, and are read in turn, those holding least first; but once the body
/// that began to wait first for its room has waited a second, no body not yet begun
/// takes the room it needs (a small one may still take the share kept for small
/// requests), so that clients that announce bodies and come again, however fast,
/// never keep a steady upload from its turn. A body whose bytes already wait (read
/// with its head, or in its socket, as the system tells while it waits) goes before
/// those that have sent nothing of theirs, and one whose waiting bytes keep up with
/// the least rate since it began to wait (after a second's grace, or all of the body
/// there) before those too: it is read first, and from the moment it is seen none
/// that stands worse takes the room it needs; among those, the one whose body would
/// arrive whole soonest at the fastest pace its waiting bytes were seen to come goes
/// first (all that would arrive within the read timeout stand alike, so that clients
/// that look faster and come again cannot keep one from its turn); among others that
/// stand alike the order above holds. So an upload under way
/// is answered however many clients only announce bodies, send a few bytes of them or
/// pace them slowly: each of the first given room gives it up once it has held it a
/// second without sending (it is cut off, below). When clients wait
/// so, room is made by cutting off a connection (408 while it sends its request,
/// closed while it is given its reply): first among those whose client is behind the
/// minimum rate by what it actually sent or took over its transfer (not by the room
/// reserved for it), or whose client sending stopped for a second, or whose body is
/// stuck half-way waiting for room, the one that has held the most bytes longest, the
/// more so the longer it is behind; a request that keeps the rate only once it has
/// held its bytes longer than the read timeout, and only for clients that can use the
/// room at once (not for bodies that wait with nothing come, or a few bytes and no
/// pace), or, after its first second, once a body waits that would arrive whole
/// within the read timeout at its pace while this one would take longer than that at
/// its own. So one client's connections cannot make other clients' requests fail, and a
/// slow but steady upload is not cut off for clients that only announce bodies. For
/// complete requests and replies, only memory is looked for; for bodies a place on
/// disk counts as the room it holds. Never cut off: requests waiting for or at a worker
/// (they wait on the workers, not on a client), replies whose client keeps the rate,
/// clients waiting for room that hold no body yet, transfers in their first second
/// (a body counts from the room it was given).
///
/// Writing is fair: each turn of the loop writes at most writeBudget bytes to one
/// connection before it serves the next, so a burst of large replies stalls nobody.
///
/// File descriptors are bounded like bytes: the connections and the files their
/// replies are sent from stay under a ceiling derived from the process's descriptor
/// limit when run() starts, less the descriptors already open and descriptorReserve
/// (left to the rest of the program), and under maxConnections. At the ceiling a new
/// connection takes the place of the one that has waited longest for a request (one
/// that sent nothing first; none just accepted) among those that owe their client
/// nothing: a reply not yet taken whole, whether its bytes are in the loop or in the
/// system's queue, never gives way. When none waits so, a few
/// more are accepted only to be answered "503 Service Unavailable" with Retry-After,
/// and beyond those accepting pauses. A file reply that would pass the ceiling is answered 503 likewise. When
/// the process runs out of descriptors all the same, the connection that has waited
/// longest for its request gives way too.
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
        /// Bytes a second a body or a reply must average beyond its first readTimeout;
        /// a connection that moved less than this over the last second is behind.
        int minRate = 4096;
        /// Bytes held at once for all connections; never below maxBodySize plus
        /// maxHeadSize plus replyRoom, so that one largest request always fits.
        std::int64_t maxHeld = 64 * 1024 * 1024;
        /// Room set aside in maxHeld for the reply of each request given to a worker
        /// (more for a request whose kind gave a larger reply lately).
        std::int64_t replyRoom = 64 * 1024;
        /// A folder where bodies that find no room within maxHeld are kept while they
        /// arrive (see HttpBodySpool; empty: none), and the bytes kept there at most:
        /// places of maxBodySize bytes, one for each such body.
        std::string spoolFolder;
        std::int64_t maxSpooled = 0;
        /// Bytes written to one connection at most in each turn of the loop.
        std::int64_t writeBudget = 256 * 1024;
        /// Connections open at once at most (0: as many as the descriptor limit allows).
        int maxConnections = 0;
        /// Descriptors left to the rest of the program (its database connections, text
        /// workers, files the workers open, threads) when the ceiling is derived.
        int descriptorReserve = 256;
        /// Called on the loop's thread for each complete request with its path (as sent)
        /// and body: a name that tells apart kinds of request sharing the path, whose
        /// replies differ in size (empty: the path alone tells). Must be quick.
        std::function<std::string(const std::string& path, const QByteArray& body)> kindOf;
        /// Called on the loop's thread just before the deadlines are checked, with the
        /// time they are checked against: a test's way to let bytes arrive at that moment.
        std::function<void(Clock::time_point now)> beforeDeadlineCheck;
    };

    HttpConnectionLoop(socket_t listenSocket, const Settings& settings,
                       std::function<void(HttpPendingRequest&&)> dispatch, std::function<void()> onIdle);
    ~HttpConnectionLoop();
    HttpConnectionLoop(const HttpConnectionLoop&) = delete;
    HttpConnectionLoop& operator=(const HttpConnectionLoop&) = delete;

    /// Serves until stop(); then stops accepting, closes the connections waiting
    /// for a request, lets every dispatched request be answered and its reply go out
    /// (a file reply is cut short), and returns once no connection is left.
    /// False when the loop could not be set up.
    bool run();
    /// Any thread: ends run() soon.
    void stop();
    bool isRunning() const { return m_running.load(); }
    /// Any thread: the reply to the request dispatched for the connection. Every
    /// dispatched request must be answered exactly once.
    void answer(std::uint64_t connection, HttpReply reply);
    /// Any thread: answers the request dispatched for the connection with "503
    /// Service Unavailable" and ends the connection (no worker could take it).
    void answerUnavailable(std::uint64_t connection);
    /// Bytes held for connections now (any thread).
    std::int64_t heldBytes() const { return m_heldNow.load(); }
    /// Bytes of bodies kept on disk now (any thread).
    std::int64_t spooledBytes() const { return m_spooledNow.load(); }
    /// Connections open now (any thread).
    int connectionCount() const { return m_openNow.load(); }
    /// The most connections kept open at once, as derived when run() started.
    int connectionCeiling() const { return m_ceilingNow.load(); }

private:
    enum class State {
        Idle,    // no byte of the next request yet
        Head,    // part of a head received
        Body,    // the head is complete, part of its body received
        Ready,   // the request is complete, waiting for room for its reply
        Waiting, // the request is with a worker, or waiting for one
        Writing, // the reply goes out
        Closing, // the last reply or a refusal is out, waiting for the client to close
    };
    enum class ChunkStep {
        Size,    // a chunk's size line
        Data,    // the chunk's data
        DataEnd, // the line break after the data
        Trailer, // trailer lines after the last chunk, up to an empty line
    };
    enum class Progress { More, Complete, Bad, TooLarge, Room, Lost };
    // How a body waiting for room stands, worst first: nothing of it here yet; bytes of
    // it wait; they keep up with the least rate since it began to wait.
    enum class Sending { Nothing, Some, Paced };
    struct Connection
    {
        explicit Connection(std::size_t maxHeadSize)
            : head(maxHeadSize)
        { }

        std::uint64_t id = 0;
        socket_t socket = INVALID_SOCKET;
        State state = State::Idle;
        Clock::time_point since;    // accepted, or its last reply written
        Clock::time_point deadline; // of the state
        // Read and not yet taken: the head so far, body bytes, the next request's start.
        std::string received;
        int served = 0;
        std::string remoteAddress;
        int remotePort = 0;
        std::string localAddress;
        int localPort = 0;

        // The request being read.
        HttpHeadReader head;
        std::string workerHead; // as the worker gets it, without the blank line
        QByteArray body;
        std::uint64_t bodySize = 0; // received, dropped or not
        int slot = -1;              // its place on disk, where the body is kept instead
        Clock::time_point headEnd;
        std::uint64_t remaining = 0; // of the body with a length, or of the current chunk
        ChunkStep step = ChunkStep::Size;
        std::size_t trailerSize = 0;
        bool closeAfter = false;      // the connection ends after this request's reply
        bool continuePending = false; // "100 Continue" is owed once the body can be read

        // The request at a worker: its bytes as they were handed over and the room set
        // aside for its reply; its method and path.
        std::uint64_t atWorker = 0;
        std::string kind;
        Clock::time_point readySince; // complete, waiting for its reply's room
        bool markWaived = false;      // its room is replyRoom, whatever its kind's mark (see waiveOldest)
        // Its body waits for room (in m_roomWaiting), since roomSince. Once bytes of it
        // are seen to wait (bytesWaiting; or read with its head) it is in
        // m_roomWaitingWithBytes too, and in m_roomWaitingPaced as long as they keep up
        // with the least rate (lagging once they did not, when last looked at: paceSeen).
        // The fastest pace its waiting bytes were seen to come at (bytes a second) and
        // how many waited then. The time it waited for room in all for its request.
        bool waitsForRoom = false;
        Clock::time_point roomSince;
        bool bytesWaiting = false;
        bool lagging = false;
        Clock::time_point paceSeen;
        std::uint64_t paceRate = 0;
        std::uint64_t paceBytes = 0;
        Clock::duration roomWaited{};

        // Output: interim and refusal replies, and the worker's reply.
        std::string out;
        std::size_t outSent = 0;
        int file = -1;
        std::uint64_t fileOffset = 0;
        std::uint64_t fileLeft = 0;
        std::function<void(bool)> fileDone;
        bool closeAfterReply = false;
        Clock::time_point replyStart;
        // Bytes handed to the system for the client over the connection's life, and
        // of those the bytes the client has taken (as last measured); the latter when
        // the last reply began.
        std::uint64_t sentTotal = 0;
        std::uint64_t takenTotal = 0;
        std::uint64_t replyTakenBase = 0;
        bool replied = false; // a worker's reply was given

        // Closing: what the client sent since, and when it is cut off at the latest.
        std::uint64_t dropped = 0;
        Clock::time_point closeBy;
        bool shutDown = false;

        // Pace: bytes moved, leaking at minRate and capped at a second's worth;
        // at zero the connection is behind.
        std::uint64_t credit = 0;
        Clock::time_point creditTime;

        std::uint64_t held = 0;         // counted against maxHeld
        bool small = false;             // a small request or reply, as last counted
        std::uint64_t heldSmall = 0;    // of held, what counts against the share for small ones
        bool smallRequest = false;      // complete, small, and of a kind without large replies
        Clock::time_point holdingSince; // the request's first byte, its body's room, the reply's start
        std::uint32_t events = 0; // registered with epoll
        bool registered = false;
        bool starved = false; // wants to read, held back by the bound
        Clock::time_point starvedAt;
        bool peerGone = false; // hung up while its request was at a worker
        bool drainOnly = false; // hung up before taking its last reply: no longer watched
        bool refused = false;  // accepted past the ceiling only to be told to come back
        bool dead = false;     // closed; erased at the top of the next round
    };

    void deriveCeiling();
    void acceptAll(Clock::time_point now);
    void pauseAccepting(Clock::time_point now);
    bool makeRoom(Clock::time_point now);
    void onEvent(Connection& connection, std::uint32_t events, Clock::time_point now);
    void readFrom(Connection& connection, Clock::time_point now, bool once = false);
    void advance(Connection& connection, Clock::time_point now);
    void lookForHead(Connection& connection, Clock::time_point now);
    void startBody(Connection& connection, Clock::time_point now);
    void collectBody(Connection& connection, Clock::time_point now);
    Progress takeChunked(Connection& connection);
    bool reserveBody(Connection& connection, std::uint64_t more);
    bool takeSlot(Connection& connection, Clock::time_point now);
    bool moveToSlot(Connection& connection);
    void releaseSlot(Connection& connection);
    bool spillOne();
    Connection* firstForRoom();
    Connection* firstWithBytes();
    Connection* firstPaced(Clock::time_point now);
    bool bytesHere(const Connection& connection) const;
    Sending sending(Connection& connection, Clock::time_point now);
    void notePace(Connection& connection, std::uint64_t waiting, Clock::time_point now);
    std::uint64_t finishIn(const Connection& connection) const;
    std::uint64_t paceRank(const Connection& connection) const;
    void lookForBytes(Connection& connection, Clock::time_point now, bool asked);
    void pruneRoomQueues();
    std::uint64_t roomBeside(const Connection& connection, const std::array<const Connection*, 3>& ahead,
                             std::uint64_t free) const;
    std::array<const Connection*, 3> aheadOf(Connection& connection, Clock::time_point now);
    std::uint64_t bodyRoom(Connection& connection, Clock::time_point now);
    bool appendBody(Connection& connection, const char* data, std::size_t length);
    void dispatch(Connection& connection, Clock::time_point now);
    std::uint64_t largeReply(const std::string& kind) const;
    void noteReply(const std::string& kind, std::uint64_t bytes, Clock::time_point now);
    void takeAnswers(Clock::time_point now);
    void flush(Connection& connection, Clock::time_point now);
    void measureTaken(Connection& connection, Clock::time_point now);
    Clock::time_point replyDeadline(const Connection& connection) const;
    std::uint64_t untaken(const Connection& connection) const;
    bool owes(Connection& connection, Clock::time_point now);
    bool keepForReply(Connection& connection, Clock::time_point now);
    bool lingers(Connection& connection, Clock::time_point now);
    void releaseFile(Connection& connection, bool sent);
    void replyWritten(Connection& connection, Clock::time_point now);
    void refuse(Connection& connection, const char* reply, Clock::time_point now);
    void beginClosing(Connection& connection, Clock::time_point now);
    void close(Connection& connection, bool abort = false);
    void moved(Connection& connection, std::uint64_t bytes, Clock::time_point now);
    std::uint64_t behindFor(const Connection& connection, Clock::time_point now) const;
    std::uint64_t behindOverall(const Connection& connection, Clock::time_point now) const;
    void account(Connection& connection);
    void watch(Connection& connection);
    std::uint64_t largestRequest() const;
    std::uint64_t limit() const;
    std::uint64_t smallShare() const;
    std::uint64_t room() const;
    std::uint64_t bulkRoom() const;
    std::uint64_t roomFor(const Connection& connection) const;
    bool smallNow(const Connection& connection) const;
    Connection* oldestReady();
    bool keepsOldest(const Connection& connection, std::uint64_t needs, Clock::time_point now);
    bool waiveOldest(Clock::time_point now);
    bool descriptorsFull() const;
    void starve(Connection& connection, Clock::time_point now);
    void unstarve(Connection& connection, Clock::time_point now);
    std::uint64_t roomToGo(Connection& connection);
    void dispatchReady(Clock::time_point now);
    void relieve(Clock::time_point now);
    bool cutOne(Clock::time_point now, bool pressing = true, bool memoryOnly = true);
    bool waitedTooLong(const Connection& connection, Clock::time_point now) const;
    void expire(Clock::time_point now);
    void beginStop();
    void reap();
    void closeAll();
    Connection* find(std::uint64_t id);

    const socket_t m_listenSocket;
    const Settings m_settings;
    const std::function<void(HttpPendingRequest&&)> m_dispatch;
    const std::function<void()> m_onIdle;

    int m_epoll = -1;
    int m_wake = -1;
    std::uint64_t m_nextId = 2; // 0 and 1 name the listening socket and the wake-up
    std::unordered_map<std::uint64_t, Connection> m_connections;
    std::vector<std::uint64_t> m_dead;
    std::deque<std::uint64_t> m_starved; // in the order they began to wait
    std::deque<std::uint64_t> m_ready;   // complete requests waiting for their reply's room
    // Bodies waiting for room, in the order they began to, with the moment each began.
    std::deque<std::pair<std::uint64_t, Clock::time_point>> m_roomWaiting;
    // Of those, the ones whose bytes already wait, in the order they were seen to, and of
    // these the ones whose bytes keep up with the least rate.
    std::deque<std::pair<std::uint64_t, Clock::time_point>> m_roomWaitingWithBytes;
    std::deque<std::pair<std::uint64_t, Clock::time_point>> m_roomWaitingPaced;
    // Of these, the one that would finish soonest, when it was chosen, and its rank (paceRank).
    std::uint64_t m_bestPaced = 0;
    Clock::time_point m_bestPacedAt;
    std::uint64_t m_bestFinish = 0;
    // Bodies kept on disk (none without a folder for them).
    std::unique_ptr<HttpBodySpool> m_spool;
    std::atomic<std::int64_t> m_spooledNow{0};
    std::uint64_t m_held = 0;
    std::uint64_t m_heldSmall = 0; // held by small requests and replies
    std::atomic<std::int64_t> m_heldNow{0};
    bool m_acceptPaused = false;
    Clock::time_point m_acceptResume;
    bool m_stopping = false;

    // Descriptors: connections open (refused ones among them) and files being sent,
    // against the ceilings derived when run() starts.
    int m_open = 0;
    int m_refusing = 0;
    int m_files = 0;
    int m_maxConnections = 0;
    int m_maxDescriptors = 0;
    int m_refusalMargin = 0;
    std::atomic<int> m_openNow{0};
    std::atomic<int> m_ceilingNow{0};
    // Replies lately given for a method and path, of those that were large.
    struct LargeReply
    {
        std::uint64_t bytes = 0;
        Clock::time_point at; // when a reply as large came last, or the mark faded
    };
    std::unordered_map<std::string, LargeReply> m_largeReplies;
    // Connections to give way next, best first, and when they were chosen.
    std::vector<std::uint64_t> m_victims;
    Clock::time_point m_victimsChosen;

    std::atomic<bool> m_running{false};
    std::mutex m_mutex; // guards the members below
    bool m_stop = false;
    bool m_ended = false;
    std::vector<std::pair<std::uint64_t, HttpReply>> m_answers;
};

} // namespace qtwebapp

#endif // HTTPCONNECTIONLOOP_H
