/*
 * Delegates to the store's ZeroFill, so the pages and the store pad values the same way.
 */
#include "buzerofill.h"

#include "tallystore/zerofill.h"

QString BuZeroFill::pad(const QString& value, int length)
{
    return ZeroFill::pad(value, length);
}
