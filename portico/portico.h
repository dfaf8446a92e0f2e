#ifndef PORTICO_H
#define PORTICO_H

#include <QObject>
#include <QString>

namespace qtwebapp {
class HttpListener;
class HttpSessionStore;
class StaticFileController;
} // namespace qtwebapp

class VeskHttpRequestHandler;

// Names and objects every part of the web service reads. A process runs one
// web service: these are set by the one Portico object.
extern QString g_appname;  // application name shown by the login command
extern QString g_unitname; // unit name shown by the login command
extern QString g_apppath;  // program directory without a trailing "/"
extern qtwebapp::HttpSessionStore* g_sessionStore;
extern qtwebapp::StaticFileController* g_staticFileController;

// The web service as the desktop program sees it: made with the program
// directory, the application name and the unit name, started once with a host
// and a port, destroyed at exit (after the event loop, before the main window).
class Portico : public QObject
{
    Q_OBJECT

public:
    Portico(QString appDirPath, QString appname, QString unitname);
    ~Portico() override;

    // Starts the service; "" on success with url set to the service address.
    // "webPath not found!" without the "web" folder; the listener's error text when
    // the address cannot be bound (url untouched and nothing left running in both
    // cases). Host "0.0.0.0" listens on every IPv4 address at port 8080; port 0
    // takes any free port (port() then answers the one chosen).
    QString start(QString& url, const QString& host, quint16 port);
    // Stops the listener and frees it and the request handler.
    void close();

    QString webPath() const { return m_webPath; }
    QString ip() const { return m_ip; }
    quint16 port() const { return m_port; }

public slots:
    // Frees what an ending web session owned (its Business and cached level object).
    void onsessionDeleted(void* session);

private:
    QString m_ip;
    quint16 m_port = 0;
    QString m_webPath;
    qtwebapp::HttpListener* m_listener = nullptr;
    VeskHttpRequestHandler* m_handler = nullptr;
};

#endif // PORTICO_H
