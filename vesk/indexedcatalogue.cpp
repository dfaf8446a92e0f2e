#include "indexedcatalogue.h"

#include <QDebug>
#include <QSet>

#include "textfind/fullsearchtext.h"

namespace IndexedCatalogue {

namespace {

bool write(const QString& appPath, const QString& dataPath, const QStringList& aids, const QList<QStringList>& values)
{
    if (aids.isEmpty())
        return true;
    FullSearchText index(appPath, dataPath);
    if (index.updateFields(aids, fields(), values))
        return true;
    qDebug() << "updating the catalogue values of" << aids.size() << "index documents failed";
    return false;
}

} // namespace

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

QHash<QString, QStringList> indexedValues(const BuVeskArchiveCategoryLevelData* level,
                                          const QList<VeskArchiveLevelRecordData>& records)
{
    QHash<QString, QStringList> out;
    const QList<int> roles = positions(level);
    for (const VeskArchiveLevelRecordData& record : records) {
        if (record.fullSearchIndex)
            out.insert(record.sysId, values(roles, record));
    }
    return out;
}

bool rewriteChanged(const QString& appPath, const QString& dataPath, const BuVeskArchiveCategoryLevelData* level,
                    const QHash<QString, QStringList>& before, const QList<VeskArchiveLevelRecordData>& after)
{
    if (before.isEmpty())
        return true;
    const QList<int> roles = positions(level);
    QStringList aids;
    QList<QStringList> now;
    QSet<QString> seen;
    for (const VeskArchiveLevelRecordData& record : after) {
        const auto it = before.constFind(record.sysId);
        if (it == before.constEnd() || seen.contains(record.sysId))
            continue;
        seen.insert(record.sysId);
        const QStringList current = values(roles, record);
        if (current != it.value()) {
            aids.append(record.sysId);
            now.append(current);
        }
    }
    return write(appPath, dataPath, aids, now);
}

bool rewrite(const QString& appPath, const QString& dataPath, const BuVeskArchiveCategoryLevelData* level,
             const QList<VeskArchiveLevelRecordData>& records)
{
    const QList<int> roles = positions(level);
    QStringList aids;
    QList<QStringList> now;
    for (const VeskArchiveLevelRecordData& record : records) {
        if (!record.fullSearchIndex)
            continue;
        aids.append(record.sysId);
        now.append(values(roles, record));
    }
    return write(appPath, dataPath, aids, now);
}

} // namespace IndexedCatalogue
