#ifndef HTTPLISTENER_H
#define HTTPLISTENER_H

#include "httpserverconfig.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace qtwebapp {

class HttpRequest;
class HttpRequestHandler;
class HttpServer;

/// Accepts connections on one address and port and serves every request with the
/// request handler on a pool of worker threads (HttpServerConfig gives the pool's
/// size). Each worker, when it ends, calls the handler's handleThreadQuit with its
/// thread id in decimal.
///
/// The socket is bound with SO_REUSEADDR only, so a second listener (in this or
/// another process) cannot share the port. Bodies over maxRequestSize get 413,
/// multipart bodies are split into parameters, other bodies are handed over whole.
/// Requests, heads and bodies, are read and replies written for all connections on
/// one thread; a worker only turns a complete request into its reply. So idle and
/// slow clients hold no worker; a client that does not send its request line and
/// headers within the read timeout of its connection, its body within the time
/// allowed for it, or does not take its reply in time, is cut off, and all bytes
/// held for connections stay within maxHeldBytes, those of bodies kept on disk past
/// it within maxSpooledBytes (see HttpServer).
///
/// File descriptors are bounded too: connections and the files sent on them stay
/// under a ceiling derived from the descriptor limit when listening starts, leaving
/// a share to the rest of the program (its database, text workers, the files each
/// worker opens); see HttpConnectionLoop. Worker threads need no descriptor, and one
/// the system cannot make is not waited for.
///
/// The handler must outlive the listener: delete the listener (or close it) first.
class HttpListener : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpListener)
public:
    HttpListener(const HttpServerConfig& config, HttpRequestHandler* requestHandler, QObject* parent = nullptr);
    ~HttpListener() override;

    /// Binds the address and starts serving. False with errorString() set when the
    /// address cannot be bound (port taken, no such address) or serving cannot start.
    bool listen();
    /// Stops accepting, lets running requests finish, ends every worker thread
    /// (each calling handleThreadQuit). Waits for all of that, so never call it
    /// from a request handler.
    void close();

    bool isListening() const;
    /// The bound port (the one the system chose when the configured port is 0).
    quint16 serverPort() const { return m_port; }
    QString errorString() const { return m_error; }
    const HttpServerConfig& config() const { return m_config; }
    /// Number of worker threads alive now (0 when not listening).
    int workerCount() const;
    /// Bytes held for connections now, and of bodies kept on disk (0 when not listening).
    qint64 heldBytes() const;
    qint64 spooledBytes() const;
    /// Connections open now, and the most kept open at once (0 when not listening).
    int connectionCount() const;
    int connectionCeiling() const;

private:
    /// Runs the handler for one request whose body has been read and hands its reply
    /// to the library, which writes it into the worker's stream; an escaping
    /// exception becomes a 500 reply.
    static void serveRequest(HttpRequestHandler* handler, HttpRequest& request, const httplib::Request& req,
                             httplib::Response& res);

    HttpServerConfig m_config;
    HttpRequestHandler* m_handler;
    std::unique_ptr<HttpServer> m_server;
    std::thread m_acceptThread;
    std::atomic<bool> m_acceptDone{true};
    std::atomic<int> m_workerCount{0};
    quint16 m_port = 0;
    QString m_error;
};

} // namespace qtwebapp

#endif // HTTPLISTENER_H
