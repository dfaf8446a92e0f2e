#ifndef RECORDORDERMOVE_H
#define RECORDORDERMOVE_H

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "datamodel/busysarchiveincreasementdata.h"
#include "datamodel/veskarchiveleveldata.h"

class BuArchiveCategoryLevel;
class VeskArchiveGirdViewModel;
namespace IndexedCatalogue {
class Change;
}

// Moving the selected records of a record panel's tab to another row, below the
// widgets: the moves in the store, the tab's loaded list changed in place to hold
// the same order numbers, and, on the arrangement page, the numbering groups of
// the moved records and the renumbering of the rearranged rows that share one.
// Rows are positions in the loaded list, from 0.
class RecordOrderMove
{
public:
    // rows: the selected rows, ascending; target: the row they go to.
    RecordOrderMove(const QList<int>& rows, int target);

    // True when nothing is to be done: no rows, or the target is one of them.
    bool changesNothing() const;
    // The selected rows follow each other without a gap.
    bool isRun() const;
    // The rows the moves rearrange, ascending, each once.
    QList<int> window() const;

    // Notes the numbering groups of the selected records; call before moving.
    // rules: the level's auto-number rules in stored order.
    void collectGroups(const VeskArchiveLevelData& data, const QList<BuSysArchiveIncreasementData>& rules);
    bool hasGroups() const;

    // Moves the records in the store and changes the loaded list to match, each
    // change between the model's beginUpdate() and endUpdate() (model may be null).
    // A run moves in one operation of the store and is rotated in the list at once;
    // other selections move one record at a time, a failed record staying in its
    // row. Returns the errors, each different text once, or "".
    QString move(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data, VeskArchiveGirdViewModel* model,
                 int zoneMarker);
    // At least one record was moved.
    bool anyMoved() const;
    // The rows of the window now holding a record that matches one of the groups.
    QList<int> renumberRows(const VeskArchiveLevelData& data) const;
    // Renumbers those rows' records in the store, all or nothing, with their
    // index documents (change, run once), and reloads them into the list. ""
    // or the reason nothing was renumbered.
    QString renumber(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data, VeskArchiveGirdViewModel* model,
                     IndexedCatalogue::Change& change) const;
    // The rows now holding the selected records, ascending, moved or not.
    QList<int> movedRows(const VeskArchiveLevelData& data) const;

    // The loaded list after one record's move from row current to row to, as the
    // store makes it: the record takes the order number of the record at to and
    // the records between shift by one towards its old place.
    static void mirrorOne(QList<VeskArchiveLevelRecordData>& records, int current, int to);
    // The loaded list after the move of the run of count records from row first to
    // target, as those single moves leave it, in one rotation.
    static void mirrorRun(QList<VeskArchiveLevelRecordData>& records, int first, int count, int target);

private:
    // One auto-number column with the condition columns of one run of its rules
    // that the loaded list can read, and the condition values of the selected records.
    struct Group
    {
        QStringList conditions;
        QSet<QStringList> values;
    };
    static QStringList conditionValues(const VeskArchiveLevelData& data, int row, const QStringList& columns);

    QString moveRun(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data, VeskArchiveGirdViewModel* model,
                    int zoneMarker);
    QString moveOneByOne(BuArchiveCategoryLevel& op, VeskArchiveLevelData& data, VeskArchiveGirdViewModel* model,
                         int zoneMarker);

    QList<int> rows;
    int target = -1;
    int first = -1;
    int delta = 0;
    QList<Group> groups;
    QStringList movedIds;
    bool moved = false;
};

#endif // RECORDORDERMOVE_H
