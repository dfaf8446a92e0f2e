#ifndef HTTPSERVERCONFIG_H
#define HTTPSERVERCONFIG_H

#include <QString>
#include <QtGlobal>

namespace qtwebapp {

/// Settings of an HttpListener. Times are in milliseconds.
struct HttpServerConfig
{
    /// Address to listen on: "0.0.0.0" takes every IPv4 address.
    QString host = QStringLiteral("0.0.0.0");
    /// Port to listen on; 0 takes any free port (see HttpListener::serverPort).
    quint16 port = 8080;
    /// Worker threads kept alive even when idle.
    int minThreads = 4;
    /// Upper bound of worker threads; further connections wait in the queue. The
    /// minThreads are started with the listener, the others as requests come (where
    /// the system lets them be made).
    int maxThreads = 100;
    /// How long a worker above minThreads stays idle before it ends.
    int cleanupInterval = 60000;
    /// Time allowed for the request line and headers of a request to arrive
    /// completely: counted from the accepting for a new connection, from the first
    /// byte for later requests. The body has this time from the end of its head, a
    /// reply from its start, plus the time their bytes take at minTransferRate.
    int readTimeout = 10000;
    /// How long an idle keep-alive connection may wait for its next request. Replies
    /// announce it in whole seconds (Keep-Alive: timeout=N, at least 1); the
    /// connection is kept a second longer, so that a client that heeds it closes first.
    int keepAliveTimeout = 2000;
    /// Requests served on one connection before it is closed.
    int keepAliveMaxCount = 100;
    /// Largest accepted request body in bytes; larger requests get 413.
    qint64 maxRequestSize = 1024 * 1024;
    /// Bytes held at once for all connections: heads and bodies being read, requests
    /// waiting for a worker, replies waiting to be written. Past it bodies are kept on
    /// disk (see spoolFolder); near both no more is read (clients wait); never below
    /// one largest request. A sixteenth of it is kept for
    /// small requests and their replies, so that they pass large bodies and replies.
    qint64 maxHeldBytes = 64 * 1024 * 1024;
    /// A body that finds no room within maxHeldBytes is kept on disk while it arrives,
    /// in an unnamed file made in this folder (empty: the system's temporary folder)
    /// that nothing else can open and that the system removes when the listener closes
    /// or the process ends, however it ends. At most maxSpooledBytes are kept there,
    /// in places of maxRequestSize bytes, one for each such body (below one place:
    /// none; such bodies wait for room in memory). Back in memory only on its way to
    /// a worker, so slow bodies, however many, do not keep others waiting for room.
    QString spoolFolder;
    qint64 maxSpooledBytes = 1024LL * 1024 * 1024;
    /// Bytes a second a request body or a reply must average beyond its first
    /// readTimeout; under memory pressure a connection slower than this for a second
    /// is the first to be cut off.
    int minTransferRate = 4096;
    /// Connections kept open at once at most; fewer when the process's descriptor
    /// limit leaves less room once the rest of the program has its share (see
    /// HttpListener). Past it, a new connection takes the place of one that has
    /// waited longest for its request, or is answered 503.
    int maxConnections = 10000;
};

} // namespace qtwebapp

#endif // HTTPSERVERCONFIG_H
