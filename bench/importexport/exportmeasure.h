#ifndef EXPORTMEASURE_H
#define EXPORTMEASURE_H

#include <QStringList>

// Export of 100,000 loaded records x 20 columns through the record pages'
// writing (goal: under 6 s), against the bare workbook writing of the same
// values. Prints its figures; 0 on success.
int runExportMeasure(const QStringList& args);

#endif // EXPORTMEASURE_H
