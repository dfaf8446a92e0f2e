#include "httplistener.h"

#include "httpconnectionstream.h"
#include "httprequest.h"
#include "httprequesthandler.h"
#include "httpresponse.h"
#include "httpserver.h"
#include "httpworkerpool.h"

#include <httplib.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

#include <malloc.h>
#include <sys/socket.h>

#include <chrono>
#include <exception>
#include <mutex>

namespace qtwebapp {

namespace {

// Descriptors left to the rest of the program: a base for the program itself (its
// database, logs, text workers, the display) and a few for each worker thread (its
// database connection and the file it opens to send).
const int kReservedDescriptors = 64;
const int kDescriptorsPerWorker = 4;

// The large blocks of replies and bodies come straight from the system and go back
// to it when freed, rather than staying in the allocator's heaps (whose threshold
// for that would otherwise rise to the largest block freed). The heaps themselves
// are not shrunk after every request that frees much (the workers give back what is
// free once they are idle): as the allocator would after large blocks. Once a
// process, for the whole process.
void useCompactHeap()
{
    static std::once_flag once;
    std::call_once(once, []() {
        ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
}

// The library hands over its own request, a variable of its connection loop, as
// const. The ranges it parsed from it tell it how to cut the reply; the reply
// decides them (HttpResponse::commit), so they are taken back here.
httplib::Request& rangesOwner(const httplib::Request& req)
{
    return const_cast<httplib::Request&>(req);
}

// A 400 or 413 that ends the connection: what the client sends next (the rest of a
// body, a request after a bad one) cannot be trusted to start a request.
void refuse(const httplib::Request& req, httplib::Response& res, bool tooLarge)
{
    rangesOwner(req).ranges.clear();
    res.headers.clear();
    res.status = tooLarge ? 413 : 400;
    res.set_content(tooLarge ? "413 request entity too large" : "400 bad request", "text/plain");
    res.set_header("Connection", "close");
}

// True when the target, as the library decoded it (%00, %u0000), holds a NUL: no
// name of a file, key or parameter may end early at it.
bool decodedNul(const httplib::Request& req)
{
    if (req.path.find('\0') != std::string::npos)
        return true;
    for (const auto& param : req.params) {
        if (param.first.find('\0') != std::string::npos || param.second.find('\0') != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

void HttpListener::serveRequest(HttpRequestHandler* handler, HttpRequest& request, const httplib::Request& req,
                                httplib::Response& res)
{
    if (decodedNul(req)) {
        refuse(req, res, false);
        return;
    }
    QString failure;
    {
        HttpResponse response;
        try {
            handler->service(request, response);
            response.commit(rangesOwner(req), res);
            return;
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown exception");
        }
        // The uncommitted reply frees its file and sessions here.
    }
    qWarning() << "HttpListener: request handler failed:" << failure;
    rangesOwner(req).ranges.clear();
    res.headers.clear();
    res.status = 500;
    res.set_content("500 internal server error", "text/plain");
}

HttpListener::HttpListener(const HttpServerConfig& config, HttpRequestHandler* requestHandler, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_handler(requestHandler)
{ }

HttpListener::~HttpListener()
{
    close();
}

bool HttpListener::isListening() const
{
    return m_server && !m_acceptDone.load();
}

int HttpListener::workerCount() const
{
    return m_workerCount.load();
}

qint64 HttpListener::heldBytes() const
{
    return m_server ? m_server->heldBytes() : 0;
}

qint64 HttpListener::spooledBytes() const
{
    return m_server ? m_server->spooledBytes() : 0;
}

int HttpListener::connectionCount() const
{
    return m_server ? m_server->connectionCount() : 0;
}

int HttpListener::connectionCeiling() const
{
    return m_server ? m_server->connectionCeiling() : 0;
}

bool HttpListener::listen()
{
    if (isListening())
        return true;
    useCompactHeap();
    close();
    m_error.clear();
    if (!m_handler) {
        m_error = QStringLiteral("未设置请求处理器");
        return false;
    }

    auto server
        = std::make_unique<HttpServer>(m_config.readTimeout, m_config.keepAliveTimeout, m_config.keepAliveMaxCount,
                                       m_config.maxRequestSize, m_config.maxHeldBytes, m_config.minTransferRate);
    // SO_REUSEADDR only: a listener restarted at once may rebind, but nobody may share the port.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server->set_tcp_nodelay(true);
    server->setConnectionLimits(m_config.maxConnections,
                                kReservedDescriptors + kDescriptorsPerWorker * qMax(1, m_config.maxThreads));
    const qint64 maxBody = qMax<qint64>(0, m_config.maxRequestSize);
    server->set_payload_max_length(size_t(maxBody));
    const QString spoolFolder = m_config.spoolFolder.isEmpty() ? QDir::tempPath() : m_config.spoolFolder;
    server->setSpool(QFile::encodeName(spoolFolder).toStdString(), m_config.maxSpooledBytes);

    HttpRequestHandler* handler = m_handler;
    server->setKindOf([handler](const std::string& path, const QByteArray& body) {
        return handler->requestKind(QByteArray::fromStdString(path), body).toStdString();
    });
    const auto plain = [handler](const httplib::Request& req, httplib::Response& res) {
        HttpRequest request(req, QByteArray());
        serveRequest(handler, request, req, res);
    };
    // The connection loop has received the whole body already (413 when it is too
    // large as sent). A plain body is taken as the loop framed it, without a copy;
    // a compressed or multipart one is read here, not by the library, so that a
    // compressed body also stops at the size limit once decompressed.
    const auto withBody = [handler, maxBody](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
        const HttpConnectionStream* stream = HttpConnectionStream::current();
        if (stream && !req.is_multipart_form_data() && req.get_header_value("Content-Encoding").empty()) {
            HttpRequest request(req, stream->body());
            serveRequest(handler, request, req, res);
            return;
        }
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> parts;
        qint64 received = 0;
        bool tooLarge = false;
        // Past the limit the rest is read and dropped, so that the client is still
        // listening when the 413 goes out; a body far past it ends the connection.
        const qint64 dropLimit = qMax<qint64>(maxBody, 1024 * 1024) * 16;
        const auto fits = [&](size_t length) {
            received += qint64(length);
            tooLarge = received > maxBody;
            return !tooLarge;
        };
        bool ok;
        if (req.is_multipart_form_data()) {
            ok = reader(
                [&](const httplib::MultipartFormData& part) {
                    parts.append(qMakePair(QByteArray::fromStdString(part.name), QByteArray()));
                    return true;
                },
                [&](const char* data, size_t length) {
                    if (!fits(length) || parts.isEmpty())
                        return received <= dropLimit;
                    parts.last().second.append(data, int(length));
                    return true;
                });
        } else {
            ok = reader([&](const char* data, size_t length) {
                if (!fits(length))
                    return received <= dropLimit;
                body.append(data, int(length));
                return true;
            });
        }
        if (!ok || tooLarge) {
            refuse(req, res, tooLarge || res.status == 413);
            return;
        }
        HttpRequest request(req, body);
        for (const auto& part : qAsConst(parts))
            request.addParameter(part.first, part.second);
        serveRequest(handler, request, req, res);
    };
    const std::string everyPath = ".*";
    server->Get(everyPath, plain);
    server->Options(everyPath, plain);
    server->Post(everyPath, withBody);
    server->Put(everyPath, withBody);
    server->Patch(everyPath, withBody);
    server->Delete(everyPath, withBody);

    server->setWorkers(new HttpWorkerPool(
        m_config.minThreads, m_config.maxThreads, m_config.cleanupInterval,
        [handler]() {
            const QString name = QString::number(quintptr(QThread::currentThreadId()));
            try {
                handler->handleThreadQuit(name);
            } catch (...) {
                qWarning() << "HttpListener: handleThreadQuit failed for" << name;
            }
        },
        &m_workerCount, QThread::idealThreadCount()));

    const QString host = m_config.host.isEmpty() ? QStringLiteral("0.0.0.0") : m_config.host;
    const std::string hostText = host.toStdString();
    int port = m_config.port;
    bool bound;
    if (port == 0) {
        port = server->bind_to_any_port(hostText);
        bound = port > 0;
    } else {
        bound = server->bind_to_port(hostText, port);
    }
    if (!bound) {
        // One multi-argument arg: a "%1" in the host text must stay as it is.
        m_error = QStringLiteral("无法在地址 %1 的端口 %2 上监听：端口已被占用或地址不可用")
                      .arg(host, QString::number(m_config.port));
        return false;
    }

    server->widenBacklog();
    m_server = std::move(server);
    m_port = quint16(port);
    m_acceptDone = false;
    HttpServer* raw = m_server.get();
    std::atomic<bool>* done = &m_acceptDone;
    m_acceptThread = std::thread([raw, done]() {
        raw->serve();
        done->store(true);
    });
    for (int i = 0; i < 5000 && !raw->isServing() && !m_acceptDone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!raw->isServing()) {
        m_error = QStringLiteral("无法在地址 %1 的端口 %2 上启动服务").arg(host, QString::number(m_port));
        close();
        return false;
    }
    return true;
}

void HttpListener::close()
{
    if (!m_server)
        return;
    m_server->stopServing();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    m_acceptDone = true;
    m_server.reset();
}

} // namespace qtwebapp
