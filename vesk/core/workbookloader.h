#ifndef WORKBOOKLOADER_H
#define WORKBOOKLOADER_H

#include "xlsx/xlsxdocument.h"

#include <QString>

#include <memory>

// Loads the workbook at path (a QXlsx::Document made on it: ask load() whether
// it was read) on a thread of its own. Called on the GUI thread, it lets the
// window paint meanwhile, user input waiting, so that a large workbook, or
// one made to be hard to read, never freezes the window. The workbook then
// belongs to the calling thread. options say what is read (every sheet by default).
std::unique_ptr<QXlsx::Document> loadWorkbook(const QString& path, const QXlsx::Document::LoadOptions& options
                                                                   = QXlsx::Document::LoadOptions());

#endif // WORKBOOKLOADER_H
