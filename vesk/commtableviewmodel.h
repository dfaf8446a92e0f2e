#ifndef COMMTABLEVIEWMODEL_H
#define COMMTABLEVIEWMODEL_H

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include "datamodel/busysarchivecolumndata.h"

// A plain editable table of strings. The owner fills the public lists directly,
// between beginUpdate and endUpdate. Element 0 of a row is a hidden key; the cell
// of column c is element c + 1. An edit through setData reports the changed cell.
class CommTableViewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CommTableViewModel(QObject* parent = nullptr);
    ~CommTableViewModel() override;

    void beginUpdate();
    void endUpdate();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QList<BuSysArchiveColumnData> columns;
    QList<QStringList> rows;

private:
    bool holdsCell(const QModelIndex& index) const;
};

#endif // COMMTABLEVIEWMODEL_H
