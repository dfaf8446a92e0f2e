#ifndef IMPORTMEASURE_H
#define IMPORTMEASURE_H

#include <QStringList>

// The spreadsheet import figure of bench_importexport: a 100,000-row sheet of
// 20 columns through the page's reading and the business import, beside the
// business import of the same rows alone. Returns 0 when it could run.
int runImportMeasure(const QStringList& args);

#endif // IMPORTMEASURE_H
