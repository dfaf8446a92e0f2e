#ifndef VESKHTTPREQUESTHANDLER_H
#define VESKHTTPREQUESTHANDLER_H

#include "webapp/httprequesthandler.h"

#include <QString>

class Portico;

// The one request handler of the listener: "/webservices" goes to the JSON
// envelope, "/getfile/<key>" serves a file the session registered with the
// getfile command, every other path is a static file of the web root.
class VeskHttpRequestHandler : public qtwebapp::HttpRequestHandler
{
    Q_OBJECT

public:
    explicit VeskHttpRequestHandler(Portico* server, QObject* parent = nullptr);

    void service(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response) override;
    void serviceOther(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response);
    // The commands of "/webservices" are kinds of their own: a login's reply is small
    // however large the pages of getarchives.
    QByteArray requestKind(const QByteArray& path, const QByteArray& body) const override;

    // MIME type of a file suffix (any case); "" when the suffix is not known.
    static QString getContentType(const QString& suffix);

public slots:
    // A worker thread ends: drops that thread's database connection.
    void handleThreadQuit(QString sqlConnectName) override;

private:
    void serviceFile(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response, const QString& path);

    Portico* m_server;
};

#endif // VESKHTTPREQUESTHANDLER_H
