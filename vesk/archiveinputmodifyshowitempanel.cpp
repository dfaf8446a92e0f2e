/*
 * Each instance edits one column: setColumnInfo must come first, and init then reads the level's
 * rules to choose and configure an editor, lock the column if needed and fix the panel's size. A
 * zero-fill rule can combine with any other rule, but an option list, numbering and combining
 * exclude each other in that order. Typed edits, choices and setValue all update `value`, set
 * `modified` and call the form's updateUI with the column id, so the form can recompute combined
 * columns. Signal blockers keep the display changes the code makes itself from re-entering those
 * slots.
 */
#include "archiveinputmodifyshowitempanel.h"
#include "ui_archiveinputmodifyshowitempanel.h"

#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include "archiveinputmodifyshowdialog.h"
#include "business/buzerofill.h"

namespace {
// A panel is 18 pixels per character of the column's maxSize, kept within these bounds; wider
// columns switch to the multi-line editor.
const int maxWidth = 920;
const int minWidth = 100;
} // namespace

ArchiveInputModifyShowItemPanel::ArchiveInputModifyShowItemPanel(QDialog* dialog, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_ArchiveInputModifyShowItemPanel)
    , dialog(dialog)
{
    // All three editors start hidden and init shows the one the column needs; a panel whose init
    // returns early shows none.
    ui->setupUi(this);
    ui->comboBox->hide();
    ui->lineEdit->hide();
    ui->textEdit->hide();
    ui->textEdit->setTabChangesFocus(true);
    ui->checkBox->setFocusPolicy(Qt::NoFocus);
}

ArchiveInputModifyShowItemPanel::~ArchiveInputModifyShowItemPanel()
{
    delete ui;
}

void ArchiveInputModifyShowItemPanel::setColumnInfo(BuVeskArchiveCategoryLevelData* level, QString columnId,
                                                    QString value)
{
    // init reads these three fields, so they must be set before it runs.
    this->level = level;
    this->columnId = columnId;
    this->value = value;
}

void ArchiveInputModifyShowItemPanel::showText(const QString& text)
{
    // Both editors get the text so whichever is shown later already holds it; without the blockers
    // the text edit's slot would strip spaces and line breaks from value.
    const QSignalBlocker lineBlocker(ui->lineEdit);
    const QSignalBlocker textBlocker(ui->textEdit);
    ui->lineEdit->setText(text);
    ui->textEdit->setPlainText(text);
}

void ArchiveInputModifyShowItemPanel::init()
{
    if (!level || columnId.isEmpty())
        return;
    BuSysArchiveColumnData column;
    if (!level->getColumn(columnId, column))
        return;
    QString dataType = column.dataType;
    bool isRequired = column.isNotNull;
    bool isEdit = column.isEdit;

    int length = 0;
    // A zero-fill column becomes numeric whatever its type, and the length is kept for padding
    // when editing finishes.
    if (level->getFillZero(columnId, length)) {
        dataType = QStringLiteral("int");
        ui->lineEdit->show();
        fillZeroLength = length;
    }

    QList<BuSysComboxData> items;
    QStringList conditions;
    QList<BuSysArchiveCombineData> parts;
    if (level->getCombox(columnId, items)) {
        ui->comboBox->show();
        comboxes = items;
        isCombox = true;
        {
            const QSignalBlocker blocker(ui->comboBox);
            for (const BuSysComboxData& item : qAsConst(items))
                ui->comboBox->addItem(item.name, item.code);
            // Filled under the blocker, so building the list and starting with no choice neither
            // sets value nor marks the panel modified.
            ui->comboBox->setCurrentIndex(-1);
        }
        // A list of one entry is chosen at once.
        if (items.size() == 1)
            ui->comboBox->setCurrentIndex(0);
    } else if (level->getInc(columnId, conditions)) {
        dataType = QStringLiteral("int");
        isRequired = false;
        isEdit = true;
        ui->lineEdit->show();
        isInc = true;
        // value holds the previous number: "41" becomes "42", and an empty one becomes -1 and then
        // "0". The check box stays unchecked and disabled, so clear always empties the number.
        if (value.isEmpty())
            value = QStringLiteral("-1");
        ui->checkBox->setChecked(false);
        ui->checkBox->setEnabled(false);
        // "0" asks the business layer to number the record itself.
        value = QString::number(value.toInt() + 1);
        showText(value);
        // The form learns the number at once, so combined columns that use it are recomputed.
        notifyForm();
    } else if (level->getCombine(columnId, parts)) {
        // A combined column is never typed in; the form fills it through setValue from its parts.
        isRequired = false;
        isEdit = false;
        ui->lineEdit->show();
        showText(value);
        isCombine = true;
        combines = parts;
    } else {
        ui->lineEdit->show();
        showText(value);
    }

    // A numeric type overrides the editor chosen above, an option list included. As a complete
    // value the validator takes "-12.5" or "7" but not "+3" or "1.".
    if (dataType == QLatin1String("int")) {
        ui->lineEdit->show();
        ui->textEdit->hide();
        ui->comboBox->hide();
        showText(value);
        ui->lineEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^(-?\\d+)(\\.\\d+)?$")), this));
    }

    // A locked column disables whichever editor is shown and keeps its check box checked, so clear
    // leaves its value in place.
    if (!isEdit) {
        editable = false;
        if (!ui->comboBox->isHidden())
            ui->comboBox->setEnabled(false);
        else
            ui->lineEdit->setEnabled(false);
        ui->checkBox->setChecked(true);
        ui->checkBox->setEnabled(false);
        modified = true;
    }

    name = column.name;
    required = isRequired;
    // A required column is marked only by its red caption.
    if (required) {
        QPalette pal = ui->columnName->palette();
        pal.setColor(QPalette::All, QPalette::WindowText, Qt::red);
        ui->columnName->setPalette(pal);
    }
    ui->columnName->setText(name);

    // maxSize 3 gives 54, raised to 100; maxSize 60 gives 1080, cut to 920, and a text column then
    // moves to the multi-line editor at height 75. An option list keeps its combo box.
    int width = 18 * column.maxSize;
    int height = 50;
    if (width < minWidth)
        width = minWidth;
    if (width > maxWidth) {
        width = maxWidth;
        if (!ui->lineEdit->isHidden() || !ui->textEdit->isHidden()) {
            ui->lineEdit->hide();
            ui->textEdit->show();
            showText(value);
            height = 75;
        }
    }
    // Equal minimum and maximum fix the panel's size in the form's rows.
    setMinimumSize(width, height);
    setMaximumSize(width, height);
    ui->checkBox->setFocusPolicy(Qt::NoFocus);
}

void ArchiveInputModifyShowItemPanel::notifyForm()
{
    // When dialog is not the record form, the cast gives null and nobody is told.
    if (ArchiveInputModifyShowDialog* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog))
        form->updateUI(columnId);
}

void ArchiveInputModifyShowItemPanel::on_lineEdit_textChanged(const QString& text)
{
    // Every keystroke updates value; zero padding waits until editing finishes.
    modified = true;
    value = text;
    notifyForm();
}

void ArchiveInputModifyShowItemPanel::on_lineEdit_editingFinished()
{
    // The value is padded to fillZeroLength when the user leaves the field. The blocker keeps
    // setText from re-entering the text slot, so modified and the notice are set here, and only
    // when the shown text changes.
    if (fillZeroLength != 0)
        value = BuZeroFill::pad(value, fillZeroLength);
    const QSignalBlocker blocker(ui->lineEdit);
    if (ui->lineEdit->text() != value) {
        ui->lineEdit->setText(value);
        modified = true;
        notifyForm();
    }
}

void ArchiveInputModifyShowItemPanel::on_textEdit_textChanged()
{
    // Typed text is stored without its line breaks and spaces; the editor keeps
    // showing them. A value the form sets is assigned as it is (setValue).
    modified = true;
    // Typing "ab c" on one line and " d" on the next stores "abcd".
    QString text = ui->textEdit->toPlainText();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char(' '));
    value = text;
    notifyForm();
}

void ArchiveInputModifyShowItemPanel::on_comboBox_currentIndexChanged(int index)
{
    modified = true;
    // No choice (index -1) empties value; an entry without a code stores its name.
    if (index < 0) {
        value.clear();
    } else {
        const QString data = ui->comboBox->itemData(index).toString();
        value = data.isEmpty() ? ui->comboBox->itemText(index) : data;
    }
    notifyForm();
}

void ArchiveInputModifyShowItemPanel::setValue(QString v)
{
    if (isCombox) {
        // A leftover unlisted entry is removed first, so it is neither matched nor left at the
        // end. v may name an entry by code or by name.
        dropUnlistedEntry();
        for (int i = 0; i < comboxes.size() && !v.isEmpty(); ++i) {
            if (comboxes.at(i).code == v || comboxes.at(i).name == v) {
                // Setting the index it already has emits no signal, so the slot is called
                // directly.
                if (ui->comboBox->currentIndex() == i) {
                    // Same entry: the value is set again all the same.
                    on_comboBox_currentIndexChanged(i);
                } else {
                    ui->comboBox->setCurrentIndex(i);
                }
                return;
            }
        }
        // An empty value shows no choice; a value the list does not have is
        // shown as an entry of its own and kept, never replaced by the entry
        // chosen before.
        {
            const QSignalBlocker blocker(ui->comboBox);
            if (v.isEmpty()) {
                ui->comboBox->setCurrentIndex(-1);
            } else {
                // The unlisted entry always goes after the listed ones, at index comboxes.size(),
                // which is where dropUnlistedEntry looks for it.
                ui->comboBox->addItem(v, v);
                ui->comboBox->setCurrentIndex(ui->comboBox->count() - 1);
                unlistedEntry = true;
            }
        }
        // The signals were blocked above, so value, modified and the notice are set here by hand.
        value = v;
        modified = true;
        notifyForm();
        return;
    }
    // Assigned directly: the text stays exactly as given.
    showText(v);
    value = v;
    modified = true;
    notifyForm();
}

void ArchiveInputModifyShowItemPanel::dropUnlistedEntry()
{
    if (!unlistedEntry)
        return;
    unlistedEntry = false;
    const QSignalBlocker blocker(ui->comboBox);
    const int current = ui->comboBox->currentIndex();
    // The unlisted entry is always last; if it was the choice, the list returns to no choice.
    ui->comboBox->removeItem(comboxes.size());
    if (current == comboxes.size())
        ui->comboBox->setCurrentIndex(-1);
}

void ArchiveInputModifyShowItemPanel::clear()
{
    // A checked box keeps the value for the next record, and a locked column is always checked.
    // Clearing does not notify the form.
    if (ui->checkBox->isChecked())
        return;
    {
        const QSignalBlocker lineBlocker(ui->lineEdit);
        const QSignalBlocker textBlocker(ui->textEdit);
        const QSignalBlocker comboBlocker(ui->comboBox);
        ui->lineEdit->clear();
        ui->textEdit->clear();
        ui->comboBox->setCurrentIndex(-1);
        dropUnlistedEntry();
    }
    // A cleared column counts as untouched until it is edited again.
    value.clear();
    modified = false;
}

void ArchiveInputModifyShowItemPanel::setEditable(bool b)
{
    editable = b;
    ui->comboBox->setEnabled(b);
    ui->lineEdit->setEnabled(b);
    ui->textEdit->setEnabled(b);
    // Locking checks and disables the check box, as init does for locked columns; unlocking leaves
    // the box as it is.
    if (!b) {
        ui->checkBox->setChecked(true);
        ui->checkBox->setEnabled(false);
    }
    modified = true;
}

bool ArchiveInputModifyShowItemPanel::isEditable() const
{
    return editable;
}

void ArchiveInputModifyShowItemPanel::setFocus()
{
    // The first shown editor gets focus, in the order line edit, text edit, combo box; a panel
    // with none shown does nothing.
    if (!ui->lineEdit->isHidden())
        ui->lineEdit->setFocus(Qt::OtherFocusReason);
    else if (!ui->textEdit->isHidden())
        ui->textEdit->setFocus(Qt::OtherFocusReason);
    else if (!ui->comboBox->isHidden())
        ui->comboBox->setFocus(Qt::OtherFocusReason);
}
