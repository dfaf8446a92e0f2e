/*
 * Drives one run of the desktop program. It installs Qt's Chinese translation and fonts, then
 * shows a login dialog over a hidden main window. After a successful login and window init, it
 * starts the operation logger and the Portico web service and runs the event loop. Shutdown
 * proceeds in reverse and ends with a database backup. reachableUrl and machineAddresses rewrite a
 * service URL bound to a local host into one that another machine can use.
 */
#include "startup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTranslator>
#include <QUrl>

#include <memory>

#include "business/business.h"
#include "journal/filelogger.h"
#include "logindialog.h"
#include "mainwindow.h"

#include "portico/portico.h"

void Startup::applyChineseFont()
{
    const QStringList families = QFontDatabase().families();
    // The forms name the faces "宋体" and "仿宋" of Chinese Windows; where they are
    // missing, the simplified-Chinese faces stand in (never a Japanese fallback
    // whose metrics the forms were not laid out for).
    QStringList standIns;
    for (const char* family : {"Noto Serif CJK SC", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
        if (families.contains(QLatin1String(family)))
            standIns << QLatin1String(family);
    }
    for (const QString& face : {QStringLiteral("宋体"), QStringLiteral("仿宋")}) {
        if (!families.contains(face) && !standIns.isEmpty())
            QFont::insertSubstitutions(face, standIns);
    }
    // The first installed sans face becomes the application font; with neither installed, the font
    // stays unchanged.
    for (const char* family : {"Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
        if (families.contains(QLatin1String(family))) {
            QFont font = QApplication::font();
            font.setFamily(QLatin1String(family));
            QApplication::setFont(font);
            return;
        }
    }
}

namespace {
bool reachableFromOthers(const QHostAddress& address)
{
    if (address.isNull() || address.isLoopback() || address.isLinkLocal())
        return false;
    return address.protocol() == QAbstractSocket::IPv4Protocol || address.protocol() == QAbstractSocket::IPv6Protocol;
}
} // namespace

QString Startup::reachableUrl(const QString& url, const QStringList& candidates)
{
    QUrl parsed(url);
    const QString host = parsed.host();
    const QHostAddress hostAddress(host);
    const bool local = host == QLatin1String("localhost") || hostAddress.isLoopback()
                       || hostAddress == QHostAddress::AnyIPv4 || hostAddress == QHostAddress::AnyIPv6;
    if (!parsed.isValid() || !local)
        return url;
    QString chosen;
    for (const QAbstractSocket::NetworkLayerProtocol protocol :
         {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol}) {
        for (const QString& candidate : candidates) {
            const QHostAddress address(candidate);
            // The isEmpty test keeps the first match; later passes still loop but change nothing.
            if (chosen.isEmpty() && address.protocol() == protocol && reachableFromOthers(address))
                chosen = address.toString();
        }
    }
    if (chosen.isEmpty())
        return url;
    // Only the host is replaced, while scheme, port and path stay as parsed.
    parsed.setHost(chosen);
    return parsed.toString();
}

QStringList Startup::machineAddresses()
{
    QStringList addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& face : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = face.flags();
        // Interfaces that are down, not running or loopback are skipped; reachableUrl still
        // filters the link-local addresses of the rest.
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = face.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            addresses << entry.ip().toString();
    }
    return addresses;
}

int Startup::run()
{
    QTranslator translator;
    // On a failed load Qt's own texts stay untranslated. The stack translator outlives the event
    // loop and is removed before returning.
    if (translator.load(QStringLiteral(":qm/qtbase_zh_CN.qm"), QString(), QString(), QString()))
        QCoreApplication::installTranslator(&translator);
    applyChineseFont();

    const QString host = QStringLiteral("0.0.0.0");
    const quint16 port = 80;

    std::unique_ptr<MainWindow> window(new MainWindow(nullptr));
    window->setVisible(false);

    std::unique_ptr<LoginDialog> login(new LoginDialog(window.get(), nullptr));
    // Ending here, the lines of the refused logins go to the fallback log folder.
    if (login->exec() != QDialog::Accepted || !window->init()) {
        FileLogger::writePending();
        return 0;
    }
    login.reset();

    std::unique_ptr<FileLogger> logger(new FileLogger(MainWindow::m_sysDataPath + QStringLiteral("log/"), nullptr));
    logger->write(QStringLiteral("admin"), QStringLiteral("system"), QStringLiteral("startup"));

    std::unique_ptr<Portico> portico(
        new Portico(QCoreApplication::applicationDirPath(), window->appname(), window->unitname()));
    QString url;
    // Only when start returns an empty text is the URL it filled in rewritten and handed to the
    // window.
    if (portico->start(url, host, port).isEmpty()) {
        url = reachableUrl(url, machineAddresses());
        window->setUrl(url);
    }

    // Hidden since its construction, the window shows maximised again: a plain
    // show() would lose the state on some window systems.
    window->showMaximized();
    const int result = QApplication::exec();

    // The exit line is written before the logger goes. Teardown then stops the service, the logger
    // and the window, and only afterwards takes the backup, whose output text is ignored.
    logger->write(QStringLiteral("admin"), QStringLiteral("system"), QStringLiteral("exit"));
    portico.reset();
    logger.reset();
    window.reset();
    QString backup;
    Business::dbBackup(backup);
    QCoreApplication::removeTranslator(&translator);
    return result;
}
