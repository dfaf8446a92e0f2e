#include "workbookloader.h"

#include "besidewindow.h"

#include <QThread>

std::unique_ptr<QXlsx::Document> loadWorkbook(const QString& path, const QXlsx::Document::LoadOptions& options)
{
    QThread* home = QThread::currentThread();
    std::unique_ptr<QXlsx::Document> document;
    runBesideWindow([&document, &path, &options, home]() {
        document = std::make_unique<QXlsx::Document>(path, options);
        document->moveToThread(home);
    });
    return document;
}
