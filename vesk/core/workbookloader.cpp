#include "workbookloader.h"

#include <QCoreApplication>
#include <QThread>

std::unique_ptr<QXlsx::Document> loadWorkbook(const QString& path)
{
    const QCoreApplication* app = QCoreApplication::instance();
    QThread* home = QThread::currentThread();
    if (!app || home != app->thread())
        return std::make_unique<QXlsx::Document>(path);
    std::unique_ptr<QXlsx::Document> document;
    std::unique_ptr<QThread> thread(QThread::create([&document, &path, home]() {
        document = std::make_unique<QXlsx::Document>(path);
        document->moveToThread(home);
    }));
    thread->start();
    // Painting every few milliseconds; a small workbook is read before the first.
    while (!thread->wait(15))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return document;
}
