#include "incnumbering.h"

#include <algorithm>
#include <limits>

#include "datamodel/veskarchiveleveldata.h"
#include "dbarchivescategorylevel.h"
#include "recordvalues.h"

void IncNumbering::Group::build()
{
    const int n = size();
    tree.fill(std::numeric_limits<qint64>::min(), 2 * n);
    for (int i = 0; i < n; ++i)
        tree[n + i] = RecordValues::leadingInteger(values.at(i));
    for (int i = n - 1; i > 0; --i)
        tree[i] = qMax(tree.at(2 * i), tree.at(2 * i + 1));
}

void IncNumbering::Group::set(int index, const QString& value)
{
    values[index] = value;
    int i = index + size();
    tree[i] = RecordValues::leadingInteger(value);
    for (i /= 2; i > 0; i /= 2)
        tree[i] = qMax(tree.at(2 * i), tree.at(2 * i + 1));
}

bool IncNumbering::Group::prefixMax(int end, qint64* out) const
{
    qint64 best = std::numeric_limits<qint64>::min();
    for (int l = size(), r = size() + end; l < r; l /= 2, r /= 2) {
        if (l & 1)
            best = qMax(best, tree.at(l++));
        if (r & 1)
            best = qMax(best, tree.at(--r));
    }
    *out = best;
    return end > 0;
}

bool IncNumbering::load(DbArchivesCategoryLevel& store, const QString& column, const QStringList& conditions)
{
    groups.clear();
    places.clear();
    QStringList columnIds = conditions;
    columnIds.append(column);
    QList<VeskArchiveLevelRecordData> records;
    if (!store.load(records, columnIds, {}, {}, {}, 0, 0, nullptr).isEmpty())
        return false;
    QHash<QString, int> groupOfKey;
    for (const VeskArchiveLevelRecordData& record : qAsConst(records)) {
        const QString key = RecordValues::groupKey(record.values.mid(0, conditions.size()));
        auto it = groupOfKey.find(key);
        if (it == groupOfKey.end()) {
            it = groupOfKey.insert(key, groups.size());
            groups.append(Group());
        }
        Group& group = groups[it.value()];
        places.insert(record.sysId.toUpper(), Place{it.value(), group.size()});
        group.orders.append(record.userOrder);
        group.values.append(record.values.value(conditions.size()));
    }
    for (Group& group : groups)
        group.build();
    return true;
}

bool IncNumbering::number(const QString& recordId, QString* value) const
{
    const auto it = places.constFind(recordId.toUpper());
    if (it == places.constEnd())
        return false;
    const Group& group = groups.at(it->group);
    const int own = group.orders.at(it->index);
    const int end = int(std::lower_bound(group.orders.cbegin(), group.orders.cend(), own) - group.orders.cbegin());
    qint64 best = 0;
    if (!group.prefixMax(end, &best)) {
        *value = QStringLiteral("1");
        return true;
    }
    // One more than the largest integer is no integer to the store either.
    if (best == std::numeric_limits<qint64>::max())
        return false;
    *value = QString::number(best + 1);
    return true;
}

QString IncNumbering::value(const QString& recordId) const
{
    const auto it = places.constFind(recordId.toUpper());
    return it == places.constEnd() ? QString() : groups.at(it->group).values.at(it->index);
}

void IncNumbering::set(const QString& recordId, const QString& value)
{
    const auto it = places.constFind(recordId.toUpper());
    if (it != places.constEnd())
        groups[it->group].set(it->index, value);
}
