#ifndef LEVELSTATEMENTS_H
#define LEVELSTATEMENTS_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/busysarchivecolumndata.h"
#include "datamodel/busysarchiveorderdata.h"
#include "datamodel/veskarchiveleveldata.h"

// The SQL texts of the record store of one level: pure functions of the level's
// configuration, the writer's login name and their arguments, that touch no
// database. Identifiers come from the configuration and are quoted; values are
// quoted, or left to placeholders (":0" the record id, ":1", ":2", ... further
// values) when a statement is made for preparing. A builder that cannot make its
// statement gives "" (and sets *error where it has one).
class LevelStatements
{
public:
    LevelStatements(const BuVeskArchiveCategoryLevelData* level, const QString& writer);

    // Writes the debug line of an unknown column id and gives the error "存在未知列".
    static QString unknownColumn(const QString& columnId);
    // The physical column ("C7") of a column id of the level.
    QString physicalColumn(const QString& columnId, bool* found) const;
    // The physical columns of the column ids; false (with an unknown-column line) at the first unknown one.
    bool physicalColumns(const QStringList& columnIds, QStringList& names) const;
    // The physical columns of every column of the level, in column order.
    QStringList allPhysicalColumns() const;

    // Loads.
    QString filter(const QList<VeskArchiveLevelFilterData>& filters) const;
    QString orderBy(const QList<BuSysArchiveOrderData>& orders) const;
    // The rows of the query, in its order, from the page's offset (start, or
    // start - 1000000000 in the collection zone); pageSize 0 gives every row.
    // With knownTotal, the number of rows the query matches (-1 unknown), a page
    // in the second half is selected in the reversed order; *backwards then tells
    // the caller to turn the rows round.
    QString select(const QStringList& physicalColumns, const QList<VeskArchiveLevelFilterData>& filters,
                   const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                   const QList<BuSysArchiveOrderData>& orders, int start, int pageSize, QString* countSql,
                   int knownTotal = -1, bool* backwards = nullptr) const;
    // The number of rows the same query matches.
    QString count(const QList<VeskArchiveLevelFilterData>& filters,
                  const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                  const QList<BuSysArchiveOrderData>& orders, int start) const;
    QString selectOne(const QString& selectPart, const QStringList& physicalColumns, const QString& recordSysId) const;
    // Groups of equal current records of a zone ("" for a level without columns).
    QString equalRecords(int zoneMarker) const;

    // Writes; recordId and order are SQL texts (a quoted value or a placeholder).
    QString insert(const QStringList& names, int zoneMarker, bool bound, const QString& newSysId,
                   const QStringList& values) const;
    QString update(const QStringList& names, bool toArrangedEnd, bool bound, const QString& recordSysId,
                   const QStringList& values) const;
    QString remove(const QString& recordId) const;
    // Moves the order numbers between from and to (to < 0: from on) by one; from != to.
    QString shiftOrders(int from, int to, int zoneMarker) const;
    // The id and order number of the zone's records (deleted ones too) whose order
    // number lies in low..high, in order-number order.
    QString zoneOrders(int low, int high, int zoneMarker) const;
    // The id and order number of the current records among the quoted ids.
    QString ordersOf(const QStringList& quotedIds) const;
    QString updateOrder(const QString& recordId, const QString& order) const;
    QString clearColumn(const QString& realColumnName) const;

    // Numbering; "" with *error empty when the column has no such rule.
    QString inc(const QString& columnId, const QString& recordId, QString* error) const;
    QString fillZero(const QString& columnId, const QString& recordId, const QString& length, QString* error) const;
    QString combine(const QString& columnId, const QString& recordId, QString* error) const;
    // A value computed by the caller, bound to ":1", for the record bound to ":0".
    QString numbering(const QString& columnId) const;
    // The same for the record whose row (sys_order) is bound to ":0".
    QString numberingAt(const QString& columnId) const;
    // The rows (sys_order) of the records of the quoted ids.
    QString rowsOfIds(const QStringList& quotedIds) const;
    // Reads for the renumbering batches, each row giving sys_id, sys_order,
    // sys_userorder, whether the record is current, whether one of the values is
    // NULL, then the values: the records of the given rows, and the current
    // arranged records of one condition group up to an order number, in order.
    QString numberingRows(const QStringList& rows, const QStringList& physicalColumns) const;
    QString numberingGroup(const QStringList& conditionColumns, const QStringList& conditionValues,
                           const QString& physicalColumn, int lastOrder) const;

    // The record's counters of attachment files and its full-text flag.
    QString fileCount(const QString& recordSysId, int count) const;
    QString fullSearchIndexFlag(const QString& recordSysId, bool indexed) const;
    // Marks every record of the table as not indexed.
    QString clearFullSearchIndexFlags() const;

    // The indexes that keep the level's pages fast.
    QStringList indexes() const;

    QString tableName;
    QString arrangedZoneCondition;
    QList<BuSysArchiveColumnData> columns;
    QMap<QString, int> columnIndex;

private:
    // The update of a computed value bound to ":1" for the record named by recordCondition.
    QString numberingUpdate(const QString& columnId, const QString& recordCondition) const;
    QString zoneCondition(int start) const;
    // " order by ..." of the keys, every term turned round when reversed.
    QString orderBy(const QList<BuSysArchiveOrderData>& orders, bool reversed) const;
    // " from ... where ..." of a page query.
    QString fromWhere(const QList<VeskArchiveLevelFilterData>& filters,
                      const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                      const QList<BuSysArchiveOrderData>& orders, int start) const;

    const BuVeskArchiveCategoryLevelData* level;
    QString writer;
};

#endif // LEVELSTATEMENTS_H
