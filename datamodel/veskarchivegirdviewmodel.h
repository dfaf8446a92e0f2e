#ifndef VESKARCHIVEGIRDVIEWMODEL_H
#define VESKARCHIVEGIRDVIEWMODEL_H

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QStringList>

#include "veskarchiveleveldata.h"

// Read-only table model of the records of one level: the level's list columns, preceded
// by an attachment column when the level names its attachment files. The level data is
// not owned and must outlive the model; its users change the records themselves between
// beginUpdate() and endUpdate(), and call refresh() after changing a record in place.
class VeskArchiveGirdViewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    VeskArchiveGirdViewModel(VeskArchiveLevelData* levelData, QObject* parent = nullptr);
    ~VeskArchiveGirdViewModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void beginUpdate();
    void endUpdate();
    void refresh(int row);
    void refresh(QString recordId);
    void refresh(QStringList recordIds);

    bool isAttachment() const;
    // One entry per model column: 1 "int", 2 "float", 0 otherwise and for the attachment column.
    QList<int> columnsIsNumber() const;

    // Fixed at construction; read them, do not change them.
    VeskArchiveLevelData* levelData = nullptr;
    QList<BuSysArchiveColumnData> showColumns; // the level's list columns
    QMap<int, int> columnMap;                  // list position -> index in the records' values
    bool attachment = false;                   // model column 0 is the attachment column

private:
    // Position in showColumns of a model column; -1 for the attachment column or out of range.
    int showPosition(int modelColumn) const;
    const VeskArchiveLevelRecordData* record(int row) const;
};

#endif // VESKARCHIVEGIRDVIEWMODEL_H
