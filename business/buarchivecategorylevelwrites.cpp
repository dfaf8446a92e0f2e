/*
 * Builds the stored names of a record's attached files and writes single records. A record's
 * attachment prefix joins the level's attachment parts (literal text and the stored values of
 * shown columns) and is cleaned to stay relative. New names add a counter and the source suffix,
 * skipping names a row of another record holds. Existing files are found by listing the prefix's
 * folder and keeping names that go on with "_" or "."; with a base folder, links are not followed.
 * Inserts and updates run in one BuTransaction: write the columns, recompute derived columns, read
 * the record back, then name and add its files; the caller's record and file list change only
 * after commit.
 */
#include "buarchivecategorylevel.h"
#include "buheldfiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>

#include <QDir>
#include <QFileInfo>

#include "bupath.h"
#include "business.h"
#include "butransaction.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsql.h"

// ---------------------------------------------------------------------------
// Attachment file names

QString BuArchiveCategoryLevel::attachmentPrefix(const VeskArchiveLevelRecordData& record) const
{
    // Each column's value is taken from record.values at that column's position in the level, so
    // values must be in level column order; a position past the end gives storedValue an empty
    // string.
    return prefixOfStored([&](const QString& columnId) {
        return storedValue(columnId, record.values.value(levelData->columnPosition(columnId)));
    });
}

QStringList BuArchiveCategoryLevel::attachmentColumns() const
{
    // Only attachment parts naming a column the level shows count, each once and in the order of
    // its first part; eachAttachmentPrefix asks the store for values in exactly this order.
    const QStringList shown = levelData->getColumnIds();
    QStringList columns;
    for (const BuSysArchiveAttachmentData& part : qAsConst(levelData->attachments)) {
        if (part.isColumnId && shown.contains(part.conditionString) && !columns.contains(part.conditionString))
            columns.append(part.conditionString);
    }
    return columns;
}

QString BuArchiveCategoryLevel::prefixOfStored(const std::function<QString(const QString&)>& stored) const
{
    const QStringList columns = attachmentColumns();
    QString text;
    // Literal parts are copied as written, and column parts of shown columns give the stored
    // value; a column part whose column is not shown adds nothing. Example: parts "A-", column c1
    // holding "7" and "/" give "A-7/" before cleaning.
    for (const BuSysArchiveAttachmentData& part : qAsConst(levelData->attachments)) {
        if (!part.isColumnId)
            text += part.conditionString;
        else if (columns.contains(part.conditionString))
            text += stored(part.conditionString);
    }
    // Values may hold "..", a leading "/" or "\\": the name stays under the category's folder.
    return BuPath::cleanRelative(text);
}

QString BuArchiveCategoryLevel::eachAttachmentPrefix(const std::function<void(const QString&)>& each)
{
    // With no attachment parts there is no prefix to enumerate: an empty string (no error) is
    // returned without reading the store.
    if (levelData->attachments.isEmpty())
        return QString();
    const QStringList columns = attachmentColumns();
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    // The store hands over each current record's values in the order of columns, so indexOf maps a
    // column id back to its value; the store's error string is the result.
    return store.eachCurrentValues(columns, [&](const QStringList& values) {
        each(prefixOfStored([&](const QString& columnId) { return values.value(columns.indexOf(columnId)); }));
    });
}

// Lists every attachment prefix that could own the file name, for carriesAttachmentName to compare
// with a record's folded prefix: the folder part with its slash, then each cut of the file name
// before a "_" or ".". Example: key "a/b-1_0001.pdf" gives "a/", "a/b-1" and "a/b-1_0001".
QStringList BuArchiveCategoryLevel::prefixesCarrying(const QString& name)
{
    const QString key = BuPath::fileKey(name);
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    // A hidden file is nobody's: the folder is searched without them; nor is
    // a folder.
    if (key.isEmpty() || slash == key.size() - 1 || key.at(slash + 1) == QLatin1Char('.'))
        return {};
    QStringList prefixes;
    if (slash >= 0)
        prefixes.append(key.left(slash + 1));
    // "…-1" does not take the files of "…-10": the name goes on with "_" or ".".
    for (int end = slash + 2; end < key.size(); ++end) {
        // Starting at slash + 2 keeps at least one character of the file name, so the bare folder
        // is not added twice.
        if (key.at(end) == QLatin1Char('_') || key.at(end) == QLatin1Char('.'))
            prefixes.append(key.left(end));
    }
    return prefixes;
}

namespace {

// The prefix of a record's new file names: its attachment prefix, then "_" unless it names a folder.
QString namePrefix(const QString& attachmentPrefix)
{
    // An empty attachment prefix gives "_" alone.
    return attachmentPrefix.endsWith(QLatin1Char('/')) ? attachmentPrefix : attachmentPrefix + QLatin1Char('_');
}

// The stored name of a source file under a prefix with a counter: at least four
// digits, never cut (10001 stays 10001), then "." and the source file's suffix.
QString attachmentName(const QString& prefix, int counter, const QString& sourceFile)
{
    // Example: prefix "A-7_", counter 3 and source "x/scan.tif" give "A-7_0003.tif". Only the last
    // dot counts, and a source name with no dot gives an empty suffix, so the name ends in ".".
    const QString fileName = QFileInfo(sourceFile).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
    return prefix + QString::number(counter).rightJustified(4, QLatin1Char('0')) + QLatin1Char('.') + suffix;
}

} // namespace

// Numbers the files from 1 in list order and appends to names without clearing it; unlike
// freeAttachmentNames, it does not check whether another record holds a name.
void BuArchiveCategoryLevel::createAttachmentFileName(VeskArchiveLevelRecordData record, QStringList files,
                                                      QStringList& names)
{
    const QString prefix = namePrefix(attachmentPrefix(record));
    for (int i = 0; i < files.size(); ++i)
        names.append(attachmentName(prefix, i + 1, files.at(i)));
}

QString BuArchiveCategoryLevel::freeAttachmentNames(const QString& id, const VeskArchiveLevelRecordData& record,
                                                    const QStringList& files, QStringList& names) const
{
    // Records with equal name parts (or an empty prefix) would otherwise get the
    // same names, and the second save would overwrite the first one's files.
    // A name is another record's when a row of that record holds its key,
    // however the row writes it ("\\" for "/", "//", "." segments).
    BuFileRows rows(levelData->category ? levelData->category->category.tableName : QString());
    const QString prefix = namePrefix(attachmentPrefix(record));
    QStringList made;
    // The counter runs on across files. If A_0001 belongs to another record, the first file takes
    // A_0002 and the second starts at A_0003. A name is free when every row holding it is this
    // record (ids compared without case), and so also when no row holds it. names gets the made
    // names only once every file is named; a failed lookup returns a fixed message and leaves
    // names unchanged.
    int counter = 0;
    for (const QString& file : files) {
        for (;;) {
            const QString name = attachmentName(prefix, ++counter, file);
            QList<QPair<QString, QString>> holders;
            if (!rows.find({name}, holders).isEmpty())
                return QStringLiteral("读取附件失败");
            bool free = true;
            for (const auto& holder : qAsConst(holders))
                free = free && holder.second.compare(id, Qt::CaseInsensitive) == 0;
            if (free) {
                made.append(name);
                break;
            }
        }
    }
    names.append(made);
    return QString();
}

QString BuArchiveCategoryLevel::loadWithNames(DbArchivesCategoryLevel& store, const QString& id,
                                              VeskArchiveLevelRecordData& record) const
{
    // Reads into a local record, so record is replaced only when the load succeeds; the result
    // goes through toOptionNames, as the other read-backs here do.
    VeskArchiveLevelRecordData loaded;
    const QString error = store.load(id, loaded);
    if (!error.isEmpty())
        return error;
    toOptionNames(loaded);
    record = loaded;
    return QString();
}

void BuArchiveCategoryLevel::getPathAttachmentFileNames(QString baseDir, VeskArchiveLevelRecordData record,
                                                        QStringList& files, QStringList* linked, QString* error)
{
    // error is cleared first, so every return other than the listing failure leaves it empty.
    if (error)
        error->clear();
    const QString prefix = attachmentPrefix(record);
    QString joined;
    if (baseDir.isEmpty())
        joined = prefix;
    else
        joined = BuPath::join(baseDir, prefix);
    // With a base folder, an empty joined path lists nothing and leaves files untouched.
    if (joined.isEmpty() && !baseDir.isEmpty())
        return;
    // A prefix ending in "/" claims every file of its folder. Otherwise the folder is the part up
    // to the last slash ("." when there is none), and only names beginning with the prefix count.
    // Example: joined "base/A-7" lists folder "base/".
    const bool wholeFolder = joined.endsWith(QLatin1Char('/'));
    QString folder;
    if (wholeFolder) {
        folder = joined;
    } else {
        const int slash = joined.lastIndexOf(QLatin1Char('/'));
        folder = slash < 0 ? QStringLiteral(".") : joined.left(slash + 1);
    }
    const QString folderPrefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Below baseDir (a category's folder) the folder is opened from it, each
    // folder on the way from the one above it, and no link is followed: a
    // folder on the way that is one leaves every file behind it (listed only
    // to name them), and so does a file that is one, whether it leads
    // somewhere or nowhere.
    struct Found
    {
        QString name;
        bool link;
    };
    QList<Found> entries;
    bool linkedFolder = false;
    // Without baseDir the folder is listed by QDir by path, and no entry is marked as a link.
    if (baseDir.isEmpty()) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files, QDir::NoSort))
            entries.append({entry.fileName(), false});
    } else {
        const QFileInfo base(QDir::cleanPath(baseDir));
        QString refusal;
        int cause = 0;
        const BuFolder category = BuPath::openCategoryFolder(base.absolutePath(), base.fileName(), false, &refusal, &cause);
        // The way below baseDir is walked without making folders and without following links; walk
        // reports a folder on the way that is a link as ELOOP.
        const BuFolder opened = category.isOpen() ? category.walk(folder.mid(baseDir.size()), false, &cause) : BuFolder();
        // A link on the way (ELOOP) or a refusal from openCategoryFolder lists the folder through
        // QDir by path instead. Every name found that way is marked as a link and goes to linked,
        // never to files.
        linkedFolder = !opened.isOpen() && (cause == ELOOP || !refusal.isEmpty());
        if (linkedFolder) {
            for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::System, QDir::NoSort))
                entries.append({entry.fileName(), true});
        }
        // cause now holds the last failure: from opening or walking when the folder did not open,
        // otherwise from the listing (0 on success).
        const QList<BuFolder::Entry> listed = opened.isOpen() ? opened.entries(&cause) : QList<BuFolder::Entry>();
        // A folder not there holds no file; one that cannot be opened or
        // listed is not known to hold none.
        if (!linkedFolder && cause != 0 && cause != ENOENT && cause != ENOTDIR) {
            if (error)
                *error = QStringLiteral("读取电子文件夹失败!-") + QDir::cleanPath(folder) + QStringLiteral("：")
                         + BuFolder::errorText(cause);
            return;
        }
        for (const BuFolder::Entry& entry : listed) {
            // Subfolders and other entry types are dropped; a link entry goes to linked whatever
            // it points to.
            if (entry.type == DT_REG || entry.type == DT_LNK)
                entries.append({entry.name, entry.type == DT_LNK});
        }
    }
    QStringList behindLinks;
    // Letter case is compared as the store compares names.
    const QString joinedKey = BuPath::foldCase(joined);
    for (const Found& entry : qAsConst(entries)) {
        const QString full = folderPrefix + entry.name;
        if (!BuPath::foldCase(full).startsWith(joinedKey))
            continue;
        // "…-1" must not take the files of "…-10": the name goes on with "_" or ".".
        if (!wholeFolder) {
            // Example: joined "base/A-1" keeps "base/A-1_0002.pdf" and "base/A-1.pdf" but not
            // "base/A-1" itself, which has nothing after the prefix.
            if (full.size() <= joined.size())
                continue;
            const QChar next = full.at(joined.size());
            if (next != QLatin1Char('_') && next != QLatin1Char('.'))
                continue;
        }
        // Names are returned with the length of baseDir cut from the front: below the base folder
        // when one is given, whole otherwise.
        if (entry.link)
            behindLinks.append(full.mid(baseDir.size()));
        else
            files.append(full.mid(baseDir.size()));
    }
    // All of files is sorted, including entries the caller put there before the call.
    std::sort(files.begin(), files.end());
    std::sort(behindLinks.begin(), behindLinks.end());
    if (linked)
        linked->append(behindLinks);
}

bool BuArchiveCategoryLevel::carriesAttachmentName(const VeskArchiveLevelRecordData& record, const QString& name) const
{
    const QString prefix = attachmentPrefix(record);
    // An empty prefix never carries a name, so a record without one claims no file; otherwise the
    // record's case-folded prefix must be one of the prefixes the name could belong to.
    return !prefix.isEmpty() && prefixesCarrying(name).contains(BuPath::foldCase(prefix));
}

// ---------------------------------------------------------------------------
// Single-record writes

QString BuArchiveCategoryLevel::updateDerivedColumns(DbArchivesCategoryLevel& store, const QString& id,
                                                     const QStringList& columnIds, bool keepGivenInc)
{
    // An inc column is recomputed when isUpdateInc says the written columns call for it, except
    // that with keepGivenInc a value the caller wrote for it is kept. Fill-zero columns are always
    // redone, and combined columns run last, after the inc and fill-zero steps. The first error
    // stops every later step and is returned.
    QString error;
    for (const QString& column : qAsConst(incColumnIds)) {
        if (!error.isEmpty())
            break;
        if ((!keepGivenInc || !columnIds.contains(column)) && isUpdateInc(column, columnIds))
            error = store.updateInc(id, column);
    }
    for (const QString& column : qAsConst(fillZeroColumnIds)) {
        if (!error.isEmpty())
            break;
        error = store.updateFillZero(id, column, fillZeroLengths.value(column));
    }
    for (const QString& column : qAsConst(combineColumnIds)) {
        if (!error.isEmpty())
            break;
        if (isUpdateCombine(column, columnIds))
            error = store.updateCombine(id, column);
    }
    return error;
}

QString BuArchiveCategoryLevel::computeAllDerivedColumns(DbArchivesCategoryLevel& store, const QString& id)
{
    // Same order as updateDerivedColumns, but every inc, fill-zero and combined column is computed
    // without condition; once an error is set, the remaining calls are skipped.
    QString error;
    for (const QString& column : qAsConst(incColumnIds)) {
        if (error.isEmpty())
            error = store.updateInc(id, column);
    }
    for (const QString& column : qAsConst(fillZeroColumnIds)) {
        if (error.isEmpty())
            error = store.updateFillZero(id, column, fillZeroLengths.value(column));
    }
    for (const QString& column : qAsConst(combineColumnIds)) {
        if (error.isEmpty())
            error = store.updateCombine(id, column);
    }
    return error;
}

QString BuArchiveCategoryLevel::insertInTransaction(DbArchivesCategoryLevel& store, bool atPosition, int position,
                                                    QStringList columnIds, QStringList values, const QStringList& files,
                                                    int zoneMarker, VeskArchiveLevelRecordData& stored,
                                                    QStringList& names)
{
    // The emptiness test below is made on the lists as preProcess leaves them.
    preProcess(columnIds, values);
    const QString id = DbSql::newId();
    // Only computed columns (or none) given: the record is written with the
    // default empty value of a column and every computed column is computed.
    const QList<BuSysArchiveColumnData> levelColumns = levelData->getColumns();
    const bool onlyComputed = columnIds.isEmpty() && !levelColumns.isEmpty();
    QStringList writtenIds = columnIds;
    QStringList writtenValues = values;
    if (onlyComputed) {
        // Writing the first level column as empty gives the insert at least one column; a level
        // without columns inserts with empty lists.
        writtenIds = QStringList{levelColumns.first().sysId};
        writtenValues = QStringList{QString()};
    }

    QString error = store.insert(id, writtenIds, writtenValues, zoneMarker);
    if (error.isEmpty())
        error = onlyComputed ? computeAllDerivedColumns(store, id)
                             : updateDerivedColumns(store, id, columnIds, !atPosition);
    if (error.isEmpty() && atPosition) {
        // The other records' order in the zone of zoneMarker is adjusted before the new record is
        // given position; a failure in either step stops the insert.
        error = store.adjustOrder(position, -1, zoneMarker);
        if (error.isEmpty())
            error = store.updateOrder(id, position);
    }
    if (error.isEmpty())
        error = store.load(id, stored);
    if (error.isEmpty()) {
        toOptionNames(stored);
        if (!files.isEmpty()) {
            error = freeAttachmentNames(id, stored, files, names);
            if (error.isEmpty())
                error = store.addFiles(id, names);
            stored.fileNumber = names.size();
        }
    }
    return error;
}

QString BuArchiveCategoryLevel::insertRecord(bool atPosition, int position, QStringList columnIds, QStringList values,
                                             VeskArchiveLevelRecordData& record, QStringList& files, int zoneMarker)
{
    if (columnIds.size() != values.size())
        return QStringLiteral("参数长度不匹配");
    if (!files.isEmpty() && levelData->attachments.isEmpty())
        return QStringLiteral("未配置电子文件");

    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return Business::withCause(QStringLiteral("加入失败"), transaction.cause());
    VeskArchiveLevelRecordData stored;
    QStringList names;
    QString error = store.settingsHold();
    if (error.isEmpty())
        error = insertInTransaction(store, atPosition, position, columnIds, values, files, zoneMarker, stored, names);
    if (!error.isEmpty())
        return Business::withCause(error, transaction.cause()); // rolled back by the transaction object
    if (!transaction.commit())
        return Business::withCause(QStringLiteral("加入失败"), transaction.cause());
    // Only after commit are the caller's record and files replaced: files changes from the source
    // paths to the stored names made for them.
    record = stored;
    files = names;
    // A record appended is logged as "add", one placed at a position as "insert".
    writeLog(atPosition ? QStringLiteral("insert") : QStringLiteral("add"), stored.sysId);
    return QString();
}

QString BuArchiveCategoryLevel::saveArchives(QStringList columnIds, QStringList values,
                                             VeskArchiveLevelRecordData& record, QStringList& files, int zoneMarker)
{
    // Appends: position is unused, and an inc value the caller gave is kept.
    return insertRecord(false, 0, columnIds, values, record, files, zoneMarker);
}

QString BuArchiveCategoryLevel::insertArchives(int position, QStringList columnIds, QStringList values,
                                               VeskArchiveLevelRecordData& record, QStringList& files, int zoneMarker)
{
    // Inserts at position; inc columns are recomputed even when given.
    return insertRecord(true, position, columnIds, values, record, files, zoneMarker);
}

QString BuArchiveCategoryLevel::updateArchive(VeskArchiveLevelRecordData& record, QStringList columnIds,
                                              QStringList values, bool replaceFiles, QStringList& files, bool toEnd)
{
    const QString id = record.sysId;
    if (id.isEmpty())
        return QStringLiteral("id不正确");
    if (columnIds.isEmpty() && !replaceFiles)
        return QStringLiteral("没有更新项");
    if (!columnIds.isEmpty() && values.size() != columnIds.size())
        return QStringLiteral("参数长度不匹配");
    // The checks above use the lists as given; preProcess runs after them, so columnIds may be
    // empty from here on.
    preProcess(columnIds, values);

    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return Business::withCause(QStringLiteral("更新失败"), transaction.cause());
    QString error = store.settingsHold();
    VeskArchiveLevelRecordData stored;
    bool readBack = false;
    // A move to the end happens also when no column survived the normalisation.
    if (error.isEmpty() && (!columnIds.isEmpty() || toEnd)) {
        // The given columns are rewritten (toEnd passed to the store), then derived columns are
        // recomputed with keepGivenInc false, so a given inc column may be recomputed.
        error = store.update(id, columnIds, values, toEnd);
        if (error.isEmpty() && !columnIds.isEmpty())
            error = updateDerivedColumns(store, id, columnIds, false);
        if (error.isEmpty())
            error = store.load(id, stored);
        if (error.isEmpty()) {
            toOptionNames(stored);
            readBack = true;
        }
    }
    QStringList names;
    // Replacing removes all of the record's files first; with an empty files list it only removes
    // them.
    if (error.isEmpty() && replaceFiles) {
        error = store.removeFiles(id);
        if (error.isEmpty() && !files.isEmpty()) {
            // The prefix needs the stored record, so it is loaded here when no column write read
            // it back.
            if (!readBack) {
                error = store.load(id, stored);
                if (error.isEmpty())
                    toOptionNames(stored);
            }
            if (error.isEmpty())
                error = freeAttachmentNames(id, stored, files, names);
            if (error.isEmpty())
                error = store.addFiles(id, names);
        }
    }
    // Replacing the files changes the record's file count and clears its full-text
    // flag: what it returns is read after that.
    VeskArchiveLevelRecordData afterFiles;
    if (error.isEmpty() && replaceFiles)
        error = loadWithNames(store, id, afterFiles);
    if (!error.isEmpty())
        return Business::withCause(error, transaction.cause()); // rolled back by the transaction object
    if (!transaction.commit())
        return Business::withCause(QStringLiteral("更新失败"), transaction.cause());
    // When nothing was read back, the caller's record is kept, and only its file count and
    // full-text flag change below.
    if (readBack)
        record = replaceFiles ? afterFiles : stored;
    if (replaceFiles) {
        // files becomes the stored names, empty when no files were given.
        files = names;
        record.fileNumber = names.size();
        record.fullSearchIndex = afterFiles.fullSearchIndex;
    }
    writeLog(QStringLiteral("update"), record.sysId);
    return QString();
}

QString BuArchiveCategoryLevel::updateArchive(QString recordId, QStringList columnIds, QStringList values,
                                              VeskArchiveLevelRecordData* record, bool toEnd)
{
    // Updates columns only, never files. *record, when given, gets the record read back only on
    // success, and holds just sysId when no column was written and toEnd is false.
    VeskArchiveLevelRecordData updated;
    updated.sysId = recordId;
    QStringList noFiles;
    const QString error = updateArchive(updated, columnIds, values, false, noFiles, toEnd);
    if (error.isEmpty() && record)
        *record = updated;
    return error;
}
