/*
 * Plans and carries out a move of selected rows to a target row, both in the store through
 * BuArchiveCategoryLevel and in the loaded record list, keeping the two in the same order. The
 * constructor fixes first and delta. move() notes the ids and then makes one store call for a
 * gapless run (moveRun, mirrorRun) or one call per record (moveOneByOne, mirrorOne).
 * collectGroups, called before move, captures the condition values of the selection. Afterwards
 * renumberRows picks the matching rows of window(), renumber sends them through a catalogue change
 * and reloads them, and movedRows finds the records again by sysId.
 */
#include "recordordermove.h"

#include <algorithm>

#include <QHash>

#include "indexedcatalogue.h"

#include "business/buarchivecategorylevel.h"
#include "datamodel/veskarchivegirdviewmodel.h"

RecordOrderMove::RecordOrderMove(const QList<int>& rows, int target)
    : rows(rows)
    , target(target)
{
    // An empty selection keeps first at -1 and delta at 0. A positive delta means moving down; for
    // example, rows {2,3} with target 6 give first 2 and delta 4.
    if (!rows.isEmpty()) {
        first = rows.first();
        delta = target - first;
    }
}

bool RecordOrderMove::changesNothing() const
{
    // A target inside the selection makes the whole move a no-op, even when the selection has
    // gaps.
    return rows.isEmpty() || rows.contains(target);
}

bool RecordOrderMove::isRun() const
{
    // For example, {4,5,6} gives 6-4+1 == 3, so it is a run; {4,6} gives 3 != 2, so it is not.
    return !rows.isEmpty() && rows.last() - rows.first() + 1 == rows.size();
}

QList<int> RecordOrderMove::window() const
{
    QList<int> out;
    // Moving down takes first..target. Moving up takes target..first plus the selected rows, since
    // those below first move too. For example, rows {5,8} with target 2 give {2,3,4,5,8}.
    if (delta > 0) {
        for (int r = first; r <= target; ++r)
            out.append(r);
    } else {
        for (int r = target; r <= first; ++r)
            out.append(r);
        out += rows;
    }
    // Sorting and then std::unique leave each row once, in ascending order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// Numbering groups

QStringList RecordOrderMove::conditionValues(const VeskArchiveLevelData& data, int row, const QStringList& columns)
{
    QStringList values;
    for (const QString& column : columns) {
        QString value;
        // The result of getValue is not checked here; collectGroups has already kept only the
        // conditions the first selected row can read.
        data.getValue(row, column, value);
        values.append(value);
    }
    return values;
}

void RecordOrderMove::collectGroups(const VeskArchiveLevelData& data, const QList<BuSysArchiveIncreasementData>& rules)
{
    groups.clear();
    if (rows.isEmpty())
        return;
    // Consecutive rules of one column form its condition list.
    QList<QStringList> lists;
    QString column;
    for (const BuSysArchiveIncreasementData& rule : rules) {
        // Rules are split into lists by runs of the same columnId. For example, rules A/x, A/y,
        // B/z, A/w give [x,y], [z], [w], because a column that comes back later starts a new list.
        if (lists.isEmpty() || rule.columnId != column) {
            lists.append(QStringList());
            column = rule.columnId;
        }
        lists.last().append(rule.conditionColumnId);
    }
    for (const QStringList& list : qAsConst(lists)) {
        Group group;
        QString probe;
        for (const QString& condition : list) {
            // A condition is kept once, and only if the first selected row can read it; probe only
            // receives the value and is otherwise unused.
            if (data.getValue(rows.first(), condition, probe) && !group.conditions.contains(condition))
                group.conditions.append(condition);
        }
        // A list with no readable condition yields no group.
        if (group.conditions.isEmpty())
            continue;
        for (int row : qAsConst(rows))
            group.values.insert(conditionValues(data, row, group.conditions));
        groups.append(group);
    }
}

bool RecordOrderMove::hasGroups() const
{
    return !groups.isEmpty();
}

QList<int> RecordOrderMove::renumberRows(const VeskArchiveLevelData& data) const
{
    QList<int> out;
    for (int row : window()) {
        // Rows of the window that lie outside the list are skipped.
        if (row < 0 || row >= data.records.size())
            continue;
        for (const Group& group : groups) {
            // A row matches when its tuple of condition values equals a selected record's tuple in
            // any group; the break adds it only once.
            if (group.values.contains(conditionValues(data, row, group.conditions))) {
                out.append(row);
                break;
            }
        }
    }
    return out;
}

QString RecordOrderMove::renumber(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data,
                                  VeskArchiveGirdViewModel* model, IndexedCatalogue::Change& change) const
{
    const QList<int> renumbered = renumberRows(data);
    QStringList ids;
    for (int row : renumbered)
        ids.append(data.records.at(row).sysId);
    // With no rows to renumber, the store is not called and the result is success.
    if (ids.isEmpty())
        return QString();
    // The change is given the level and ids before run wraps op.renumber. On an error, the method
    // returns before the list is touched.
    change.rewrite(data.categoryLevel, ids);
    const QString error
        = change.run(QStringLiteral("重新编号失败"), [&op, &ids]() { return op.renumber(ids); });
    if (!error.isEmpty())
        return error;
    // The renumbered records as stored, read a few hundred to a query.
    QList<VeskArchiveLevelRecordData> stored;
    op.loadArchivesByIds(ids, stored);
    // Reloaded records are matched by sysId, not by position, so the order of stored does not
    // matter; a row whose record was not reloaded keeps its old data.
    QHash<QString, int> at;
    for (int i = 0; i < stored.size(); ++i)
        at.insert(stored.at(i).sysId, i);
    if (model)
        model->beginUpdate();
    for (int i = 0; i < renumbered.size(); ++i) {
        const auto found = at.constFind(ids.at(i));
        if (found != at.constEnd())
            data.records[renumbered.at(i)] = stored.at(found.value());
    }
    if (model)
        model->endUpdate();
    return QString();
}

// ---------------------------------------------------------------------------
// Moving

QString RecordOrderMove::move(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data, VeskArchiveGirdViewModel* model,
                              int zoneMarker)
{
    // Reset, so that each call reports only its own ids and moves.
    movedIds.clear();
    moved = false;
    if (changesNothing())
        return QString();
    for (int row : qAsConst(rows)) {
        // Any selected row or target outside the list aborts before the store is touched.
        if (row < 0 || row >= data.records.size() || target < 0 || target >= data.records.size())
            return QStringLiteral("行号超出范围");
    }
    for (int row : qAsConst(rows))
        movedIds.append(data.records.at(row).sysId);
    return isRun() ? moveRun(op, data, model, zoneMarker) : moveOneByOne(op, data, model, zoneMarker);
}

bool RecordOrderMove::anyMoved() const
{
    return moved;
}

QString RecordOrderMove::moveRun(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data,
                                 VeskArchiveGirdViewModel* model, int zoneMarker)
{
    // The store gets the ids, the record now at target, and the direction; the list changes only
    // if the store succeeds.
    const QString error = op.moveBlock(movedIds, data.records.at(target).sysId, delta > 0, zoneMarker);
    if (!error.isEmpty())
        return error;
    if (model)
        model->beginUpdate();
    mirrorRun(data.records, first, rows.size(), target);
    if (model)
        model->endUpdate();
    moved = true;
    return QString();
}

QString RecordOrderMove::moveOneByOne(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data,
                                      VeskArchiveGirdViewModel* model, int zoneMarker)
{
    QStringList errors;
    // shift follows the records that earlier moves have displaced. For example, with rows {2,5}
    // and delta 5, once row 2 goes to 7 the record of row 5 sits at 4, so current is 5 - 1.
    const int last = data.records.size() - 1;
    int shift = 0;
    for (int r : qAsConst(rows)) {
        const int current = r + shift;
        // The destination is clamped to the list; when clamping lands on current, the record is
        // skipped.
        const int to = qBound(0, current + delta, last);
        if (to == current)
            continue;
        const QString error = op.move(data.records.at(current).sysId, data.records.at(to).sysId, zoneMarker);
        // A failed record stays in place, its error text is kept once, and the loop goes on with
        // the next record.
        if (!error.isEmpty()) {
            if (!errors.contains(error))
                errors.append(error);
            continue;
        }
        if (model)
            model->beginUpdate();
        mirrorOne(data.records, current, to);
        if (model)
            model->endUpdate();
        moved = true;
        if (to > current)
            --shift;
    }
    return errors.join(QLatin1Char('\n'));
}

void RecordOrderMove::mirrorOne(QList<VeskArchiveLevelRecordData>& records, int current, int to)
{
    // The copy takes the order number of the record at to, and it is inserted before the old entry
    // is removed.
    VeskArchiveLevelRecordData copy = records.at(current);
    copy.userOrder = records.at(to).userOrder;
    // For example, with orders 10..14 at rows 0..4, moving 1→3 lowers rows 2 and 3 to 11 and 12,
    // and the copy gets 13, giving 10,11,12,13,14.
    if (to > current) {
        for (int r = current + 1; r <= to; ++r)
            --records[r].userOrder;
        records.insert(to + 1, copy);
        records.removeAt(current);
    } else if (to < current) {
        for (int r = to; r < current; ++r)
            ++records[r].userOrder;
        // Inserting at to pushes the original one place down, so it is removed from current+1.
        records.insert(to, copy);
        records.removeAt(current + 1);
    }
}

void RecordOrderMove::mirrorRun(QList<VeskArchiveLevelRecordData>& records, int first, int count, int target)
{
    // targetOrder is read before any order number changes.
    const int targetOrder = records.at(target).userOrder;
    // For example, with first 2, count 2, target 5 and orders 0..6, rows 4 and 5 drop to 2 and 3,
    // the rotation puts the run at rows 4 and 5, and the run gets 4 and 5.
    if (target >= first + count) {
        for (int r = first + count; r <= target; ++r)
            records[r].userOrder -= count;
        std::rotate(records.begin() + first, records.begin() + first + count, records.begin() + target + 1);
        for (int i = 0; i < count; ++i)
            records[target - count + 1 + i].userOrder = targetOrder - (count - 1 - i);
    } else if (target < first) {
        for (int r = target; r < first; ++r)
            records[r].userOrder += count;
        std::rotate(records.begin() + target, records.begin() + first, records.begin() + first + count);
        for (int i = 0; i < count; ++i)
            records[target + i].userOrder = targetOrder + i;
    }
}

QList<int> RecordOrderMove::movedRows(const VeskArchiveLevelData& data) const
{
    // Scanning the list top to bottom yields ascending rows; ids no longer in the list yield
    // nothing.
    const QSet<QString> ids(movedIds.cbegin(), movedIds.cend());
    QList<int> out;
    for (int row = 0; row < data.records.size(); ++row) {
        if (ids.contains(data.records.at(row).sysId))
            out.append(row);
    }
    return out;
}
