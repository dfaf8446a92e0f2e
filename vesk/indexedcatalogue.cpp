#include "indexedcatalogue.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "business/butransaction.h"
#include "textfind/fullsearchtext.h"

namespace IndexedCatalogue {

const QStringList& fields()
{
    static const QStringList names{QStringLiteral("DH"),   QStringLiteral("ND"),  QStringLiteral("BGQX"),
                                   QStringLiteral("JQWT"), QStringLiteral("ZTM"), QStringLiteral("ZRZ"),
                                   QStringLiteral("RQ")};
    return names;
}

QList<int> positions(const BuVeskArchiveCategoryLevelData* level)
{
    QList<int> found{-1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < level->columns.size(); ++i) {
        const BuSysArchiveColumnData& c = level->columns.at(i);
        const bool roles[] = {c.isDH(), c.isND(), c.isBGQX(), c.isJQWT(), c.isZTM(), c.isZRZ(), c.isRQ()};
        for (int r = 0; r < 7; ++r) {
            if (roles[r]) {
                found[r] = i;
                break;
            }
        }
    }
    return found;
}

QStringList values(const QList<int>& positions, const VeskArchiveLevelRecordData& record)
{
    QStringList out;
    for (int p : positions)
        out.append(p >= 0 ? record.values.value(p) : QString());
    return out;
}

Change::Change(const QString& appPath, const QString& dataPath, void* session)
    : appPath(appPath)
    , dataPath(dataPath)
    , session(session)
{ }

void Change::rewrite(const BuVeskArchiveCategoryLevelData* level, const Reader& read)
{
    rewritten.append({level, read});
}

void Change::rewrite(BuVeskArchiveCategoryLevelData* level, const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    void* owner = session;
    rewrite(level, [owner, level, ids]() {
        BuArchiveCategoryLevel op(owner, level);
        QList<VeskArchiveLevelRecordData> records;
        for (const QString& id : ids) {
            VeskArchiveLevelRecordData record;
            if (op.loadArchive(id, record).isEmpty())
                records.append(record);
        }
        return records;
    });
}

void Change::remove(const QStringList& ids)
{
    removed.append(ids);
}

QString Change::run(const QString& failText, const std::function<QString()>& work)
{
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(failText);
    // The values before the change, by record id, for each level read.
    QList<QHash<QString, QStringList>> before;
    for (const Rewritten& r : qAsConst(rewritten)) {
        const QList<int> roles = positions(r.level);
        QHash<QString, QStringList> values;
        for (const VeskArchiveLevelRecordData& record : r.read())
            values.insert(record.sysId, IndexedCatalogue::values(roles, record));
        before.append(values);
    }
    const QString error = work();
    if (!error.isEmpty())
        return error; // rolled back by the transaction object

    QStringList aids;
    QList<QStringList> now;
    QStringList formerAids;
    QList<QStringList> former;
    QSet<QString> seen;
    for (int i = 0; i < rewritten.size(); ++i) {
        const QList<int> roles = positions(rewritten.at(i).level);
        for (const VeskArchiveLevelRecordData& record : rewritten.at(i).read()) {
            if (seen.contains(record.sysId))
                continue;
            seen.insert(record.sysId);
            const QStringList current = values(roles, record);
            const auto known = before.at(i).constFind(record.sysId);
            if (known != before.at(i).constEnd() && known.value() == current)
                continue;
            aids.append(record.sysId);
            now.append(current);
            if (known != before.at(i).constEnd()) {
                formerAids.append(record.sysId);
                former.append(known.value());
            }
        }
    }
    const QString indexFailed = Business::withCause(failText, QStringLiteral("全文索引无法修改"));
    FullSearchText index(appPath, dataPath);
    if (!index.updateFields(aids, fields(), now))
        return indexFailed;
    auto undoRewrite = [&]() {
        if (!index.updateFields(formerAids, fields(), former))
            qDebug() << "the former catalogue values of" << formerAids.size() << "index documents were not restored";
    };
    if (!removed.isEmpty() && !index.removeIndex(QStringLiteral("AID"), removed)) {
        undoRewrite();
        return indexFailed;
    }
    if (!transaction.commit()) {
        undoRewrite();
        return transaction.failed(failText);
    }
    return QString();
}

} // namespace IndexedCatalogue
