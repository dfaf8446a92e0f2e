#ifndef XLSXFIXTURE_H
#define XLSXFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Test fixtures made with openpyxl through the system Python.
namespace XlsxFixture {

// Runs a Python script with the arguments; its standard output goes to output.
bool runPython(const QString& script, const QStringList& arguments, QString* output = nullptr);

// Writes the standard fixture workbook to path: a formatted first sheet "报表"
// (merges, heights, widths, hidden row and column, margins, paper size 8
// landscape, borders, fill, wrap, a formula, a shared formula, a date) and a
// second sheet "Other", plus a part no spreadsheet program knows.
bool makeStandardWorkbook(const QString& path);

// A zip package of the parts given, by name, in that order (Qt's own writer).
QByteArray zipOf(const QList<QPair<QString, QByteArray>>& parts);

} // namespace XlsxFixture

#endif
