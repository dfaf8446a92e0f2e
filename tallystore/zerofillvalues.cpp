/*
 * Caches one column's values for the current records of a batch, keyed by upper-cased id, so
 * padded, row and set work without more queries. load must run first; records missing from the
 * cache are left to the store.
 */
#include "zerofillvalues.h"

#include "dbarchivescategorylevel.h"
#include "zerofill.h"

void ZeroFillValues::load(DbArchivesCategoryLevel& store, const QString& column, const QStringList& recordIds)
{
    // Only the first call reads. A failed read still counts as loaded and leaves the cache empty.
    if (loaded)
        return;
    loaded = true;
    QList<NumberingRow> rows;
    if (!store.loadNumberingRows(recordIds, {column}, rows).isEmpty())
        return; // nothing read: the store pads every record
    for (const NumberingRow& record : qAsConst(rows)) {
        // Records that are not current, or that hold a NULL, stay out of the cache, so padded
        // answers false for them.
        if (record.current && !record.hasNull)
            byId.insert(record.sysId.toUpper(), Entry{record.row, record.values.value(0)});
    }
}

bool ZeroFillValues::padded(const QString& recordId, int length, QString* current, QString* value) const
{
    // Ids are upper-cased here as in load, so lookups ignore the case of the id.
    const auto it = byId.constFind(recordId.toUpper());
    if (it == byId.constEnd())
        return false;
    *current = it->value;
    *value = ZeroFill::pad(it->value, length);
    return true;
}

qint64 ZeroFillValues::row(const QString& recordId) const
{
    const auto it = byId.constFind(recordId.toUpper());
    // A record not in the cache gives row 0.
    return it == byId.constEnd() ? 0 : it->row;
}

void ZeroFillValues::set(const QString& recordId, const QString& value)
{
    const auto it = byId.find(recordId.toUpper());
    if (it != byId.end())
        it->value = value;
}
