/*
 * Builds up to four filter rows for one level. init() fills each column box with a blank entry
 * followed by the columns and restores the caller's filters. A column change prepares its row's
 * value widget and operators. getFilters() turns the filled rows back into filter data, which OK
 * writes to the caller's list. A row offers a value combo when the level has choices for the
 * column, and a free line edit otherwise.
 */
#include "inputfilterdialog.h"
#include "ui_inputfilterdialog.h"

#include <QRegularExpressionValidator>

namespace {
const int conditionRows = 4;

bool isText(const BuSysArchiveColumnData& column)
{
    // Only columns typed "string" get the contains comparison; all others are compared as numbers.
    return column.dataType == QLatin1String("string");
}
} // namespace

InputFilterDialog::InputFilterDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_InputFilterDialog)
{
    ui->setupUi(this);
    // Until a column is chosen, each row offers the line edit.
    for (int row = 0; row < conditionRows; ++row)
        valueBox(row)->hide();
}

InputFilterDialog::~InputFilterDialog()
{
    delete ui;
}

// Valid rows are 0..3 only, as each lookup array has four entries.
QComboBox* InputFilterDialog::columnBox(int row) const
{
    QComboBox* boxes[] = {ui->column1, ui->column2, ui->column3, ui->column4};
    return boxes[row];
}

QComboBox* InputFilterDialog::operatorBox(int row) const
{
    QComboBox* boxes[] = {ui->condition1, ui->condition2, ui->condition3, ui->condition4};
    return boxes[row];
}

QLineEdit* InputFilterDialog::valueEdit(int row) const
{
    QLineEdit* edits[] = {ui->VlineEdit1, ui->VlineEdit2, ui->VlineEdit3, ui->VlineEdit4};
    return edits[row];
}

QComboBox* InputFilterDialog::valueBox(int row) const
{
    QComboBox* boxes[] = {ui->vcomboBox1, ui->vcomboBox2, ui->vcomboBox3, ui->vcomboBox4};
    return boxes[row];
}

void InputFilterDialog::column_currentIndexChanged(int row, int index)
{
    // Entry 0 is the blank one, so box entry k stands for columns[k-1]. A negative index from
    // clearing, or no level yet, leaves the row as it is.
    if (index <= 0 || index > columns.size() || !level)
        return;
    const BuSysArchiveColumnData& column = columns.at(index - 1);
    QList<BuSysComboxData> options;
    QLineEdit* edit = valueEdit(row);
    QComboBox* values = valueBox(row);
    if (level->getCombox(column.sysId, options)) {
        values->clear();
        for (const BuSysComboxData& option : qAsConst(options))
            values->addItem(option.name);
        edit->setValidator(nullptr);
        edit->hide();
        values->show();
    } else {
        edit->show();
        values->hide();
    }
    QComboBox* ops = operatorBox(row);
    ops->clear();
    if (isText(column)) {
        ops->addItem(QStringLiteral("等于"), QStringLiteral("="));
        ops->addItem(QStringLiteral("包含"), QStringLiteral("like"));
        edit->setValidator(nullptr);
    } else {
        ops->addItem(QStringLiteral("等于"), QStringLiteral("="));
        ops->addItem(QStringLiteral("大于"), QStringLiteral(">"));
        ops->addItem(QStringLiteral("小于"), QStringLiteral("<"));
        ops->addItem(QStringLiteral("大于等于"), QStringLiteral(">="));
        ops->addItem(QStringLiteral("小于等于"), QStringLiteral("<="));
        // Accepts an optional minus, digits and an optional fraction: "-12.5" passes, while ".5"
        // and "1e3" do not.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^(-?\\d+)(\\.\\d+)?$")), this));
    }
    // Each change starts the row on the first comparison, equality.
    ops->setCurrentIndex(0);
}

void InputFilterDialog::on_column1_currentIndexChanged(int index)
{
    column_currentIndexChanged(0, index);
}

void InputFilterDialog::on_column2_currentIndexChanged(int index)
{
    column_currentIndexChanged(1, index);
}

void InputFilterDialog::on_column3_currentIndexChanged(int index)
{
    column_currentIndexChanged(2, index);
}

void InputFilterDialog::on_column4_currentIndexChanged(int index)
{
    column_currentIndexChanged(3, index);
}

void InputFilterDialog::init(BuVeskArchiveCategoryLevelData* level, QList<BuSysArchiveColumnData> columns,
                             QList<VeskArchiveLevelFilterData>* filters)
{
    this->level = level;
    this->filters = filters;
    this->columns = columns;
    for (int row = 0; row < conditionRows; ++row) {
        QComboBox* box = columnBox(row);
        box->clear();
        box->addItem(QString(), 0);
        for (int i = 0; i < columns.size(); ++i)
            box->addItem(columns.at(i).name, i + 1);
        box->setCurrentIndex(0);
    }
    if (!filters)
        return;
    // Filters beyond four are not shown. Filter k goes to row k, and one whose column is not among
    // the given columns leaves that row blank.
    for (int k = 0; k < filters->size() && k < conditionRows; ++k) {
        const VeskArchiveLevelFilterData& filter = filters->at(k);
        int position = -1;
        for (int i = 0; i < columns.size() && position < 0; ++i) {
            if (columns.at(i).sysId == filter.columnId)
                position = i;
        }
        if (position < 0)
            continue;
        columnBox(k)->setCurrentIndex(position + 1);
        // Selecting the same entry again emits nothing: prepare the row all the same.
        column_currentIndexChanged(k, position + 1);
        // A stored value missing from the combo's choices leaves whatever entry the combo shows,
        // and an unknown operator falls back to the first.
        if (!valueBox(k)->isHidden()) {
            const int option = valueBox(k)->findText(filter.value, Qt::MatchExactly);
            if (option >= 0)
                valueBox(k)->setCurrentIndex(option);
        } else {
            valueEdit(k)->setText(filter.value);
        }
        const int op = operatorBox(k)->findData(filter.op);
        operatorBox(k)->setCurrentIndex(op >= 0 ? op : 0);
    }
}

QList<VeskArchiveLevelFilterData> InputFilterDialog::getFilters()
{
    QList<VeskArchiveLevelFilterData> result;
    for (int row = 0; row < conditionRows; ++row) {
        const int index = columnBox(row)->currentIndex();
        // Rows with the blank column, no comparison or no chosen combo entry are dropped, so later
        // rows move up in the result.
        if (index <= 0 || index > columns.size())
            continue;
        QComboBox* ops = operatorBox(row);
        if (ops->currentIndex() < 0)
            continue;
        const QString op = ops->currentData().toString();
        QString value;
        if (!valueBox(row)->isHidden()) {
            if (valueBox(row)->currentIndex() < 0)
                continue;
            value = valueBox(row)->currentText();
        } else {
            // Exactly as typed: "%" and "_" are plain characters of the value.
            value = valueEdit(row)->text();
        }
        result.append(VeskArchiveLevelFilterData(columns.at(index - 1).sysId, op, value));
    }
    return result;
}

void InputFilterDialog::on_ok_pushButton_clicked()
{
    if (filters)
        *filters = getFilters();
    done(1);
}

void InputFilterDialog::on_cancel_pushButton_clicked()
{
    done(0);
}

void InputFilterDialog::on_clear_pushButton_clicked()
{
    for (int row = 0; row < conditionRows; ++row) {
        // Index -1 makes the column handler return early, so the rows keep their widgets but
        // getFilters() drops them all; the caller's list changes only on OK.
        columnBox(row)->setCurrentIndex(-1);
        operatorBox(row)->setCurrentIndex(-1);
        valueBox(row)->setCurrentIndex(-1);
        valueEdit(row)->clear();
    }
}
