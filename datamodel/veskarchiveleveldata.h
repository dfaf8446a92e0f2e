#ifndef VESKARCHIVELEVELDATA_H
#define VESKARCHIVELEVELDATA_H

#include <QList>
#include <QString>
#include <QStringList>

#include "buarchivedata.h"

// One record row of a level's record table.
class VeskArchiveLevelRecordData
{
public:
    VeskArchiveLevelRecordData();

    int userOrder = 0; // 1000000000 and above: collection zone
    bool isTransfer = false;
    bool isBorrow = false;
    bool fullSearchIndex = false; // the attachment files are in the full-text index
    QString sysId;
    int fileNumber = 0; // number of attachment files
    QStringList values; // one value per column, in the level's getColumns() order
};

// One condition of a record load.
class VeskArchiveLevelFilterData
{
public:
    VeskArchiveLevelFilterData(QString columnId, QString op, QString value);

    QString columnId;
    QString op; // "=", "like", ...
    QString value;
    QString logic = QStringLiteral("and"); // joiner before this condition: "and" or "or"
};

// The loaded records of one level. The level is not owned and must outlive this object.
class VeskArchiveLevelData
{
public:
    explicit VeskArchiveLevelData(BuVeskArchiveCategoryLevelData* categoryLevel);

    int getRecordsCount() const;
    bool getColumn(QString columnId, BuSysArchiveColumnData& column) const;
    // The value of a visible column of one loaded record; value is untouched on false.
    bool getValue(int row, QString columnId, QString& value) const;

    BuVeskArchiveCategoryLevelData* categoryLevel = nullptr;
    QList<VeskArchiveLevelRecordData> records;
};

#endif // VESKARCHIVELEVELDATA_H
