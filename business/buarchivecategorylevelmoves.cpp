#include "buarchivecategorylevel.h"

#include <vector>

#include <QHash>
#include <QSet>

#include "butransaction.h"
#include "preparedstatements.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"

// ---------------------------------------------------------------------------
// Moving a run of records
//
// The single moves of a run are replayed on the order numbers in memory: each
// one shifts by one the zone's numbers between the moved record and its target
// and gives the moved record the target's number, exactly as move() does in the
// store. A move can only reach numbers within one step of the numbers reached
// before, so the records of the zone whose numbers lie farther than the length
// of the run from the run's and the target's numbers never change and are not
// read. Only the numbers that changed are written, in one transaction.

namespace {

QString sameOrderText()
{
    return QStringLiteral("记录的顺序号相同，无法调整顺序");
}

} // namespace

QString BuArchiveCategoryLevel::moveBlock(QStringList recordIds, QString targetRecordId, bool down, int zoneMarker)
{
    if (recordIds.isEmpty())
        return QString();
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);

    // The run and the target, with their numbers now.
    QStringList planIds = recordIds;
    planIds.append(targetRecordId);
    if (QSet<QString>(planIds.cbegin(), planIds.cend()).size() != planIds.size())
        return QStringLiteral("移动的记录重复");
    QHash<QString, int> planOrders;
    QString error = store.loadOrdersOf(planIds, planOrders);
    if (!error.isEmpty())
        return error;
    if (planOrders.size() != planIds.size())
        return QStringLiteral("没有记录");
    int low = planOrders.cbegin().value();
    int high = low;
    for (auto it = planOrders.cbegin(); it != planOrders.cend(); ++it) {
        low = qMin(low, it.value());
        high = qMax(high, it.value());
    }

    // The zone's records that a move may reach, then the run's records outside the zone.
    const int count = recordIds.size();
    QStringList ids;
    QList<int> orders;
    error = store.loadZoneOrders(low - count, high + count, zoneMarker, ids, orders);
    if (!error.isEmpty())
        return error;
    const int zoneCount = ids.size();
    QHash<QString, int> places;
    places.reserve(zoneCount + planIds.size());
    for (int i = 0; i < zoneCount; ++i)
        places.insert(ids.at(i), i);
    std::vector<int> value(orders.cbegin(), orders.cend());
    for (const QString& id : qAsConst(planIds)) {
        if (!places.contains(id)) {
            places.insert(id, int(value.size()));
            value.push_back(planOrders.value(id));
            ids.append(id);
        }
    }
    const std::vector<int> before = value;

    int* v = value.data();
    for (int i = 0; i < count; ++i) {
        const int moved = places.value(recordIds.at(i));
        const int target = places.value(down && i > 0 ? recordIds.at(i - 1) : targetRecordId);
        const int from = v[moved];
        const int to = v[target];
        if (from == to)
            return sameOrderText();
        if (from < to) {
            for (int j = 0; j < zoneCount; ++j)
                v[j] -= int(v[j] >= from) & int(v[j] <= to);
        } else {
            for (int j = 0; j < zoneCount; ++j)
                v[j] += int(v[j] >= to) & int(v[j] <= from);
        }
        v[moved] = to;
    }

    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("更新Order列失败"));
    error = store.settingsHold();
    if (!error.isEmpty())
        return transaction.failed(error);
    PreparedStatements kept(store);
    void* statement = kept.keep(store.prepareUpdateOrder());
    if (!statement)
        return transaction.failed(QStringLiteral("更新Order列失败"));
    for (int j = 0; j < int(value.size()); ++j) {
        if (value[j] == before[j])
            continue;
        error = store.updateOrder(statement, ids.at(j), value[j]);
        if (!error.isEmpty())
            return transaction.failed(error);
    }
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("更新Order列失败"));
    return QString();
}
