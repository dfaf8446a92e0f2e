#ifndef INPUTFILTERDIALOG_H
#define INPUTFILTERDIALOG_H

#include <QDialog>
#include <QList>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"

QT_BEGIN_NAMESPACE
class Ui_InputFilterDialog;
class QComboBox;
class QLineEdit;
QT_END_NAMESPACE

// The dialog "筛选": up to four conditions (column, comparison, value) on the
// searchable columns of one level, joined with "and". It only rewrites the
// caller's filter list, and only when OK is pressed.
class InputFilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit InputFilterDialog(QWidget* parent = nullptr);
    ~InputFilterDialog() override;

    void init(BuVeskArchiveCategoryLevelData* level, QList<BuSysArchiveColumnData> columns,
              QList<VeskArchiveLevelFilterData>* filters);
    QList<VeskArchiveLevelFilterData> getFilters();
    void column_currentIndexChanged(int row, int index);

public slots:
    void on_column1_currentIndexChanged(int index);
    void on_column2_currentIndexChanged(int index);
    void on_column3_currentIndexChanged(int index);
    void on_column4_currentIndexChanged(int index);
    void on_ok_pushButton_clicked();
    void on_cancel_pushButton_clicked();
    void on_clear_pushButton_clicked();

public:
    // The widgets of one condition row (0..3).
    QComboBox* columnBox(int row) const;
    QComboBox* operatorBox(int row) const;
    QLineEdit* valueEdit(int row) const;
    QComboBox* valueBox(int row) const;

private:
    Ui_InputFilterDialog* ui;
    QList<VeskArchiveLevelFilterData>* filters = nullptr; // not owned
    BuVeskArchiveCategoryLevelData* level = nullptr;      // not owned
    QList<BuSysArchiveColumnData> columns;
};

#endif // INPUTFILTERDIALOG_H
