#include "busysarchivescategory.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>

#include "bufolder.h"
#include "buindexfollow.h"
#include "bupath.h"
#include "business.h"
#include "bustoredsettings.h"
#include "butransaction.h"
#include "session.h"
#include "tallystore/dbarchivesfiles.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsql.h"
#include "tallystore/dbsysarchivesattachment.h"
#include "tallystore/dbsysarchivescategory.h"
#include "tallystore/dbsysarchivescolumn.h"
#include "tallystore/dbsysarchivescombine.h"
#include "tallystore/dbsysarchivescombox.h"
#include "tallystore/dbsysarchivesfillzero.h"
#include "tallystore/dbsysarchivesincreasement.h"
#include "tallystore/dbsysarchiveslink.h"
#include "tallystore/dbsysarchivesorder.h"
#include "tallystore/dbsysarchivesreport.h"
#include "tallystore/dbsyscombox.h"

namespace {

bool isUuidText(const QString& id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(id).hasMatch();
}

// Runs one section of a level save: walks the list, skips the rows the keep rule
// refuses, stops at the first error, stores the others with order i + 1 and
// writes the stored copy (with its new id) back into the list.
template <class Row, class Check, class Keep, class Store>
QString saveSection(QList<Row>& list, Check check, Keep keep, Store store)
{
    for (int i = 0; i < list.size(); ++i) {
        Row row = list.at(i);
        const QString error = check(row);
        if (!error.isEmpty())
            return error;
        if (!keep(row))
            continue;
        if (row.sysId.isEmpty())
            row.sysId = DbSql::newId();
        const QString stored = store(row, i + 1);
        if (!stored.isEmpty())
            return stored;
        list[i] = row;
    }
    return QString();
}

template <class Row>
QString noCheck(const Row&)
{
    return QString();
}

// A section of plain level rules: the stored rows of (category, level) are
// deleted, the rows that pass keep are stored again.
template <class Store, class Row, class Keep>
QString saveLevelRules(DbUser* user, const QString& categoryId, int level, QList<Row>& list, Keep keep)
{
    Store store(user);
    store.removeAll(categoryId, level);
    return saveSection(list, noCheck<Row>, keep, [&store](const Row& row, int order) { return store.add(row, order); });
}

// A whole number written in decimal digits only.
bool wholeNumber(const QString& text, int* value)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return false;
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

// A column's caption names it in forms, lists, exports and reports: it may hold
// no "/" or "\\", may not begin with "." and no other column of the level has it.
QString checkColumnName(const BuVeskArchiveCategoryLevelData* level, const BuSysArchiveColumnData& column)
{
    const QString tag = QStringLiteral("[") + column.name + QStringLiteral("]");
    if (!BuPath::isFolderName(column.name))
        return tag + QStringLiteral("字段名称不能包含“/”或“\\”，也不能以“.”开头");
    int uses = 0;
    for (const BuSysArchiveColumnData& other : level->columns)
        uses += other.name == column.name ? 1 : 0;
    return uses > 1 ? tag + QStringLiteral("字段名称重复") : QString();
}

// The files below a folder by key, and the first folder among them that was
// not read, with why.
struct KeysBelow
{
    QSet<QString> keys;
    QString unread; // its path; "" when every folder was read
    QString why;
    void left(const QString& path, const QString& cause)
    {
        if (unread.isEmpty()) {
            unread = path;
            why = cause;
        }
    }
};

// Adds to below the keys of the files in folder, whose way from root is way
// ("" for root itself), and of the folders in it; above holds the folders on
// the way to it (their numbers and where the system says they lie), folder
// last.
void keysIn(const BuFolder& folder, const QString& root, const QString& way,
            QList<QPair<BuFolder::Identity, QString>>& above, KeysBelow& below)
{
    const QString at = way.isEmpty() ? root : root + QLatin1Char('/') + way;
    int error = 0;
    const QList<BuFolder::Entry> entries = folder.entries(&error);
    if (error != 0) {
        below.left(at, BuFolder::errorText(error));
        return;
    }
    for (const BuFolder::Entry& entry : entries) {
        const QString relative = way.isEmpty() ? entry.name : way + QLatin1Char('/') + entry.name;
        if (entry.type != DT_DIR && entry.type != DT_LNK) {
            below.keys.insert(BuPath::fileKey(relative));
            continue;
        }
        int cause = 0;
        const BuFolder inside = entry.type == DT_DIR ? folder.child(entry.name, &cause) : folder.follow(entry.name, &cause);
        if (!inside.isOpen()) {
            // A link to a file or to nowhere is a file of that name; an entry
            // gone since it was listed is none.
            if (entry.type == DT_LNK && (cause == ENOTDIR || cause == ENOENT || cause == ELOOP))
                below.keys.insert(BuPath::fileKey(relative));
            else if (cause != ENOENT)
                below.left(root + QLatin1Char('/') + relative, BuFolder::errorText(cause));
            continue;
        }
        if (BuFolder::tooDeep(relative)) {
            below.left(root + QLatin1Char('/') + relative, BuFolder::errorText(BuFolder::TooDeep));
            continue;
        }
        // The numbers of a folder above it: that folder (a link back up,
        // read there) where the system tells both at one place, else one
        // that cannot be told from it (a mirror of it inside it shows it
        // again at every level).
        BuFolder::Identity identity;
        if (!inside.identity(&identity)) {
            below.left(root + QLatin1Char('/') + relative, BuFolder::errorText(errno));
            continue;
        }
        const QString place = inside.path();
        bool repeated = false;
        bool same = false;
        for (const auto& up : qAsConst(above)) {
            if (up.first == identity) {
                repeated = true;
                same = same || (!place.isEmpty() && place == up.second);
            }
        }
        if (repeated && !same)
            below.left(root + QLatin1Char('/') + relative,
                       QStringLiteral("与其上层文件夹的设备号和索引节点号相同，无法确定是否为同一文件夹"));
        if (repeated)
            continue;
        // Listed by a handle of its own (one that follows a link only leads there).
        const BuFolder listed = entry.type == DT_DIR ? inside.duplicate() : BuFolder::open(inside.handlePath(), &cause);
        if (!listed.isOpen()) {
            below.left(root + QLatin1Char('/') + relative, BuFolder::errorText(cause));
            continue;
        }
        above.append(qMakePair(identity, place));
        keysIn(listed, root, relative, above, below);
        above.removeLast();
    }
}

// The keys of the files below folder (BuPath::fileKey of the paths relative
// to it), walked as the copy writes (links followed, hidden names included,
// links that lead nowhere counted as files), each folder opened from the one
// above it, as deep as a walk goes.
KeysBelow keysBelow(const QString& folder)
{
    KeysBelow below;
    const QString root = QDir::cleanPath(folder);
    int error = 0;
    const BuFolder open = BuFolder::open(root, &error);
    BuFolder::Identity identity;
    // No folder there holds no file.
    if (!open.isOpen()) {
        if (error != ENOENT)
            below.left(root, BuFolder::errorText(error));
        return below;
    }
    if (!open.identity(&identity)) {
        below.left(root, BuFolder::errorText(errno));
        return below;
    }
    QList<QPair<BuFolder::Identity, QString>> above{qMakePair(identity, open.path())};
    keysIn(open, root, QString(), above, below);
    return below;
}

} // namespace

BuSysArchivesCategory::BuSysArchivesCategory(void* session, QString companyId)
    : sessionHandle(session)
    , companyId(companyId)
{
    refresh();
}

void BuSysArchivesCategory::refresh()
{
    rows.clear();
    DbSysArchivesCategory(Session::userOf(sessionHandle)).getList(companyId, &rows);
}

QString BuSysArchivesCategory::remove(QString categoryId)
{
    const BuFailureCause cause;
    const QString error = DbSysArchivesCategory(Session::userOf(sessionHandle)).remove(categoryId);
    return error.isEmpty() ? error : cause.failed(error);
}

QString BuSysArchivesCategory::checkNewName(const QString& name) const
{
    if (name.isEmpty())
        return QStringLiteral("门类名称未填写");
    if (!BuPath::isFolderName(name))
        return QStringLiteral("门类名称不能包含“/”或“\\”，也不能以“.”开头");
    return QString();
}

QString BuSysArchivesCategory::checkNameFree(const QString& name) const
{
    // The name is the category's folder under "files/": no two categories may
    // share it, whatever their unit and whoever may see them.
    QStringList names;
    const QString error = DbSysArchivesCategory(Session::userOf(sessionHandle)).liveNames(&names);
    if (!error.isEmpty())
        return error;
    for (const QString& other : qAsConst(names)) {
        if (other.trimmed() == name)
            return QStringLiteral("[") + name + QStringLiteral("]门类名称已存在");
    }
    return QString();
}

QString BuSysArchivesCategory::removedList(QList<BuSysArchiveCategoryData>* removed) const
{
    return DbSysArchivesCategory(Session::userOf(sessionHandle)).removedList(removed);
}

QString BuSysArchivesCategory::checkFolderFree(const QString& name) const
{
    // A removed category keeps its records, their file rows and its folder
    // under "files/". A new category whose folder is that folder would take
    // those files: its records of the same archive numbers would attach them,
    // and an upload would replace them. While a file that a removed
    // category's row holds lies in the folder, the name is refused. Names are
    // compared without regard to letter case, as rows compare them and as the
    // folder may lie on a file system that does not tell them apart.
    QList<BuSysArchiveCategoryData> removed;
    QString error = DbSysArchivesCategory(Session::userOf(sessionHandle)).removedList(&removed);
    if (!error.isEmpty())
        return error;
    const QString key = BuPath::fileKey(name);
    const QString folder = Business::m_dataPath.isEmpty()
                               ? QString()
                               : BuPath::join(Business::m_dataPath + QStringLiteral("files/"), name);
    bool walked = false;
    KeysBelow present;
    for (const BuSysArchiveCategoryData& category : qAsConst(removed)) {
        if (BuPath::fileKey(category.name) != key)
            continue;
        if (!walked && !folder.isEmpty())
            present = keysBelow(folder);
        walked = true;
        bool held = false;
        bool untold = false;
        error = DbArchivesFiles(category.tableName).eachName([&](const QString& stored) {
            // Without a data directory every row counts; one whose file is
            // not found while a folder was not read cannot be told.
            held = folder.isEmpty() || present.keys.contains(BuPath::fileKey(stored));
            untold = untold || !present.unread.isEmpty();
            return !held;
        });
        if (!error.isEmpty())
            return error;
        if (held)
            return QStringLiteral("[") + name
                   + QStringLiteral("]门类名称属于已删除的门类，其文件夹中仍有该门类档案的电子文件，请换用其他名称");
        if (untold)
            return QStringLiteral("[%1]门类名称属于已删除的门类，无法确定其文件夹中是否仍有该门类档案的电子文件（[%2]%3），"
                                  "请换用其他名称")
                .arg(name, present.unread, present.why);
    }
    return QString();
}

QString BuSysArchivesCategory::add(BuSysArchiveCategoryData category, QList<BuSysArchiveTemplateData> templateRows,
                                   QString copyFromCategoryId)
{
    category.name = category.name.trimmed();
    const QString nameError = checkNewName(category.name);
    if (!nameError.isEmpty())
        return nameError;
    // The id names the record tables: only the UUID form is taken from the caller.
    if (isUuidText(category.sysId))
        category.sysId = category.sysId.toUpper();
    else
        category.sysId = DbSql::newId();
    category.tableName = category.sysId;

    DbSysArchivesCategory store(Session::userOf(sessionHandle));
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("加入失败"));
    // The transaction holds the write lock from its start: another program adding
    // the same name meanwhile waits, and one that added it first is seen here.
    QString result = checkNameFree(category.name);
    if (result.isEmpty())
        result = checkFolderFree(category.name);
    if (result.isEmpty())
        result = store.add(companyId, category);
    for (int i = 0; result.isEmpty() && i < templateRows.size(); ++i) {
        const BuSysArchiveTemplateData& row = templateRows.at(i);
        if (row.level != 0)
            result = store.createTable(category.tableName, row.level, row.colCount);
    }
    if (result.isEmpty())
        result = store.createAttchmentTable(category.tableName);
    if (result.isEmpty() && !copyFromCategoryId.isEmpty())
        result = store.clone(copyFromCategoryId, category.sysId);
    if (!result.isEmpty())
        return transaction.failed(result);
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("加入失败"));
    // A copied configuration brings its sort keys, organisation column and
    // numbering rules along: the record tables get their indexes now, as a
    // saved level's do.
    if (!copyFromCategoryId.isEmpty())
        Business::createLevelIndexes(category.sysId);
    return QString();
}

QString BuSysArchivesCategory::save(BuVeskArchiveCategoryLevelData* level, bool withOptions)
{
    if (!level || !level->category)
        return QStringLiteral("内部错误:没有层级");
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("保存失败"));
    // The settings are written as this program holds them: over another
    // program's changes they would undo those, and the columns its records
    // were written with would change their meaning once more.
    DbSysArchivesCategory categories(Session::userOf(sessionHandle));
    const QString categoryId = level->category->category.sysId;
    qint64 version = 0;
    QString error = categories.settingsVersion(categoryId, &version);
    if (error.isEmpty() && version != level->category->category.settingsVersion)
        error = DbSysArchivesCategory::staleSettingsText();
    // The index documents of records follow what the save changes of their
    // catalogue fields: the settings before and after it, as stored.
    const QString tableName = level->category->category.tableName;
    BuStoredSettings stored;
    BuVeskArchiveCategoryData* before = nullptr;
    if (error.isEmpty())
        error = stored.category(tableName, &before);
    if (error.isEmpty())
        error = saveSections(level, withOptions);
    BuStoredSettings saved;
    BuVeskArchiveCategoryData* after = nullptr;
    if (error.isEmpty())
        error = saved.category(tableName, &after);
    if (error.isEmpty())
        error = BuIndexFollow::noteSettingsChange(before, after);
    // Every program holding the earlier settings writes no more records with them.
    if (error.isEmpty())
        error = categories.renewSettingsVersion(categoryId, &version);
    if (!error.isEmpty())
        return transaction.failed(error); // rolled back by the transaction object
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("保存失败"));
    level->category->category.settingsVersion = version;
    return QString();
}

QString BuSysArchivesCategory::saveSections(BuVeskArchiveCategoryLevelData* level, bool withOptions)
{
    DbUser* user = Session::userOf(sessionHandle);
    BuVeskArchiveCategoryData* category = level->category;
    const QString categoryId = category->category.sysId;
    const int number = level->levelTemplate.level;
    auto isColumn = [level](const QString& id) { return level->isColumn(id); };
    QString error;

    // 0. The category's option entries.
    if (withOptions) {
        DbSysCombox store(user);
        store.removeAll(categoryId);
        error = saveSection(
            category->comboxes,
            [](const BuSysComboxData& e) {
                return e.name.isEmpty() ? QStringLiteral("[") + e.comboxId + QStringLiteral("]选项未填写完整")
                                        : QString();
            },
            [](const BuSysComboxData&) { return true; },
            [&store](const BuSysComboxData& e, int order) { return store.add(e, order); });
        if (!error.isEmpty())
            return error;
    }

    // 1. Columns, with a physical column for each new one.
    {
        DbSysArchivesColumn store(user);
        store.removeAll(categoryId, number);
        DbArchivesCategoryLevel records(user, level);
        error = saveSection(
            level->columns,
            [level](const BuSysArchiveColumnData& c) {
                if (c.name.isEmpty() || c.dataType.isEmpty() || c.maxSize == 0)
                    return QStringLiteral("字段未填写完整");
                return checkColumnName(level, c);
            },
            [](const BuSysArchiveColumnData&) { return true; },
            [&](BuSysArchiveColumnData& c, int order) {
                if (c.realColumnName.isEmpty()) {
                    for (int n = 1; n <= level->levelTemplate.colCount && c.realColumnName.isEmpty(); ++n) {
                        const QString candidate = QStringLiteral("C") + QString::number(n);
                        bool taken = false;
                        for (const BuSysArchiveColumnData& other : qAsConst(level->columns))
                            taken = taken || other.realColumnName == candidate;
                        if (!taken)
                            c.realColumnName = candidate;
                    }
                    if (c.realColumnName.isEmpty())
                        return QStringLiteral("字段太多了。未能分配成功");
                    // The physical column may still hold the values of a removed column.
                    if (!records.clearPhysicalColumn(c.realColumnName).isEmpty())
                        return QStringLiteral("清空字段[") + c.name + QStringLiteral("]失败");
                }
                return store.add(c, order);
            });
        if (!error.isEmpty())
            return error;
    }

    // 2. Combined-column parts.
    error = saveLevelRules<DbSysArchivesCombine>(
        user, categoryId, number, level->combines, [&](const BuSysArchiveCombineData& p) {
            return isColumn(p.columnId) && (!p.isColumnId || isColumn(p.conditionString));
        });
    if (!error.isEmpty())
        return error;

    // 3. Option bindings; list names compare without regard to letter case.
    error = saveLevelRules<DbSysArchivesCombox>(
        user, categoryId, number, level->archiveComboxes, [&](const BuSysArchiveComboxData& b) {
            return isColumn(b.columnId) && !category->getCombox(b.comboxId).isEmpty();
        });
    if (!error.isEmpty())
        return error;

    // 4. Zero filling.
    error = saveLevelRules<DbSysArchivesFillZero>(
        user, categoryId, number, level->fillZeros,
        [&](const BuSysArchiveFillZeroData& f) { return isColumn(f.columnId) && f.length > 0; });
    if (!error.isEmpty())
        return error;

    // 5. Automatic numbering.
    error = saveLevelRules<DbSysArchivesIncreasement>(
        user, categoryId, number, level->increasements,
        [&](const BuSysArchiveIncreasementData& r) { return isColumn(r.columnId) && isColumn(r.conditionColumnId); });
    if (!error.isEmpty())
        return error;

    // 6. Links to the level below (the next level of the category's list).
    {
        BuVeskArchiveCategoryLevelData* child = nullptr;
        const int at = category->levels.indexOf(level);
        if (at < 0) {
            for (int i = 0; i < category->levels.size(); ++i) {
                if (category->levels.at(i)->levelTemplate.level == number && i + 1 < category->levels.size())
                    child = category->levels.at(i + 1);
            }
        } else if (at + 1 < category->levels.size()) {
            child = category->levels.at(at + 1);
        }
        error = saveLevelRules<DbSysArchivesLink>(
            user, categoryId, number, level->links, [&](const BuSysArchiveLinkData& l) {
                return child && isColumn(l.columnId) && child->isColumn(l.nextColumnId);
            });
        if (!error.isEmpty())
            return error;
    }

    // 7. Attachment file-name parts.
    error = saveLevelRules<DbSysArchivesAttachment>(
        user, categoryId, number, level->attachments,
        [&](const BuSysArchiveAttachmentData& a) { return !a.isColumnId || isColumn(a.conditionString); });
    if (!error.isEmpty())
        return error;

    // 8. Default sort keys.
    error = saveLevelRules<DbSysArchivesOrder>(user, categoryId, number, level->orders,
                                               [&](const BuSysArchiveOrderData& o) { return isColumn(o.columnId); });
    if (!error.isEmpty())
        return error;

    // 9. Reports with their items.
    {
        DbSysArchivesReport store(user);
        store.removeAllItem(categoryId, number);
        store.removeAll(categoryId, number);
        for (int i = 0; i < level->reports.size(); ++i) {
            BuSysArchiveReportData report = level->reports.at(i);
            const QString tag = QStringLiteral("[") + report.name + QStringLiteral("]");
            if (report.name.isEmpty() || report.xlsFile.isEmpty() || report.type == 0 || report.pageCol == 0
                || report.pageRow == 0)
                return tag + QStringLiteral("报表未填写完整");
            const bool dataReport = report.type == 2;
            if (dataReport && (report.pageRow < 1 || report.pageCol < 1 || report.repeatRow < 1))
                return tag + QStringLiteral("报表每页行数、每页列数和重复行数不能小于1");
            if (report.sysId.isEmpty())
                report.sysId = DbSql::newId();
            QList<BuSysArchiveReportItemData> items = report.items;
            report.items.clear();
            error = store.add(report, i + 1);
            if (!error.isEmpty())
                return error;
            for (BuSysArchiveReportItemData item : qAsConst(items)) {
                if (item.col.isEmpty() || item.row.isEmpty() || item.value.isEmpty())
                    return tag + QStringLiteral("报表未填写完整2");
                int row = 0;
                if (dataReport && (!wholeNumber(item.row, &row) || row < 1 || row > report.pageRow))
                    return tag + QStringLiteral("报表项的行号须为1到每页行数之间的整数");
                item.col = item.col.toUpper();
                if (item.sysId.isEmpty())
                    item.sysId = DbSql::newId();
                error = store.addItem(report.sysId, categoryId, item, 0);
                if (!error.isEmpty())
                    return error;
                report.items.append(item);
            }
            level->reports[i] = report;
        }
    }

    // The record table's indexes follow the saved rules (sort keys, numbering
    // groups, organisation column); they only speed up loads and numbering.
    const QString indexError = DbArchivesCategoryLevel(user, level).createIndexes();
    if (!indexError.isEmpty())
        qDebug() << "level indexes not created:" << indexError;
    return QString();
}
