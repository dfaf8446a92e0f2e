/*
 * Presents one level's loaded records as a read-only Qt table. The constructor reads the level's
 * list columns once and maps each list position to that column's index in every record's values.
 * data() and headerData() go through that map after stepping past the optional leading attachment
 * column. Records are read live from the level data on each call, and the reset-based update and
 * refresh methods are how users of the records tell attached views that the content changed.
 */
#include "veskarchivegirdviewmodel.h"

#include "tesselresources.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QSize>

#include <algorithm>

namespace {

// Every cell size hint uses this fixed height; cell widths are clamped between the two widths
// below.
const int kCellHeight = 700;
const int kMinCellWidth = 40;
const int kMaxCellWidth = 700;
const int kHeaderHeight = 20;
// Caps the character count used to size integer column headers, so a large declared maxSize cannot
// produce a very wide header.
const int kMaxIntHeaderChars = 18;

} // namespace

VeskArchiveGirdViewModel::VeskArchiveGirdViewModel(VeskArchiveLevelData* levelData, QObject* parent)
    : QAbstractTableModel(parent)
    , levelData(levelData)
{
    initTesselResources();
    // Without a level the column lists stay empty and attachment stays false, so the model has no
    // columns even when records are loaded.
    const BuVeskArchiveCategoryLevelData* level = levelData ? levelData->categoryLevel : nullptr;
    if (!level)
        return;
    showColumns = level->getShowColumns();
    const QList<BuSysArchiveColumnData> columns = level->getColumns();
    // Matches each list column to the full column list by sysId, and the first match wins. A list
    // column with no match gets no map entry, so its cells show nothing. Example: list [B, D]
    // against columns [A, B, C, D] gives the map {0→1, 1→3}.
    for (int i = 0; i < showColumns.size(); ++i) {
        for (int j = 0; j < columns.size(); ++j) {
            if (columns.at(j).sysId == showColumns.at(i).sysId) {
                columnMap.insert(i, j);
                break;
            }
        }
    }
    // A non-empty attachments list on the level turns on the extra leading column for every
    // record.
    attachment = !level->attachments.isEmpty();
}

VeskArchiveGirdViewModel::~VeskArchiveGirdViewModel() = default;

int VeskArchiveGirdViewModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !levelData)
        return 0;
    return levelData->records.size();
}

int VeskArchiveGirdViewModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return showColumns.size() + (attachment ? 1 : 0);
}

int VeskArchiveGirdViewModel::showPosition(int modelColumn) const
{
    // Example: with the attachment column, model column 3 is list position 2. Model column 0
    // becomes -1 and is rejected like any position past the end.
    const int position = attachment ? modelColumn - 1 : modelColumn;
    return (position >= 0 && position < showColumns.size()) ? position : -1;
}

const VeskArchiveLevelRecordData* VeskArchiveGirdViewModel::record(int row) const
{
    if (!levelData || row < 0 || row >= levelData->records.size())
        return nullptr;
    // The pointer points into the live record list and is valid only until that list changes.
    return &levelData->records.at(row);
}

QVariant VeskArchiveGirdViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const VeskArchiveLevelRecordData* rec = record(index.row());
    if (!rec)
        return QVariant();

    // Attachment cell: empty for records with no files. Otherwise it shows an icon, plus a light
    // blue background when the files are in the full-text index.
    if (attachment && index.column() == 0) {
        if (rec->fileNumber == 0)
            return QVariant();
        if (role == Qt::DecorationRole)
            return QIcon(QStringLiteral(":icon/attachment.png"));
        if (role == Qt::BackgroundRole && rec->fullSearchIndex)
            return QBrush(QColor(135, 206, 250));
        return QVariant();
    }

    const int position = showPosition(index.column());
    if (position < 0)
        return QVariant();
    const auto mapped = columnMap.constFind(position);
    // A missing map entry and a record with too few values both count as no value, so short
    // records never index past their values list.
    const bool hasValue = mapped != columnMap.constEnd() && mapped.value() < rec->values.size();
    const QString value = hasValue ? rec->values.at(mapped.value()) : QString();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return hasValue ? QVariant(value) : QVariant();
    case Qt::SizeHintRole: {
        // Width is 10 pixels per character plus 30, clamped to 40..700. A 5-character value gives
        // 80, and a 100-character value gives 700. Cells without a value take the minimum width.
        const int width = std::clamp(10 * value.size() + 30, kMinCellWidth, kMaxCellWidth);
        return QSize(hasValue ? width : kMinCellWidth, kCellHeight);
    }
    default:
        return QVariant();
    }
}

bool VeskArchiveGirdViewModel::setData(const QModelIndex&, const QVariant&, int)
{
    // The grid is read-only: records change through the business layer, never here.
    return false;
}

QVariant VeskArchiveGirdViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Bounding by columnCount() first guarantees showPosition() below returns a valid list
    // position for every non-attachment section.
    if (section < 0 || section >= columnCount())
        return QVariant();

    if (attachment && section == 0) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("附件");
        if (role == Qt::SizeHintRole)
            return QSize(30, kHeaderHeight);
        return QVariant();
    }

    const BuSysArchiveColumnData& column = showColumns.at(showPosition(section));
    if (role == Qt::DisplayRole)
        return column.name;
    if (role == Qt::SizeHintRole) {
        // String columns give no size hint, which leaves their width to the view.
        if (column.dataType == QLatin1String("string"))
            return QVariant();
        // Example: an int column with a 4-character name and maxSize 30 uses min(30, 18) = 18
        // characters, so it is 144 pixels wide. A non-int column with maxSize 10 and a shorter
        // name gets 80.
        int chars = std::max(column.maxSize, column.name.size());
        if (column.dataType == QLatin1String("int"))
            chars = std::min(chars, kMaxIntHeaderChars);
        return QSize(8 * chars, kHeaderHeight);
    }
    return QVariant();
}

Qt::ItemFlags VeskArchiveGirdViewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void VeskArchiveGirdViewModel::beginUpdate()
{
    // Pairs with endUpdate(). Records should be replaced only between the two calls, so views
    // never read the list halfway through a change.
    beginResetModel();
}

void VeskArchiveGirdViewModel::endUpdate()
{
    endResetModel();
}

void VeskArchiveGirdViewModel::refresh(int row)
{
    // The row is ignored and the whole model is reset, so every view reloads all rows.
    Q_UNUSED(row)
    beginResetModel();
    endResetModel();
}

void VeskArchiveGirdViewModel::refresh(QString recordId)
{
    if (!levelData)
        return;
    // Only the first record with this sysId triggers a refresh, and an unknown id does nothing.
    for (int row = 0; row < levelData->records.size(); ++row) {
        if (levelData->records.at(row).sysId == recordId) {
            refresh(row);
            return;
        }
    }
}

void VeskArchiveGirdViewModel::refresh(QStringList recordIds)
{
    if (!levelData)
        return;
    // Each found id is removed from the local copy, so each listed id matches at most one record.
    // The scan stops once every id is found. Every match resets the whole model again.
    for (int row = 0; row < levelData->records.size() && !recordIds.isEmpty(); ++row) {
        const int found = recordIds.indexOf(levelData->records.at(row).sysId);
        if (found >= 0) {
            recordIds.removeAt(found);
            refresh(row);
        }
    }
}

bool VeskArchiveGirdViewModel::isAttachment() const
{
    return attachment;
}

QList<int> VeskArchiveGirdViewModel::columnsIsNumber() const
{
    QList<int> kinds;
    for (const BuSysArchiveColumnData& column : showColumns) {
        if (column.dataType == QLatin1String("int"))
            kinds.append(1);
        else if (column.dataType == QLatin1String("float"))
            kinds.append(2);
        else
            kinds.append(0);
    }
    // The attachment column's 0 is prepended only when there are list columns. A level with
    // attachments but no list columns therefore gets an empty list, although the model still
    // reports one column.
    if (attachment && !kinds.isEmpty())
        kinds.prepend(0);
    return kinds;
}
