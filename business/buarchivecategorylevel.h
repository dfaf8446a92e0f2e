#ifndef BUARCHIVECATEGORYLEVEL_H
#define BUARCHIVECATEGORYLEVEL_H

#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"
#include "progresscallback.h"

class BuRedoStep;
class DbArchivesCategoryLevel;
class PreparedStatements;

// The record operations of one level of one archive category for one session:
// loads, single-record writes, batch removal, attachment rows, renumbering,
// moving and spreadsheet import. Every operation makes its own store object on
// the calling thread; every operation of several statements is one transaction
// with its log line. Option-list columns store the option's code (its name when
// the code is empty) and show its name: values are converted on the way in and out.
class BuArchiveCategoryLevel : public QObject
{
    Q_OBJECT

public:
    BuArchiveCategoryLevel(void* session, BuVeskArchiveCategoryLevelData* level);
    ~BuArchiveCategoryLevel() override;

    // Normalisation of incoming values and the two dependency tests.
    void preProcess(QStringList& columnIds, QStringList& values);
    bool isUpdateInc(QString columnId, QStringList changedColumnIds);
    bool isUpdateCombine(QString columnId, QStringList changedColumnIds);

    // Loads.
    QString loadArchive(QString recordId, VeskArchiveLevelRecordData& record);
    QString loadArchive(QString recordId, QStringList columnIds, VeskArchiveLevelRecordData& record);
    // The current records of the given ids, as loadArchive gives each, a few
    // hundred to a query; appended in no particular order, unknown ids left out.
    QString loadArchivesByIds(const QStringList& recordIds, QList<VeskArchiveLevelRecordData>& records);
    // A page of records; without a count (total null), knownTotal is the number of
    // matching records last counted, -1 when unknown (see DbArchivesCategoryLevel::load).
    QString loadArchives(QList<VeskArchiveLevelRecordData>& records, QList<VeskArchiveLevelFilterData> filters,
                         QList<VeskArchiveLevelFilterData> secondDirFilters, int start, int pageSize, int* total,
                         int knownTotal = -1);
    QString loadArchives(QList<VeskArchiveLevelRecordData>& records, QStringList secondDirNames,
                         QStringList secondDirCodes, QList<VeskArchiveLevelFilterData> filters, int start, int pageSize,
                         int* total, int knownTotal = -1);
    QString loadArchivesAnsyc(QList<VeskArchiveLevelFilterData> filters,
                              QList<VeskArchiveLevelFilterData> secondDirFilters, int start, int pageSize);
    QString loadArchivesAnsyc(QStringList secondDirNames, QStringList secondDirCodes,
                              QList<VeskArchiveLevelFilterData> filters, int start, int pageSize);
    // The value a load shows for a stored value of the column at position in
    // the records' values: the option's name on an option-list column shown
    // in lists, else the value itself.
    QString shownValue(int position, const QString& stored) const;
    // The names a load shows for the stored values of the column at position,
    // by stored value; empty when it shows the stored values themselves.
    QHash<QString, QString> shownNames(int position) const;
    QString getArchives(QList<VeskArchiveLevelRecordData>& records, QStringList columnIds,
                        QList<VeskArchiveLevelFilterData> filters, QList<VeskArchiveLevelFilterData> secondDirFilters,
                        int start, int pageSize, int* total);

    // Attachment file names (relative to the category's attachment folder).
    void createAttachmentFileName(VeskArchiveLevelRecordData record, QStringList files, QStringList& names);
    // Files behind a link below baseDir (a folder on the way that is a link,
    // or the file itself a link) are no files of the folder: they go to
    // linked (when given) instead of files. A folder on the way that cannot
    // be opened or listed (for want of descriptors, memory or access) is no
    // empty folder: *error (when given) then names it with the cause, and
    // files is not whole.
    void getPathAttachmentFileNames(QString baseDir, VeskArchiveLevelRecordData record, QStringList& files,
                                    QStringList* linked = nullptr, QString* error = nullptr);
    // Whether a stored name (relative to the category's attachment folder)
    // carries the record's attachment name as it is now: it is one of the
    // names getPathAttachmentFileNames finds for the record. A record whose
    // attachment name is empty carries none.
    // Names are read as their keys (BuPath::fileKey): the paths the copies
    // write them at.
    bool carriesAttachmentName(const VeskArchiveLevelRecordData& record, const QString& name) const;
    // The attachment names (case folded) of the records that carry a stored
    // name: its folder ("a/b/") and each beginning of its last segment that
    // the segment goes on from with "_" or "."; none for a hidden file.
    static QStringList prefixesCarrying(const QString& name);
    // Calls each with the attachment name of every current record of the
    // level (both zones; "" where it is empty), one record at a time; nothing
    // for a level without attachment-name parts. "" or the error.
    QString eachAttachmentPrefix(const std::function<void(const QString&)>& each);

    // Single-record writes.
    QString saveArchives(QStringList columnIds, QStringList values, VeskArchiveLevelRecordData& record,
                         QStringList& files, int zoneMarker);
    QString insertArchives(int position, QStringList columnIds, QStringList values, VeskArchiveLevelRecordData& record,
                           QStringList& files, int zoneMarker);
    QString updateArchive(VeskArchiveLevelRecordData& record, QStringList columnIds, QStringList values,
                          bool replaceFiles, QStringList& files, bool toEnd);
    QString updateArchive(QString recordId, QStringList columnIds, QStringList values,
                          VeskArchiveLevelRecordData* record, bool toEnd);

    // Removal, attachment rows and full-text flags.
    QString remove(QString recordId);
    QString remove(QStringList recordIds, ProgressCallback callback, void* context);
    // Files that another record's rows hold (a removed record's too) stay
    // that record's, and a file no row holds that two or more current
    // records' names give goes to none of them: they are left out, and
    // leftOut receives how many. Files are known by their keys
    // (BuPath::fileKey): a file spelt otherwise than the row that holds its
    // key, or than another file of its key, and one whose name holds "\\",
    // are left out too. leftNames receives the names of every file left out,
    // each once. A record keeps the rows of its files that still lie in the
    // folder, whatever their names; the files found under its name are added,
    // and counts receives the number of its rows then (0 when none was found).
    // A file behind a link below baseDir is nobody's: it is left out, named
    // among leftNames, and linkedOut receives how many such files there were.
    QString attachment(QString baseDir, QList<VeskArchiveLevelRecordData> records, QList<int>& counts,
                       ProgressCallback callback, void* context, int* leftOut = nullptr,
                       QStringList* leftNames = nullptr, int* linkedOut = nullptr);
    QString unattachment(QStringList recordIds, ProgressCallback callback, void* context);
    QString loadAttachment(QString recordId, QStringList& files);
    // The stored file names of each record, at the records' positions; ""
    // or the first error, and then files is empty.
    QString loadAttachments(const QStringList& recordIds, QList<QStringList>& files);
    // Sets or clears the full-text flag of the records, in one transaction; ""
    // or the first error, and then no flag changed.
    QString updateFullSearchIndex(QStringList recordIds, bool indexed);

    // Renumbering and moving.
    QString redoInc(QStringList recordIds, ProgressCallback callback, void* context);
    QString redoFillzero(QStringList recordIds, ProgressCallback callback, void* context);
    QString redoCombine(QStringList recordIds, ProgressCallback callback, void* context);
    QString redoDangHao(QStringList recordIds, ProgressCallback callback, void* context);
    // The renumbering that follows a change of the records' order (an insert, a
    // move): redoInc, redoFillzero, redoCombine and redoDangHao on the records one
    // after the other, as one transaction, leaving out those the level has no
    // rules for. "" or the first error, and then nothing of it is stored.
    QString renumber(QStringList recordIds);
    QString move(QString recordId, QString targetRecordId, int zoneMarker);
    // The moves of a run of records of one list, each as move() makes it, in one
    // transaction. Moving down (the target stands after the run), each record is
    // moved onto the one moved before it, the first onto the target, so that the
    // run ends where the target stood; moving up, each is moved onto the target, so
    // that the run begins there. Leaves the order numbers those moves one by one
    // leave; when any of them would fail, nothing changes and its error is returned.
    QString moveBlock(QStringList recordIds, QString targetRecordId, bool down, int zoneMarker);

    // Boxing: a box is a record of this level, its file records are those of the
    // level below (fileLevel) whose box-number column holds the box's number.
    // Each operation is one transaction with its log line: a failure leaves every
    // record as it was. Writing a column also renumbers, zero-fills (unless the
    // value is empty) and recombines what depends on it.
    // One column of many records of this level set to one value.
    QString updateArchives(QStringList recordIds, QString columnId, QString value);
    // A new box (as saveArchives, no files, the arranged zone) and its number in
    // the file records.
    QString saveBox(QStringList columnIds, QStringList values, VeskArchiveLevelRecordData& box,
                    BuArchiveCategoryLevel& fileLevel, QStringList fileIds, QString fileColumnId, QString number);
    // A box and its file records renumbered together.
    QString renumberBox(QString boxId, QString boxColumnId, BuArchiveCategoryLevel& fileLevel, QStringList fileIds,
                        QString fileColumnId, QString number);
    // The file records' box numbers emptied, then the boxes soft-deleted.
    QString removeBoxes(QStringList boxIds, BuArchiveCategoryLevel& fileLevel, QStringList fileIds,
                        QString fileColumnId);

    // Spreadsheet import.
    QString importPrecheck(QStringList columnIds, QList<QStringList> rows);
    QString import(QStringList columnIds, QList<QStringList> rows, ProgressCallback callback, void* context,
                   int zoneMarker);

    void* sessionHandle = nullptr;                       // a Session*, not owned
    BuVeskArchiveCategoryLevelData* levelData = nullptr; // not owned
    QMap<QString, QString> optionNameToCode;             // column id + option name -> stored value
    QMap<QString, QString> optionCodeToName;             // column id + stored value -> option name
    QMap<QString, QStringList> incConditionColumns;
    QMap<QString, int> fillZeroLengths;
    QMap<QString, QStringList> combineColumnParts;
    QStringList comboxColumnIds;
    QStringList incColumnIds;
    QStringList fillZeroColumnIds;
    QStringList combineColumnIds;
    QList<int> asyncComboxIndexes;
    QStringList asyncColumnIds;

signals:
    void readedOneArchive(void* archive);
    void readFinished();

public slots:
    void onReadedOneArchive(void* archive);
    void onReadFinished();

private:
    // One item of a batch: "" or the error; sets callValue to the value to report
    // to the callback (left negative: no call for this item).
    typedef std::function<QString(int index, int& callValue)> BatchItem;
    // The frame of every batch: one transaction, in which the store's settings
    // must hold (DbArchivesCategoryLevel::settingsHold), before() once it is
    // open, the items with the callback after each, after() once the last item
    // is done, then commit and log; an error or a cancel rolls everything back.
    QString runBatch(DbArchivesCategoryLevel& store, int count, const BatchItem& item, ProgressCallback callback,
                     void* context, const QString& beginFailText, const QString& action, const QString& logWhat,
                     const std::function<QString()>& before = nullptr, const std::function<QString()>& after = nullptr);
    // One step of a batch, run on each record; "" or the error.
    typedef std::function<QString(const QString& recordId)> RecordStep;
    // A renumbering batch: prepare() adds the steps run on each record in order and
    // may keep prepared statements (freed when the batch ends).
    typedef std::vector<std::unique_ptr<BuRedoStep>> RedoSteps;
    typedef std::function<void(DbArchivesCategoryLevel& store, PreparedStatements& kept, RedoSteps& steps)> RedoPrepare;
    // A batch of one step per record; the callback gets the count of records done.
    QString runOnEach(DbArchivesCategoryLevel& store, const QStringList& recordIds, const RecordStep& step,
                      ProgressCallback callback, void* context, const QString& beginFailText, const QString& action);
    QString runRedo(const QStringList& recordIds, ProgressCallback callback, void* context, const QString& action,
                    const RedoPrepare& prepare);
    // A renumbering step's error with its cause when the record it failed on is
    // gone (removed, perhaps by another program, or never there).
    QString withGoneRecordCause(DbArchivesCategoryLevel& store, const QString& recordId, const QString& error) const;
    QString redoCombined(const QStringList& recordIds, ProgressCallback callback, void* context, const QString& action,
                         const QStringList& columns);
    // Renumbers the increasing, zero-filled and combined columns of one record after
    // columnIds were written to it; keepGivenInc leaves alone an increasing column
    // that columnIds gave a value. "" or the first error.
    QString updateDerivedColumns(DbArchivesCategoryLevel& store, const QString& id, const QStringList& columnIds,
                                 bool keepGivenInc);
    // Computes every increasing and combined column of a record and pads its
    // zero-filled ones, for a record written without values of its own.
    QString computeAllDerivedColumns(DbArchivesCategoryLevel& store, const QString& id);
    // Names the files of record id as createAttachmentFileName does, except that a
    // name whose key another record's row holds is passed over for the next free counter, so that no
    // file of another record is overwritten. "" or the error.
    QString freeAttachmentNames(const QString& id, const VeskArchiveLevelRecordData& record, const QStringList& files,
                                QStringList& names) const;
    // Reads a record back by id with option names.
    QString loadWithNames(DbArchivesCategoryLevel& store, const QString& id, VeskArchiveLevelRecordData& record) const;
    // Writes one new record inside the caller's open transaction; stored and names
    // receive the record read back and its files' stored names.
    QString insertInTransaction(DbArchivesCategoryLevel& store, bool atPosition, int position, QStringList columnIds,
                                QStringList values, const QStringList& files, int zoneMarker,
                                VeskArchiveLevelRecordData& stored, QStringList& names);
    // Sets one column of records ids inside the caller's open transaction, with
    // what depends on it; "" or the first error.
    QString writeColumn(DbArchivesCategoryLevel& store, const QStringList& ids, const QString& columnId,
                        const QString& value);
    // The frame of a boxing operation: one transaction on this (box) level, the
    // file records' column written first, then boxStep; both levels log.
    QString runBoxing(BuArchiveCategoryLevel& fileLevel, const QStringList& fileIds, const QString& fileColumnId,
                      const QString& number, const std::function<QString(DbArchivesCategoryLevel& store)>& boxStep,
                      const QString& action, const std::function<QString()>& logWhat);
    QString insertRecord(bool atPosition, int position, QStringList columnIds, QStringList values,
                         VeskArchiveLevelRecordData& record, QStringList& files, int zoneMarker);
    void writeLog(const QString& action, const QString& what) const;
    void toOptionNames(VeskArchiveLevelRecordData& record) const;
    void toOptionCodes(QList<VeskArchiveLevelFilterData>& filters, bool orLogic) const;
    QList<BuSysArchiveOrderData> sortKeys() const;
    QString secondDirFilters(QStringList names, QStringList codes, QList<VeskArchiveLevelFilterData>& filters,
                             QList<VeskArchiveLevelFilterData>& second) const;
    void regroupPersonnel(QList<VeskArchiveLevelRecordData>& records) const;
    QString attachmentPrefix(const VeskArchiveLevelRecordData& record) const;
    // The visible columns of the attachment-name parts, each once.
    QStringList attachmentColumns() const;
    // The attachment name from the stored values of those columns.
    QString prefixOfStored(const std::function<QString(const QString& columnId)>& stored) const;
    QString storedValue(const QString& columnId, const QString& value) const;

    // Positions (in the record values) and ids of the visible option-list columns.
    QList<QPair<int, QString>> shownOptionColumns;
};

#endif // BUARCHIVECATEGORYLEVEL_H
