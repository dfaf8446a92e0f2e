#ifndef DBARCHIVESCATEGORYLEVEL_H
#define DBARCHIVESCATEGORYLEVEL_H

#include <functional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/busysarchivecolumndata.h"
#include "datamodel/busysarchiveorderdata.h"
#include "datamodel/veskarchiveleveldata.h"
#include "dbarchivesfiles.h"
#include "levelstatements.h"
#include "numberingrow.h"

class DbUser;
class DBResultSet;

// The record store of one level of one archive category: every read and
// write of the level's record table T_L and of the category's attachment-file
// table T_files.
class DbArchivesCategoryLevel : public QObject
{
    Q_OBJECT
public:
    DbArchivesCategoryLevel(DbUser* user, BuVeskArchiveCategoryLevelData* level);
    ~DbArchivesCategoryLevel() override;

    // Loads.
    // A page of the zone of start (appended to records), and with total the number
    // of records the filters match, counted first. Without a count, knownTotal is
    // that number as the caller last counted it (-1 unknown): a page in the
    // second half is then read from the end, which is faster deep in a large
    // level. The number is used only while the database is as it was counted
    // (else the level is counted again), so the page is always the one a read
    // from the start gives.
    QString load(QList<VeskArchiveLevelRecordData>& records, QList<VeskArchiveLevelFilterData> filters,
                 QList<VeskArchiveLevelFilterData> secondDirFilters, QList<BuSysArchiveOrderData> orders, int start,
                 int pageSize, int* total, int knownTotal = -1);
    QString load(QList<VeskArchiveLevelRecordData>& records, QStringList& columnIds,
                 QList<VeskArchiveLevelFilterData> filters, QList<VeskArchiveLevelFilterData> secondDirFilters,
                 QList<BuSysArchiveOrderData> orders, int start, int pageSize, int* total, int knownTotal = -1);
    QString load(QString recordSysId, VeskArchiveLevelRecordData& record);
    QString load(QString recordSysId, QStringList columnIds, VeskArchiveLevelRecordData& record);
    // The current records of the given ids, every column, a few hundred ids
    // to a query, appended in no particular order; unknown ids are left out.
    QString load(const QStringList& recordSysIds, QList<VeskArchiveLevelRecordData>& records);
    // The rows of the given records (both zones, removed ones too) with the values
    // of the given columns, in no particular order; unknown ids are left out.
    QString loadNumberingRows(const QStringList& recordSysIds, const QStringList& columnIds, QList<NumberingRow>& rows);
    // The current arranged records whose condition columns hold the given values
    // (compared as the table compares them) up to the order number lastOrder, in
    // order-number order, with the value of columnId.
    QString loadNumberingGroup(const QStringList& conditionIds, const QStringList& conditionValues,
                               const QString& columnId, int lastOrder, QList<NumberingRow>& rows);
    // Calls each with the values of the given columns of every current record
    // of the level (both zones), one record at a time, in table order; "" or
    // the error.
    QString eachCurrentValues(const QStringList& columnIds, const std::function<void(const QStringList&)>& each);
    bool checkSameRecord(int zoneMarker);
    QString ConvertFilterToString(QList<VeskArchiveLevelFilterData> filters);
    QString loadAnsyc(QList<VeskArchiveLevelFilterData> filters, QList<VeskArchiveLevelFilterData> secondDirFilters,
                      QList<BuSysArchiveOrderData> orders, int start, int pageSize);

    // Writes. Each refuses, storing nothing, when the level's settings as this
    // object holds them are not those of the store now (checkSettings); inside a
    // transaction the store is asked once.
    QString insert(QString newSysId, QStringList columnIds, QStringList values, int zoneMarker);
    QString update(QString recordSysId, QStringList columnIds, QStringList values, bool toArrangedEnd);
    QString remove(QString recordSysId);
    QString adjustOrder(int from, int to, int zoneMarker);
    // Appends the id and order number of every record of the zone (deleted ones
    // too) whose order number lies in low..high, in order-number order.
    QString loadZoneOrders(int low, int high, int zoneMarker, QStringList& ids, QList<int>& orders);
    // The order numbers of the current records among ids, by id; ids of no
    // current record are left out.
    QString loadOrdersOf(const QStringList& ids, QHash<QString, int>& orders);
    QString updateOrder(QString recordSysId, int order);
    // "" when the category's settings version stored now is the one the level
    // was read with, else the refusal of a write: the settings changed, or the
    // category was removed.
    QString checkSettings();
    // checkSettings() once per transaction: "" when it held in this one. Every
    // write asks it first; an operation asks it as soon as its transaction is
    // open, so that one that ends up writing nothing is refused all the same.
    QString settingsHold();
    bool beginTrans();
    // Commits (true) or rolls back (false) the thread's transaction. False when
    // the commit failed; everything of the transaction is rolled back then.
    bool endTrans(bool commit);
    // Empties one physical column ("C7") in every record of the level, for a
    // column that takes over the storage of a removed one.
    QString clearPhysicalColumn(QString realColumnName);

    // Prepared-statement forms: the record id is bound to ":0", further values to ":1", ":2", ...
    void* prepareInsert(QStringList columnIds, int zoneMarker);
    QString insert(void* statement, QString newSysId, QStringList values);
    void* prepareUpdate(QStringList columnIds, bool toArrangedEnd);
    QString update(void* statement, QString recordSysId, QStringList values);
    void* prepareRemove();
    QString remove(void* statement, QString recordSysId);
    void* prepareUpdateOrder();
    QString updateOrder(void* statement, QString recordSysId, int order);
    void* prepareUpdateInc(QString columnId);
    QString updateInc(void* statement, QString recordSysId);
    void* prepareUpdateFillZero(QString columnId);
    QString updateFillZero(void* statement, QString recordSysId, int length);
    void* prepareUpdateCombine(QString columnId);
    QString updateCombine(void* statement, QString recordSysId);
    // Numbering values computed by the caller, one column of one record at a time;
    // like the numbering updates below, it leaves the writer stamp (sys_userid,
    // sys_time) as it was. Run inside the caller's transaction.
    void* prepareUpdateNumbering(QString columnId);
    QString updateNumbering(void* statement, QString recordSysId, QString value);
    // The same for the record in the given row (NumberingRow::row).
    void* prepareUpdateNumberingAt(QString columnId);
    QString updateNumberingAt(void* statement, qint64 row, QString value);
    void freePrepareObj(void* statement);

    // Numbering updates.
    QString updateInc(QString recordSysId, QString columnId);
    QString updateFillZero(QString recordSysId, QString columnId, int length);
    QString updateCombine(QString recordSysId, QString columnId);

    // Attachment-file rows.
    QString addFiles(QString recordSysId, QStringList fileNames);
    QString removeFiles(QString recordSysId);
    QString getFiles(QString recordSysId, QStringList& out);
    QString updateFileCount(QString recordSysId, int count);
    QString updateFullSearchIndexFlag(QString recordSysId, bool indexed);
    // Marks every record of the level as not indexed.
    QString clearFullSearchIndexFlags();
    // Tells visit the id of every current record of the table that has no
    // full-text document (its flag clear); "" or the reason.
    QString eachUnindexed(const std::function<void(const QString& id)>& visit);

    // Fills a record from a row: the six system columns, then valueCount values.
    static void readRecord(DBResultSet* rs, int valueCount, VeskArchiveLevelRecordData& record);

    // Creates the indexes that keep the level's pages fast (zone order, the
    // organisation column, the default sort keys); existing ones are kept.
    QString createIndexes();

    DbUser* user;
    BuVeskArchiveCategoryLevelData* level;
    QList<BuSysArchiveColumnData> columns;
    QMap<QString, int> columnIndex;
    QString tableName;
    QString arrangedZoneCondition;

signals:
    void readedOneArchive(void* archive);
    void readFinished();

public slots:
    void onReadedOneArchive(void* archive);
    void onReadedFinished();

private:
    QString runPagedLoad(QList<VeskArchiveLevelRecordData>& records, const QStringList& physicalColumns,
                         const QList<VeskArchiveLevelFilterData>& filters,
                         const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                         const QList<BuSysArchiveOrderData>& orders, int start, int pageSize, int* total,
                         int knownTotal);
    // Appends the rows of a paged select; "" or "内部错误:load2".
    QString readRows(const QString& sql, int valueCount, QList<VeskArchiveLevelRecordData>& records);
    QString loadOne(const QString& selectPart, const QStringList& physicalColumns, const QString& recordSysId,
                    VeskArchiveLevelRecordData& record);

    // The level's statements and the category's attachment-file rows.
    LevelStatements statements;
    DbArchivesFiles files;
    // Insert statements kept prepared for the life of the object, by column list and zone.
    QHash<QString, void*> insertStatements;
    // The statement of the last insert, for a run of inserts of the same columns.
    void* lastInsertStatement = nullptr;
    bool lastInsertCollection = false;
    QStringList lastInsertColumnIds;
    // The transaction (DBHelper::transactionSerial) in which the settings held.
    quint64 settingsHeldIn = 0;
};

#endif // DBARCHIVESCATEGORYLEVEL_H
