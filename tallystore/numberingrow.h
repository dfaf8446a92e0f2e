#ifndef NUMBERINGROW_H
#define NUMBERINGROW_H

#include <QString>
#include <QStringList>

// One record as the renumbering batches read it: where it lies in the table and
// the values of the columns asked for.
struct NumberingRow
{
    QString sysId;
    qint64 row = 0; // the record's row in its table (sys_order)
    int userOrder = 0;
    bool current = false; // not removed
    bool hasNull = false; // one of the values asked for is NULL (read as "")
    QStringList values;
};

#endif // NUMBERINGROW_H
