/*
 * Answers the automatic numbers of a renumbering batch from memory. load reads the batch's records
 * and, for each condition group they belong to, the group's arranged-zone records up to the
 * batch's last order, filling groups and places. number, value, row and set find a record by its
 * upper-cased id in places, so they answer only after a successful load. Each Group keeps its
 * members in order beside a max tree of their leading integers, and set keeps that tree current as
 * numbers are written.
 */
#include "incnumbering.h"

#include <algorithm>
#include <limits>

#include "dbarchivescategorylevel.h"
#include "recordvalues.h"

namespace {

// Order numbers from here on belong to the collection zone.
const int arrangedZoneEnd = 1000000000;

} // namespace

// Leaves sit at n..2n-1, and each inner node i holds the larger of nodes 2i and 2i+1. Index 0
// stays at the minimum. Example: numbers 3, 7, 5 fill leaves 3..5, node 2 becomes 7 and node 1
// becomes 7.
void IncNumbering::Group::build()
{
    const int n = size();
    tree.fill(std::numeric_limits<qint64>::min(), 2 * n);
    for (int i = 0; i < n; ++i)
        tree[n + i] = RecordValues::leadingInteger(values.at(i));
    for (int i = n - 1; i > 0; --i)
        tree[i] = qMax(tree.at(2 * i), tree.at(2 * i + 1));
}

// Updates one leaf and every ancestor up to node 1, so later prefixMax calls see the new number.
void IncNumbering::Group::set(int index, const QString& value)
{
    values[index] = value;
    int i = index + size();
    tree[i] = RecordValues::leadingInteger(value);
    for (i /= 2; i > 0; i /= 2)
        tree[i] = qMax(tree.at(2 * i), tree.at(2 * i + 1));
}

// A bottom-up query over leaves [n, n+end). An odd left bound takes its node and steps right, an
// odd right bound steps left and takes its node, then both move to their parents. Example: n=3 and
// end=2 take leaf 3, then leaf 4.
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

bool IncNumbering::load(DbArchivesCategoryLevel& store, const QString& column, const QStringList& conditions,
                        const QStringList& recordIds)
{
    groups.clear();
    places.clear();
    QStringList columnIds = conditions;
    columnIds.append(column);
    QList<NumberingRow> batch;
    if (!store.loadNumberingRows(recordIds, columnIds, batch).isEmpty())
        return false;

    // The groups of the batch's current arranged records, each read up to its last
    // batch record. The store numbers the others (removed, collected, unknown) and
    // those with a NULL condition value, which equals no other value.
    struct Wanted
    {
        QStringList values;
        int lastOrder;
    };
    QVector<Wanted> wanted;
    QHash<RecordValues::GroupedCells, int> groupOfKey;
    QHash<qint64, QString> batchIdOfRow;
    for (const NumberingRow& record : qAsConst(batch)) {
        // Only current arranged-zone records with no NULL condition value get a place; the others
        // make number return false.
        if (!record.current || record.userOrder >= arrangedZoneEnd || record.hasNull)
            continue;
        const QStringList values = record.values.mid(0, conditions.size());
        const RecordValues::GroupedCells key{values};
        auto it = groupOfKey.find(key);
        if (it == groupOfKey.end()) {
            it = groupOfKey.insert(key, wanted.size());
            wanted.append(Wanted{values, record.userOrder});
        }
        Wanted& group = wanted[it.value()];
        group.lastOrder = qMax(group.lastOrder, record.userOrder);
        batchIdOfRow.insert(record.row, record.sysId.toUpper());
    }

    groups.resize(wanted.size());
    for (int g = 0; g < wanted.size(); ++g) {
        QList<NumberingRow> members;
        if (!store.loadNumberingGroup(conditions, wanted.at(g).values, column, wanted.at(g).lastOrder, members)
                 .isEmpty())
            return false;
        Group& group = groups[g];
        group.orders.reserve(members.size());
        group.values.reserve(members.size());
        group.rows.reserve(members.size());
        for (const NumberingRow& member : qAsConst(members)) {
            if (member.hasNull)
                return false;
            const auto batchId = batchIdOfRow.constFind(member.row);
            if (batchId != batchIdOfRow.constEnd())
                places.insert(batchId.value(), Place{g, group.size()});
            group.orders.append(member.userOrder);
            group.values.append(member.values.value(0));
            group.rows.append(member.row);
        }
        group.build();
    }
    return true;
}

bool IncNumbering::number(const QString& recordId, QString* value) const
{
    const auto it = places.constFind(recordId.toUpper());
    if (it == places.constEnd())
        return false;
    const Group& group = groups.at(it->group);
    const int own = group.orders.at(it->index);
    // end is the count of members whose order is below this record's own, found by binary search
    // over orders, which must be ascending. Example: orders 2, 5, 9 and own 9 give end 2.
    const int end = int(std::lower_bound(group.orders.cbegin(), group.orders.cend(), own) - group.orders.cbegin());
    qint64 best = 0;
    // With no earlier member the number is 1; otherwise it is the largest earlier number plus one.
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

qint64 IncNumbering::row(const QString& recordId) const
{
    const auto it = places.constFind(recordId.toUpper());
    return it == places.constEnd() ? 0 : groups.at(it->group).rows.at(it->index);
}

void IncNumbering::set(const QString& recordId, const QString& value)
{
    const auto it = places.constFind(recordId.toUpper());
    if (it != places.constEnd())
        groups[it->group].set(it->index, value);
}
