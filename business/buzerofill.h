#ifndef BUZEROFILL_H
#define BUZEROFILL_H

#include <QString>

// The system's zero-filling rule for the pages (the entry form fills as the store
// fills): leading zeros up to the length, a longer value never cut.
class BuZeroFill
{
public:
    static QString pad(const QString& value, int length);
};

#endif // BUZEROFILL_H
