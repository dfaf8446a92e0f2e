#include "zerofillvalues.h"

#include "datamodel/veskarchiveleveldata.h"
#include "dbarchivescategorylevel.h"
#include "zerofill.h"

void ZeroFillValues::load(DbArchivesCategoryLevel& store, const QString& column)
{
    if (loaded)
        return;
    for (const int start : {0, 1000000000}) {
        QList<VeskArchiveLevelRecordData> records;
        QStringList columnIds{column};
        store.load(records, columnIds, {}, {}, {}, start, 0, nullptr);
        for (const VeskArchiveLevelRecordData& record : qAsConst(records))
            byId.insert(record.sysId.toUpper(), record.values.value(0));
    }
    loaded = true;
}

bool ZeroFillValues::padded(const QString& recordId, int length, QString* current, QString* value) const
{
    const auto it = byId.constFind(recordId.toUpper());
    if (it == byId.constEnd())
        return false;
    *current = it.value();
    *value = ZeroFill::pad(it.value(), length);
    return true;
}

void ZeroFillValues::set(const QString& recordId, const QString& value)
{
    const auto it = byId.find(recordId.toUpper());
    if (it != byId.end())
        it.value() = value;
}
