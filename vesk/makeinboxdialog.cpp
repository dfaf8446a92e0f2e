/*
 * A dialog for putting files into boxes. init splits the category's box level (0) and file level
 * (1) into column ids, and the query then fills three tables: boxes whose box number is set, files
 * whose box number is empty, and the files of one chosen box. Every row holds the record's sysId
 * at 0 and its box number at 1. Each write goes through withDocuments, which wraps one business
 * call in an IndexedCatalogue change. Only after the call succeeds are the tables updated, through
 * changeRows, which also clears the affected selection and buttons.
 */
#include "makeinboxdialog.h"
#include "ui_makeinboxdialog.h"

#include "desktophooks.h"
#include "indexedcatalogue.h"
#include "mainwindow.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/buarchivedata.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace {

// Every load and write of the dialog works on the arranged catalogue.
const int arrangedZone = 0;

// Shows text in a modal error box with no parent window and only an OK button.
void critical(const QString& text)
{
    QMessageBox::critical(nullptr, QStringLiteral("错误"), text, QMessageBox::Ok);
}

// The shown box number of a row, read as an integer (0 when it is none).
int boxNumberOf(const QStringList& row)
{
    // Column 0 is the sysId, so the box number is value 1 in box and file rows alike; a
    // non-numeric text also reads as 0.
    return row.value(1).toInt();
}

// Returns a descending copy. Removing rows in this order keeps the remaining indexes valid:
// removing {2, 5} as 5 then 2 hits both intended rows, where 2 first would shift the old row 5 to
// 4.
QList<int> highestFirst(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    return rows;
}

// Qt reports a row in selectedRows only when all of its columns are selected. The result is sorted
// ascending, and it is empty while the view has no selection model, which Qt creates only when a
// model is set.
QList<int> selectedRowsOf(QTableView* view)
{
    QList<int> rows;
    if (!view->selectionModel())
        return rows;
    const QModelIndexList indexes = view->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : indexes)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Where a file column of the given role goes in the file tables: box number,
// archive number, title, responsible party, date; -1 for other columns.
int fileRoleIndex(const BuSysArchiveColumnData& column)
{
    // The checks run in this order, so a column reporting several roles takes the first that
    // matches.
    if (column.isHH())
        return 0;
    if (column.isDH())
        return 1;
    if (column.isZTM())
        return 2;
    if (column.isZRZ())
        return 3;
    if (column.isRQ())
        return 4;
    return -1;
}

} // namespace

// The combo boxes stay hidden until init learns whether the levels offer lists of choices.
MakeInBoxDialog::MakeInBoxDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_MakeInBoxDialog)
{
    ui->setupUi(this);
    ui->bgqx_comboBox->hide();
    ui->jgwt_comboBox->hide();
    ui->label_jgwt_red->hide();
    ui->label_jgwt->show();
    // One digits-only validator, parented to the dialog, serves the year field and the three row
    // and box number fields.
    validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^(\\d+)$")), this);
    ui->nd_lineEdit->setValidator(validator);
    ui->startRow_lineEdit->setValidator(validator);
    ui->endRow_lineEdit->setValidator(validator);
    ui->makebox_lineEdit->setValidator(validator);
    // Column widths follow a sample of the rows, never all of them.
    for (QTableView* view : {ui->hehaoEmpty_tableView, ui->heHao_tableView, ui->hehaoInBox_tableView})
        view->horizontalHeader()->setResizeContentsPrecision(200);
}

// Owns the two level objects made in init, the generated form and the validator.
MakeInBoxDialog::~MakeInBoxDialog()
{
    delete boxLevel;
    delete fileLevel;
    delete ui;
    delete validator;
}

// ---------------------------------------------------------------------------
// Preparing, querying and listing

QString MakeInBoxDialog::init(UserDataForUI* userData, BuVeskArchiveCategoryData* category)
{
    // Returns an empty string on success, otherwise a message for the caller. On any error the
    // models and levels are left unset, and the query button's handler then returns at once
    // because boxLevel is null.
    this->userData = userData;
    this->category = category;
    // Level 0 must be the boxes and level 1 the files; with fewer than two levels there is nothing
    // to box.
    if (!category || category->levels.size() < 2)
        return QStringLiteral("该门类没有盒与文件两层目录，不能组盒");
    if (!userData || !userData->business)
        return QStringLiteral("没有登录");
    qzh = category->getQZH();

    // Records the file level's filter column ids. For the retention period column, the combo box
    // replaces the line edit only when the level has a list of choices for it.
    BuVeskArchiveCategoryLevelData* files = category->levels.at(1);
    QList<BuSysArchiveColumnData> fileColumns;
    QList<int> fileRoles;
    for (int i = 0; i < files->columns.size(); ++i) {
        const BuSysArchiveColumnData& column = files->columns.at(i);
        if (column.isQZH()) {
            fileQzhColumnId = column.sysId;
        } else if (column.isND()) {
            fileNdColumnId = column.sysId;
        } else if (column.isBGQX()) {
            fileBgqxColumnId = column.sysId;
            QList<BuSysComboxData> options;
            const bool listed = files->getCombox(column.sysId, options);
            if (listed) {
                ui->bgqx_comboBox->clear();
                for (const BuSysComboxData& option : qAsConst(options))
                    ui->bgqx_comboBox->addItem(option.name);
            }
            ui->bgqx_comboBox->setVisible(listed);
            ui->bgqx_lineEdit->setVisible(!listed);
        } else if (column.isJQWT()) {
            fileJgwtColumnId = column.sysId;
        }
        const int role = fileRoleIndex(column);
        if (role < 0)
            continue;
        // The insert point is the role capped at the current count, so the box number column (role
        // 0) always lands first and becomes row value 1. fileColumnPositions is kept parallel, so
        // fileRow reads the values in header order.
        const int at = qMin(role, fileColumns.size());
        fileColumns.insert(at, column);
        fileColumnPositions.insert(at, i);
        fileRoles.insert(at, role);
        if (role == 0)
            fileHhColumnId = column.sysId;
    }
    // The free-file table and the in-box table share the same file columns.
    emptyModel.columns = fileColumns;
    inBoxModel.columns = fileColumns;

    // When the category has second-level nodes, the value must be picked from a combo box and is
    // marked as required. Otherwise it is free text and may stay empty.
    const bool nodes = !category->secondDirs.isEmpty();
    if (nodes) {
        ui->jgwt_comboBox->clear();
        for (const BuVeskArchiveCategorySecondDirData* node : qAsConst(category->secondDirs))
            ui->jgwt_comboBox->addItem(node->combox.name);
    }
    ui->jgwt_comboBox->setVisible(nodes);
    ui->label_jgwt_red->setVisible(nodes);
    ui->jgwt_lineEdit->setVisible(!nodes);
    ui->label_jgwt->setVisible(!nodes);

    // Only the box number column is shown for boxes. The other ids serve the query filters and the
    // values of new boxes.
    BuVeskArchiveCategoryLevelData* boxes = category->levels.at(0);
    for (int j = 0; j < boxes->columns.size(); ++j) {
        const BuSysArchiveColumnData& column = boxes->columns.at(j);
        if (column.isHH()) {
            boxModel.columns.append(column);
            boxColumnPositions.append(j);
            boxHhColumnId = column.sysId;
        } else if (column.isQZH()) {
            boxQzhColumnId = column.sysId;
        } else if (column.isND()) {
            boxNdColumnId = column.sysId;
        } else if (column.isBGQX()) {
            boxBgqxColumnId = column.sysId;
        } else if (column.isJQWT()) {
            boxJgwtColumnId = column.sysId;
        }
    }
    // Boxes are found and files are matched through their box numbers, so both levels need that
    // column.
    if (boxHhColumnId.isEmpty())
        return QStringLiteral("盒目录未配置盒号");
    if (fileHhColumnId.isEmpty())
        return QStringLiteral("文件目录未配置盒号");

    // The models must be set first: only then do the views have the selection models whose signals
    // are connected below.
    ui->hehaoEmpty_tableView->setModel(&emptyModel);
    ui->heHao_tableView->setModel(&boxModel);
    ui->hehaoInBox_tableView->setModel(&inBoxModel);
    // Both levels work on the business session of the login.
    boxLevel = new BuArchiveCategoryLevel(userData->business->session(), boxes);
    fileLevel = new BuArchiveCategoryLevel(userData->business->session(), files);
    connect(ui->heHao_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MakeInBoxDialog::on_hehao_tableView_selectionChanged);
    connect(ui->hehaoEmpty_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MakeInBoxDialog::on_hehaoempty_tableView_selectionChanged);
    connect(ui->hehaoInBox_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MakeInBoxDialog::on_hehaoinbox_tableView_selectionChanged);
    return QString();
}

void MakeInBoxDialog::updateQueryButton()
{
    // A query needs a four-character year and a retention period. It also needs a second-level
    // value, but only when the combo box is shown. For example, a year of "202" keeps the button
    // disabled.
    ui->ok_pushButton->setEnabled(ndText.size() == 4 && !bgqxText.isEmpty()
                                  && (ui->jgwt_comboBox->isHidden() || !jgwtText.isEmpty()));
}

void MakeInBoxDialog::on_nd_lineEdit_textChanged(const QString& text)
{
    ndText = text;
    updateQueryButton();
}

void MakeInBoxDialog::on_bgqx_lineEdit_textChanged(const QString& text)
{
    bgqxText = text;
    updateQueryButton();
}

void MakeInBoxDialog::on_bgqx_comboBox_currentIndexChanged(int)
{
    bgqxText = ui->bgqx_comboBox->currentText();
    updateQueryButton();
}

void MakeInBoxDialog::on_jgwt_lineEdit_textChanged(const QString& text)
{
    // The free-text value is optional, so the query button does not depend on it and is not
    // refreshed here.
    jgwtText = text;
}

void MakeInBoxDialog::on_jgwt_comboBox_currentIndexChanged(int)
{
    jgwtText = ui->jgwt_comboBox->currentText();
    updateQueryButton();
}

void MakeInBoxDialog::fitColumns(QTableView* view)
{
    // Thanks to the precision set in the constructor, widths follow at most 200 sampled rows.
    view->resizeColumnsToContents();
}

QStringList MakeInBoxDialog::boxRow(const VeskArchiveLevelRecordData& record) const
{
    // Gives [sysId, box number]; value() yields an empty string for a missing position.
    QStringList row{record.sysId};
    for (int position : boxColumnPositions)
        row.append(record.values.value(position));
    return row;
}

// The values are read again and kept in the query fields. Later loads and new boxes use these kept
// values, not edits made after the query.
void MakeInBoxDialog::on_ok_pushButton_clicked()
{
    if (!boxLevel || !fileLevel)
        return;
    queryNd = ui->nd_lineEdit->text();
    queryBgqx = ui->bgqx_comboBox->isHidden() ? ui->bgqx_lineEdit->text() : ui->bgqx_comboBox->currentText();
    queryJgwt = ui->jgwt_comboBox->isHidden() ? ui->jgwt_lineEdit->text() : ui->jgwt_comboBox->currentText();

    QList<VeskArchiveLevelRecordData> boxes;
    // The filter "<>" with an empty text selects the boxes whose box number is set.
    QString error = loadLevel(
        *boxLevel,
        queryFilters(boxQzhColumnId, boxNdColumnId, boxBgqxColumnId, boxHhColumnId, QStringLiteral("<>"), QString()),
        boxes);
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    // The in-box table is emptied because the box it showed may not be in the new result.
    changeRows(inBoxModel, [](QList<QStringList>& rows) { rows.clear(); });
    changeRows(boxModel, [&](QList<QStringList>& rows) {
        rows.clear();
        for (const VeskArchiveLevelRecordData& box : qAsConst(boxes))
            rows.append(boxRow(box));
    });

    QList<QStringList> files;
    // An empty box number with "=" selects the files not yet in any box.
    error = loadFiles(QString(), files);
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    changeRows(emptyModel, [&files](QList<QStringList>& rows) { rows = files; });
    fitColumns(ui->hehaoEmpty_tableView);
    // Enabled only after a query, because new boxes take their filter values from it.
    ui->newBox_toolButton->setEnabled(true);
}

QList<VeskArchiveLevelFilterData> MakeInBoxDialog::queryFilters(const QString& qzhColumnId, const QString& ndColumnId,
                                                                const QString& bgqxColumnId, const QString& hhColumnId,
                                                                const QString& op, const QString& boxNumber) const
{
    // The fonds, year and retention period filters are added only when the level has those
    // columns, and the box number filter is always added. For a file level without a retention
    // period column, the filters are the fonds, the year and the box number.
    QList<VeskArchiveLevelFilterData> filters;
    if (!qzhColumnId.isEmpty())
        filters.append(VeskArchiveLevelFilterData(qzhColumnId, QStringLiteral("="), qzh));
    if (!ndColumnId.isEmpty())
        filters.append(VeskArchiveLevelFilterData(ndColumnId, QStringLiteral("="), queryNd));
    if (!bgqxColumnId.isEmpty())
        filters.append(VeskArchiveLevelFilterData(bgqxColumnId, QStringLiteral("="), queryBgqx));
    filters.append(VeskArchiveLevelFilterData(hhColumnId, op, boxNumber));
    return filters;
}

QString MakeInBoxDialog::loadLevel(BuArchiveCategoryLevel& level, const QList<VeskArchiveLevelFilterData>& filters,
                                   QList<VeskArchiveLevelRecordData>& records)
{
    // The 机构(问题) of the query goes as the one second-level name, with no code.
    QStringList names;
    QStringList codes;
    if (!queryJgwt.isEmpty()) {
        names.append(queryJgwt);
        codes.append(QString());
    }
    // The second-level value travels as a name rather than as a filter, and the arranged catalogue
    // is the zone loaded.
    return level.loadArchives(records, names, codes, filters, arrangedZone, 0, nullptr);
}

QString MakeInBoxDialog::loadFiles(const QString& boxNumber, QList<QStringList>& rows)
{
    // Appends to rows without clearing them; every caller passes an empty list.
    QList<VeskArchiveLevelRecordData> records;
    const QString error = loadLevel(
        *fileLevel,
        queryFilters(fileQzhColumnId, fileNdColumnId, fileBgqxColumnId, fileHhColumnId, QStringLiteral("="), boxNumber),
        records);
    if (!error.isEmpty())
        return error;
    for (const VeskArchiveLevelRecordData& record : qAsConst(records))
        rows.append(fileRow(record));
    return QString();
}

QStringList MakeInBoxDialog::fileRow(const VeskArchiveLevelRecordData& record) const
{
    QStringList row{record.sysId};
    for (int position : qAsConst(fileColumnPositions))
        row.append(record.values.value(position));
    return row;
}

void MakeInBoxDialog::showStored(QList<QStringList>& rows, const QString& number) const
{
    // The box number may be part of other columns (the archive number): each
    // row is read back as stored. One that cannot be read shows its new number.
    for (QStringList& row : rows) {
        // Value 0 of the row is the id read back; only when that read fails does column 1 get the
        // new number.
        VeskArchiveLevelRecordData record;
        if (fileLevel && fileLevel->loadArchive(row.value(0), record).isEmpty())
            row = fileRow(record);
        else if (row.size() > 1)
            row[1] = number;
    }
}

QString MakeInBoxDialog::loadInbox(QString boxNumber)
{
    // Replaces the in-box table with the files whose box number equals boxNumber; on a load error
    // the table stays as it was.
    if (!fileLevel)
        return QString();
    QList<QStringList> files;
    const QString error = loadFiles(boxNumber, files);
    if (!error.isEmpty())
        return error;
    changeRows(inBoxModel, [&files](QList<QStringList>& rows) { rows = files; });
    fitColumns(ui->hehaoInBox_tableView);
    return QString();
}

void MakeInBoxDialog::on_heHao_tableView_clicked(const QModelIndex& index)
{
    // A click loads the box's files. It also enables editing and removal, just as a selection of
    // box rows does.
    if (!index.isValid() || index.row() >= boxModel.rows.size())
        return;
    const QString error = loadInbox(boxModel.rows.at(index.row()).value(1));
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    ui->editBox_toolButton->setEnabled(true);
    ui->remove_toolButton->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Selections and buttons

void MakeInBoxDialog::changeRows(CommTableViewModel& model, const std::function<void(QList<QStringList>& rows)>& change)
{
    // Which view and selection list get cleared depends on which model this is; any model other
    // than the box or free-file one counts as the in-box model.
    model.beginUpdate();
    change(model.rows);
    model.endUpdate();
    // The reset drops the view's selection without a signal: what the buttons act
    // on goes with it.
    if (&model == &boxModel) {
        ui->heHao_tableView->clearSelection();
        selectedBoxRows.clear();
        // Called directly because no signal comes: with nothing selected, it disables the edit,
        // remove and move-in buttons.
        on_hehao_tableView_selectionChanged(QItemSelection(), QItemSelection());
    } else if (&model == &emptyModel) {
        ui->hehaoEmpty_tableView->clearSelection();
        selectedEmptyRows.clear();
        updateMoveInButton();
    } else {
        ui->hehaoInBox_tableView->clearSelection();
        selectedInBoxRows.clear();
        ui->moveOutBox_toolButton->setEnabled(false);
    }
}

void MakeInBoxDialog::updateMoveInButton()
{
    // Moving files in needs exactly one target box and at least one selected free file.
    ui->moveInBox_toolButton->setEnabled(selectedBoxRows.size() == 1 && !selectedEmptyRows.isEmpty());
}

void MakeInBoxDialog::on_hehao_tableView_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    selectedBoxRows = selectedRowsOf(ui->heHao_tableView);
    const bool any = !selectedBoxRows.isEmpty();
    ui->editBox_toolButton->setEnabled(any);
    ui->remove_toolButton->setEnabled(any);
    updateMoveInButton();
}

void MakeInBoxDialog::on_hehaoempty_tableView_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    selectedEmptyRows = selectedRowsOf(ui->hehaoEmpty_tableView);
    updateMoveInButton();
}

void MakeInBoxDialog::on_hehaoinbox_tableView_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    selectedInBoxRows = selectedRowsOf(ui->hehaoInBox_tableView);
    ui->moveOutBox_toolButton->setEnabled(!selectedInBoxRows.isEmpty());
}

void MakeInBoxDialog::updateMakeBoxButton()
{
    // Only checks that the three fields are filled; their values are checked when the button is
    // clicked.
    ui->makbox_toolButton->setEnabled(!ui->startRow_lineEdit->text().isEmpty() && !ui->endRow_lineEdit->text().isEmpty()
                                      && !ui->makebox_lineEdit->text().isEmpty());
}

void MakeInBoxDialog::on_startRow_lineEdit_textChanged(const QString&)
{
    updateMakeBoxButton();
}

void MakeInBoxDialog::on_endRow_lineEdit_textChanged(const QString&)
{
    updateMakeBoxButton();
}

void MakeInBoxDialog::on_makebox_lineEdit_textChanged(const QString&)
{
    updateMakeBoxButton();
}

// ---------------------------------------------------------------------------
// Boxes

QString MakeInBoxDialog::withDocuments(const QStringList& fileIds, const QStringList& boxIds,
                                       const QStringList& removedBoxIds, const std::function<QString()>& work)
{
    // Any existing level supplies the session handle. Without levels or a login, work runs alone,
    // outside a catalogue change.
    BuArchiveCategoryLevel* any = fileLevel ? fileLevel : boxLevel;
    if (!any || !userData)
        return work();
    // A level whose archive number combines the box number renumbers it.
    IndexedCatalogue::Change change(MainWindow::m_appPath, userData->dataPath, any->sessionHandle);
    // File ids and box ids get rewritten and removed box ids get dropped around work; callers pass
    // empty lists for the kinds an action does not touch.
    if (fileLevel)
        change.rewrite(fileLevel->levelData, fileIds);
    if (boxLevel)
        change.rewrite(boxLevel->levelData, boxIds);
    if (boxLevel)
        change.remove(boxLevel->levelData, removedBoxIds);
    return change.run(QStringLiteral("更新失败"), work);
}

int MakeInBoxDialog::rowOfBox(int number, int except) const
{
    // Compares integers, so a stored "07" matches 7. The except row is skipped, which lets an
    // edited box keep its own number.
    for (int row = 0; row < boxModel.rows.size(); ++row) {
        if (row != except && boxNumberOf(boxModel.rows.at(row)) == number)
            return row;
    }
    return -1;
}

QString MakeInBoxDialog::newBoxValues(int boxNumber, QStringList& columnIds, QStringList& values) const
{
    // Refuses a number already shown in the box table.
    if (rowOfBox(boxNumber) >= 0)
        return QStringLiteral("盒号已存在");
    // The first four go even when the box level lacks one: the business layer then
    // refuses the unknown column.
    columnIds = QStringList{boxQzhColumnId, boxNdColumnId, boxBgqxColumnId, boxHhColumnId};
    // The values are the fonds and the kept query values, with the box number as text.
    values = QStringList{qzh, queryNd, queryBgqx, QString::number(boxNumber)};
    if (!boxJgwtColumnId.isEmpty()) {
        columnIds.append(boxJgwtColumnId);
        values.append(queryJgwt);
    }
    return QString();
}

QString MakeInBoxDialog::createBox(int boxNumber)
{
    if (!boxLevel)
        return QString();
    QStringList columnIds;
    QStringList values;
    QString error = newBoxValues(boxNumber, columnIds, values);
    if (!error.isEmpty())
        return error;
    VeskArchiveLevelRecordData box;
    QStringList noFiles;
    // Saves one box with no files, then appends it to the box table, which clears the box
    // selection.
    error = boxLevel->saveArchives(columnIds, values, box, noFiles, arrangedZone);
    if (error.isEmpty())
        changeRows(boxModel, [&](QList<QStringList>& rows) { rows.append(boxRow(box)); });
    return error;
}

void MakeInBoxDialog::on_newBox_toolButton_clicked()
{
    // Suggests the largest shown number plus one: boxes 1, 3 and 7 suggest 8, and an empty table
    // suggests 1.
    int largest = 0;
    for (const QStringList& row : qAsConst(boxModel.rows))
        largest = qMax(largest, boxNumberOf(row));
    bool ok = false;
    const int number = DesktopHooks::getInt(nullptr, QStringLiteral("新建盒号"), QStringLiteral("输入新的盒号:"),
                                            largest + 1, 1, 99999, 1, &ok);
    if (!ok)
        return;
    const QString error = createBox(number);
    if (!error.isEmpty())
        critical(error);
}

void MakeInBoxDialog::on_editBox_toolButton_clicked()
{
    // Renumbering works on exactly one selected box.
    if (selectedBoxRows.size() != 1 || !boxLevel)
        return;
    const int row = selectedBoxRows.first();
    if (row >= boxModel.rows.size())
        return;
    const int old = boxNumberOf(boxModel.rows.at(row));
    bool ok = false;
    const int chosen = DesktopHooks::getInt(nullptr, QStringLiteral("编辑盒号"), QStringLiteral("输入新的盒号:"), old,
                                            1, 9999, 1, &ok);
    if (!ok || chosen == old)
        return;
    // A duplicate is refused; the box's own row is excluded from the check.
    if (rowOfBox(chosen, row) >= 0) {
        critical(QStringLiteral("盒号已存在"));
        return;
    }
    const QString number = QString::number(chosen);
    const QString boxId = boxModel.rows.at(row).value(0);
    // Loads the box's files, both to show them and to collect their ids for the renumbering.
    QString error = loadInbox(boxModel.rows.at(row).value(1));
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    QStringList fileIds;
    for (const QStringList& file : qAsConst(inBoxModel.rows))
        fileIds.append(file.value(0));
    // The box and all of its files get the new number in one business call, so box 3 with files a
    // and b becomes box 5 with a and b in box 5.
    error = withDocuments(fileIds, {boxId}, {}, [&]() {
        return boxLevel->renumberBox(boxId, boxHhColumnId, *fileLevel, fileIds, fileHhColumnId, number);
    });
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    changeRows(inBoxModel, [&](QList<QStringList>& rows) { showStored(rows, number); });
    VeskArchiveLevelRecordData box;
    // The box is read back as stored; if that read fails, only its number column is patched.
    const bool reread = boxLevel->loadArchive(boxId, box).isEmpty();
    changeRows(boxModel, [&](QList<QStringList>& rows) {
        if (reread)
            rows[row] = boxRow(box);
        else
            rows[row][1] = number;
    });
}

void MakeInBoxDialog::on_remove_toolButton_clicked()
{
    if (selectedBoxRows.isEmpty() || !boxLevel)
        return;
    // k is the size of the free-file table before any removed box's files are added.
    const int k = emptyModel.rows.size();
    const QList<int> boxRows = highestFirst(selectedBoxRows);
    QStringList boxIds;
    QStringList fileIds;
    QList<QStringList> takenOut; // in the order they are taken out
    for (int r : boxRows) {
        if (r >= boxModel.rows.size())
            continue;
        QList<QStringList> files;
        // A load error stops everything before withDocuments, so nothing has been written yet.
        const QString error = loadFiles(boxModel.rows.at(r).value(1), files);
        if (!error.isEmpty()) {
            critical(error);
            return;
        }
        for (QStringList& file : files) {
            // The box number shown is blanked; showStored later rereads each file as stored.
            file[1] = QString();
            fileIds.append(file.value(0));
            takenOut.append(file);
        }
        boxIds.append(boxModel.rows.at(r).value(0));
    }
    // All selected boxes and their files go to a single removeBoxes call.
    const QString error = withDocuments(fileIds, {}, boxIds, [&]() {
        return boxLevel->removeBoxes(boxIds, *fileLevel, fileIds, fileHhColumnId);
    });
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    showStored(takenOut, QString());
    // Each insert at k puts the file before the ones inserted earlier, so takenOut appears
    // reversed at the old end: a, b, c taken out show as c, b, a.
    changeRows(emptyModel, [&](QList<QStringList>& rows) {
        for (const QStringList& file : qAsConst(takenOut))
            rows.insert(k, file);
    });
    // The in-box table is emptied because the box it showed may be gone.
    changeRows(inBoxModel, [](QList<QStringList>& rows) { rows.clear(); });
    // boxRows is already highest first, so each removal leaves the remaining indexes valid.
    changeRows(boxModel, [&boxRows](QList<QStringList>& rows) {
        for (int r : boxRows) {
            if (r < rows.size())
                rows.removeAt(r);
        }
    });
    fitColumns(ui->hehaoEmpty_tableView);
}

// ---------------------------------------------------------------------------
// Files

void MakeInBoxDialog::moveRows(CommTableViewModel& from, CommTableViewModel& to, const QList<int>& rows,
                               const QString& number)
{
    // Each row goes to what was the end of the other table, before the rows moved
    // earlier: rows given highest first keep their order there.
    QList<QStringList> moved;
    // The rows are copied before either table changes, and from is shortened last, so rows still
    // indexes the original rows throughout.
    for (int r : rows)
        moved.append(from.rows.at(r));
    showStored(moved, number);
    changeRows(to, [&](QList<QStringList>& toRows) {
        const int k = toRows.size();
        for (const QStringList& row : qAsConst(moved))
            toRows.insert(k, row);
    });
    changeRows(from, [&rows](QList<QStringList>& fromRows) {
        for (int r : highestFirst(rows))
            fromRows.removeAt(r);
    });
    fitColumns(ui->hehaoEmpty_tableView);
    fitColumns(ui->hehaoInBox_tableView);
}

QString MakeInBoxDialog::moveinBox(QList<int> rows, QString boxNumber)
{
    if (!fileLevel)
        return QString();
    QList<int> valid;
    QStringList ids;
    for (int r : qAsConst(rows)) {
        // Skips rows out of range and repeated rows, so each file is written and moved only once.
        if (r >= 0 && r < emptyModel.rows.size() && !valid.contains(r)) {
            valid.append(r);
            ids.append(emptyModel.rows.at(r).value(0));
        }
    }
    // Writes boxNumber into the box number column of every chosen file in one update. On an error
    // the message is shown and returned, and both tables stay unchanged.
    const QString error
        = withDocuments(ids, {}, {}, [&]() { return fileLevel->updateArchives(ids, fileHhColumnId, boxNumber); });
    if (!error.isEmpty()) {
        critical(error);
        return error;
    }
    moveRows(emptyModel, inBoxModel, valid, boxNumber);
    return QString();
}

QString MakeInBoxDialog::moveoutBox()
{
    if (!fileLevel)
        return QString();
    QList<int> valid;
    QStringList ids;
    // Taken highest first so that moveRows keeps their order at the end of the free-file table.
    for (int r : highestFirst(selectedInBoxRows)) {
        if (r < inBoxModel.rows.size()) {
            valid.append(r);
            ids.append(inBoxModel.rows.at(r).value(0));
        }
    }
    const QString error
        = withDocuments(ids, {}, {}, [&]() { return fileLevel->updateArchives(ids, fileHhColumnId, QString()); });
    if (!error.isEmpty()) {
        critical(error);
        return error;
    }
    moveRows(inBoxModel, emptyModel, valid, QString());
    return QString();
}

void MakeInBoxDialog::on_moveInBox_toolButton_clicked()
{
    if (selectedBoxRows.size() != 1 || selectedBoxRows.first() >= boxModel.rows.size())
        return;
    // Highest first, as moveRows needs for the files to keep their order inside the box.
    moveinBox(highestFirst(selectedEmptyRows), boxModel.rows.at(selectedBoxRows.first()).value(1));
}

void MakeInBoxDialog::on_moveOutBox_toolButton_clicked()
{
    if (!selectedInBoxRows.isEmpty())
        moveoutBox();
}

void MakeInBoxDialog::on_makbox_toolButton_clicked()
{
    if (!boxLevel)
        return;
    // s and e are 1-based, inclusive rows of the free-file table. With 10 free files, s=3 and
    // e=50, e is clamped to 10 and shown back. An empty table makes e 0, so e < s and the input is
    // refused.
    int s = ui->startRow_lineEdit->text().toInt();
    int e = ui->endRow_lineEdit->text().toInt();
    if (s < 1) {
        ui->startRow_lineEdit->setText(QStringLiteral("1"));
        s = 1;
    }
    if (e > emptyModel.rows.size()) {
        e = emptyModel.rows.size();
        ui->endRow_lineEdit->setText(QString::number(e));
    }
    if (e < s) {
        ui->endRow_lineEdit->clear();
        critical(QStringLiteral("输入不正确"));
        return;
    }
    // Boxes are numbered from 1, as 新建 and 修改 allow.
    const int b = ui->makebox_lineEdit->text().toInt();
    if (b < 1) {
        critical(QStringLiteral("输入不正确"));
        return;
    }
    const QString number = QString::number(b);
    QList<int> rows;
    // Builds 0-based indexes highest first: s=3 and e=10 give 9 down to 2.
    for (int r = e - 1; r >= s - 1; --r)
        rows.append(r);
    // For an existing box, the files are only moved in; moveinBox shows its own errors.
    if (rowOfBox(b) >= 0) {
        moveinBox(rows, number);
        return;
    }
    // A new box and its files in one transaction: no file goes into a box that
    // could not be made.
    QStringList columnIds;
    QStringList values;
    QString error = newBoxValues(b, columnIds, values);
    QStringList fileIds;
    for (int r : qAsConst(rows))
        fileIds.append(emptyModel.rows.at(r).value(0));
    VeskArchiveLevelRecordData box;
    // withDocuments runs only when the box values were valid; either error is shown below.
    if (error.isEmpty())
        error = withDocuments(fileIds, {}, {}, [&]() {
            return boxLevel->saveBox(columnIds, values, box, *fileLevel, fileIds, fileHhColumnId, number);
        });
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    // The new box is added and the files are moved into the in-box table. Both changes clear the
    // selections, so the move buttons start disabled.
    changeRows(boxModel, [&](QList<QStringList>& boxRows) { boxRows.append(boxRow(box)); });
    moveRows(emptyModel, inBoxModel, rows, number);
}
