/*
 * Holds one level's loaded records and resolves columns and cell values through the level it was
 * built with. getValue() checks the row range, that the level lists the column id, and that the
 * record has a value at that column's position. When any check fails it returns false and leaves
 * the output untouched.
 */
#include "veskarchiveleveldata.h"

#include <utility>

VeskArchiveLevelRecordData::VeskArchiveLevelRecordData() = default;

VeskArchiveLevelFilterData::VeskArchiveLevelFilterData(QString columnId, QString op, QString value)
    : columnId(std::move(columnId))
    , op(std::move(op))
    , value(std::move(value))
{ }

VeskArchiveLevelData::VeskArchiveLevelData(BuVeskArchiveCategoryLevelData* categoryLevel)
    : categoryLevel(categoryLevel)
{ }

int VeskArchiveLevelData::getRecordsCount() const
{
    return records.size();
}

bool VeskArchiveLevelData::getColumn(QString columnId, BuSysArchiveColumnData& column) const
{
    return categoryLevel && categoryLevel->getColumn(columnId, column);
}

bool VeskArchiveLevelData::getValue(int row, QString columnId, QString& value) const
{
    if (row < 0 || row >= records.size() || !categoryLevel)
        return false;
    if (!categoryLevel->getColumnIds().contains(columnId))
        return false;
    // The position indexes the record's values list, so a record with fewer values fails the range
    // check below instead of reading past its end.
    const int position = categoryLevel->columnPosition(columnId);
    const QStringList& values = records.at(row).values;
    if (position < 0 || position >= values.size())
        return false;
    value = values.at(position);
    return true;
}
