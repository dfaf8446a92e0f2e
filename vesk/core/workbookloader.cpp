#include "workbookloader.h"

#include "besidewindow.h"

#include <QThread>

#include <malloc.h>

std::unique_ptr<QXlsx::Document> loadWorkbook(const QString& path, const QXlsx::Document::LoadOptions& options)
{
    QThread* home = QThread::currentThread();
    // What earlier loads freed goes back to the system first (the reading
    // thread's heap is not this one's): the program holds what lives, plus
    // what this load may take.
    malloc_trim(0);
    std::unique_ptr<QXlsx::Document> document;
    runBesideWindow([&document, &path, &options, home]() {
        document = std::make_unique<QXlsx::Document>(path, options);
        document->moveToThread(home);
    });
    return document;
}
