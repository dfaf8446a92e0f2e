#ifndef SEARCHRESULTMODEL_H
#define SEARCHRESULTMODEL_H

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The nine fixed columns of both search results (category and level, attachment
// marker, archive number, year, retention period, organisation or issue, title,
// author, date), with their headers and widths. Cells are selectable, never
// editable; every cell and header reports its column's width, so sizing the
// columns measures no text.
class SearchResultModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit SearchResultModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList headers;
    QList<int> columnWidths;

protected:
    // The size hint of a cell of the column.
    QVariant cellSize(int column) const;
};

#endif // SEARCHRESULTMODEL_H
