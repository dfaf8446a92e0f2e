#ifndef RECORDORDERADJUSTER_H
#define RECORDORDERADJUSTER_H

#include <QList>

class BuArchiveCategoryLevel;
class QTableView;
class QWidget;
class VeskArchiveGirdViewModel;
class VeskArchiveLevelData;

// The button "调整顺序" of both record panels: asks for the row, moves the
// selected records of the tab there (RecordOrderMove), renumbers on the
// arrangement page, selects the moved records again and shows the errors.
class RecordOrderAdjuster
{
public:
    // panel carries the wait cursor; view shows model (directly or through a
    // proxy) over data; rows: the selected rows of data, ascending; renumber: the
    // arrangement page's renumbering of the rearranged rows.
    static void run(QWidget* panel, QTableView* view, VeskArchiveGirdViewModel* model, VeskArchiveLevelData* data,
                    const QList<int>& rows, BuArchiveCategoryLevel& op, int zoneMarker, bool renumber);

    // Selects the view rows showing the given rows of the loaded list, in one
    // selection, instead of those selected before.
    static void selectRows(QTableView* view, VeskArchiveGirdViewModel* model, const QList<int>& rows);
};

#endif // RECORDORDERADJUSTER_H
