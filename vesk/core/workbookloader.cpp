#include "workbookloader.h"

#include "besidewindow.h"

#include <QThread>

std::unique_ptr<QXlsx::Document> loadWorkbook(const QString& path)
{
    QThread* home = QThread::currentThread();
    std::unique_ptr<QXlsx::Document> document;
    runBesideWindow([&document, &path, home]() {
        document = std::make_unique<QXlsx::Document>(path);
        document->moveToThread(home);
    });
    return document;
}
