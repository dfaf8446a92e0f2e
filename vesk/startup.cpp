#include "startup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTranslator>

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
    for (const char* family : {"Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
        if (families.contains(QLatin1String(family))) {
            QFont font = QApplication::font();
            font.setFamily(QLatin1String(family));
            QApplication::setFont(font);
            return;
        }
    }
}

int Startup::run()
{
    QTranslator translator;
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
    if (portico->start(url, host, port).isEmpty())
        window->setUrl(url);

    window->setVisible(true);
    window->show();
    const int result = QApplication::exec();

    logger->write(QStringLiteral("admin"), QStringLiteral("system"), QStringLiteral("exit"));
    portico.reset();
    logger.reset();
    window.reset();
    QString backup;
    Business::dbBackup(backup);
    QCoreApplication::removeTranslator(&translator);
    return result;
}
