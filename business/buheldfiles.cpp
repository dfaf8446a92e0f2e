#include "buheldfiles.h"

#include "buarchivecategorylevel.h"
#include "tallystore/dbarchivesfiles.h"

namespace {

// A name as the rows compare it: ASCII letters in lower case, others as they are.
QString rowKey(const QString& name)
{
    QString key = name;
    for (QChar& c : key) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return key;
}

} // namespace

BuHeldFiles::BuHeldFiles(void* session, BuVeskArchiveCategoryData* category)
    : session(session)
    , category(category)
{ }

BuHeldFiles::~BuHeldFiles() = default;

BuArchiveCategoryLevel& BuHeldFiles::op(BuVeskArchiveCategoryLevelData* level)
{
    std::shared_ptr<BuArchiveCategoryLevel>& made = ops[level];
    if (!made)
        made = std::make_shared<BuArchiveCategoryLevel>(session, level);
    return *made;
}

QString BuHeldFiles::read(const QStringList& names, QHash<QString, Held>& held)
{
    if (!category || names.isEmpty())
        return QString();
    QList<QPair<QString, QString>> rows;
    QString error = DbArchivesFiles(category->category.tableName).holders(names, rows);
    if (!error.isEmpty() || rows.isEmpty())
        return error;
    // The records of the rows, in whichever level they lie.
    QStringList ids;
    for (const auto& row : qAsConst(rows))
        ids.append(row.second);
    ids.removeDuplicates();
    QHash<QString, Holder> records; // by id in upper case
    for (BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
        QList<VeskArchiveLevelRecordData> loaded;
        error = op(level).loadArchivesByIds(ids, loaded);
        if (!error.isEmpty())
            return error;
        for (const VeskArchiveLevelRecordData& record : qAsConst(loaded))
            records.insert(record.sysId.toUpper(), Holder{level, record});
    }
    QHash<QString, Held> byKey;
    for (const auto& row : qAsConst(rows)) {
        Held& entry = byKey[rowKey(row.first)];
        const auto record = records.constFind(row.second.toUpper());
        if (record == records.constEnd()) {
            entry.notCurrent = true;
            continue;
        }
        bool known = false;
        for (const Holder& holder : qAsConst(entry.current))
            known = known || holder.record.sysId.compare(record->record.sysId, Qt::CaseInsensitive) == 0;
        if (!known)
            entry.current.append(record.value());
    }
    for (const QString& name : names) {
        const auto found = byKey.constFind(rowKey(name));
        if (found != byKey.constEnd())
            held.insert(name, found.value());
    }
    return QString();
}

bool BuHeldFiles::ownName(const QString& name, const Held& held)
{
    if (held.notCurrent || held.current.isEmpty())
        return false;
    for (const Holder& holder : held.current) {
        if (!op(holder.level).carriesAttachmentName(holder.record, name))
            return false;
    }
    return true;
}
