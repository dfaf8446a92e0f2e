#ifndef STARTUP_H
#define STARTUP_H

#include <QString>
#include <QStringList>

// The course of one run of the desktop program on an existing QApplication: the
// Chinese base translation and font, the hidden main window, the login dialog,
// the post-login initialisation, the operation log, the web service, the event
// loop, and the shutdown with its final database backup. Returns the exit code.
class Startup
{
public:
    static int run();
    // Sets a simplified-Chinese application font, and simplified-Chinese faces in
    // place of the forms' "宋体" and "仿宋" where those are not installed.
    static void applyChineseFont();
    // The service address as colleagues can use it: a local host name ("localhost",
    // a loopback or the any-address) is replaced by the first of the candidate
    // addresses that another machine can reach (IPv4 before IPv6, no loopback or
    // link-local address); with none, the address stays as it is.
    static QString reachableUrl(const QString& url, const QStringList& candidates);
    // The addresses of this machine's running network interfaces, in the
    // system's order.
    static QStringList machineAddresses();
};

#endif // STARTUP_H
