#ifndef VESKSORTFILTERPROXYMODEL_H
#define VESKSORTFILTERPROXYMODEL_H

#include <QList>
#include <QSortFilterProxyModel>

// Sorts a record grid by column with a type per column: 1 integers, 2 floating
// point, anything else text (case-sensitive). With the attachment flag, column 0
// sorts by whether the record shows the attachment icon.
class VeskSortFilterProxyModel : public QSortFilterProxyModel
{
public:
    VeskSortFilterProxyModel(bool attachment, QList<int> columnTypes, QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QList<int> columnTypes;
    bool attachment;
};

#endif // VESKSORTFILTERPROXYMODEL_H
