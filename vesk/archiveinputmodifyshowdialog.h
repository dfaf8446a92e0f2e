#ifndef ARCHIVEINPUTMODIFYSHOWDIALOG_H
#define ARCHIVEINPUTMODIFYSHOWDIALOG_H

#include <QDialog>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "datamodel/veskarchiveleveldata.h"

QT_BEGIN_NAMESPACE
class Ui_ArchiveInputModifyShowDialog;
class QTableView;
class QTableWidgetItem;
QT_END_NAMESPACE

class ArchiveInputModifyShowItemPanel;
class BuArchiveCategoryLevel;
class VeskArchiveGirdViewModel;
struct UserDataForUI;

// The record entry form of one level: one field editor per column, laid out in
// rows, and the record's electronic files below. Modes: "add" (a new record, or
// the record at a row for editing), "insert" (a new record before a row) and
// "show". The form works on the level data, grid model and view it is given and
// changes them itself when it saves.
class ArchiveInputModifyShowDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ArchiveInputModifyShowDialog(QWidget* parent = nullptr);
    ~ArchiveInputModifyShowDialog() override;

    QString init(QString mode, UserDataForUI* userData, VeskArchiveLevelData* levelData, int row,
                 VeskArchiveGirdViewModel* model, QTableView* view, QList<VeskArchiveLevelFilterData>& filters);
    void updateUI(QString columnId);
    QString save();
    // Sizes the form to fit the available area of a screen (the form's own size
    // at most); the constructor fits it to its screen.
    void fitToScreen(const QRect& available);

    bool saved = false;
    // After a successful save, what failed once the record was stored (the
    // renumbering of the records after an inserted one), for the user; empty
    // when nothing did.
    QString saveNotice;

    // For the tests and the callers: what the form holds now.
    QString currentMode() const { return mode; }
    int currentRow() const { return row; }
    const QList<ArchiveInputModifyShowItemPanel*>& fieldEditors() const { return items; }
    ArchiveInputModifyShowItemPanel* fieldEditor(const QString& columnId) const;

public slots:
    void on_save_pushButton_clicked();
    void on_new_pushButton_clicked();
    void on_edit_pushButton_clicked();
    void on_previous_pushButton_clicked();
    void on_next_pushButton_clicked();
    void on_files_add_pushButton_clicked();
    void on_files_remove_pushButton_clicked();
    void on_files_clear_pushButton_clicked();
    void on_files_show_pushButton_clicked();
    void on_files_tableWidget_itemDoubleClicked(QTableWidgetItem* item);
    void on_files_tableWidget_itemSelectionChanged();

public:
    QString copyAttachments(QStringList& files);
    QString moveAttachments(QStringList sources, QStringList targets);

private:
    void initItems(QList<BuSysArchiveColumnData> columns, bool editable);
    void initForAdd();
    void initForInsert();
    void initForShow();
    // Recomputes the combined columns that use columnId, every one for an empty id.
    void updateUiItemCombine(QString columnId);
    // The value a part of a combined column takes, as the store will have it.
    QString combinePartValue(const QString& columnId, const ArchiveInputModifyShowItemPanel* combined) const;
    void updateAttachmentTableWidget(QStringList names);
    void hideAttachmentPanel(bool hide);
    void prefillLocked();
    void fillFromRecord();
    // Fills every editor with the value the record at row holds, combined
    // columns included, as the store gave it back.
    void showStoredRecord();
    // Shows the record at newRow (previous and next) and sets the step buttons.
    void stepTo(int newRow);
    void loadFiles();
    void focusFirstEditable();
    void updateFilesLabel();
    void selectRow(int recordRow);
    // Renumbers the records from an inserted one on, with their index
    // documents, all or nothing; "" or the reason nothing was renumbered.
    QString renumberAfterInsert(BuArchiveCategoryLevel& business);
    // The category's folder of electronic files, ending with "/"
    // (BuPath::categoryFolder); "" when the category's name cannot serve as a
    // folder name or the folder is a link, and then *refusal (when given)
    // says so.
    QString categoryFolder(QString* refusal = nullptr) const;
    // The data directory's "files/" folder, and the name of the category's
    // folder below it.
    QString filesRoot() const;
    QString categoryName() const;
    // The file a row of the attachment table stands for: a new local file by its
    // own path, a stored one under the category's folder; "" when it would leave it.
    QString rowPath(int tableRow) const;
    bool isNewFileRow(int tableRow) const;
    void showError(const QString& text);

    Ui_ArchiveInputModifyShowDialog* ui;
    QString mode;
    VeskArchiveLevelData* levelData = nullptr; // not owned
    int row = -1;
    VeskArchiveGirdViewModel* model = nullptr; // not owned
    QTableView* view = nullptr;                // not owned
    UserDataForUI* userData = nullptr;         // not owned
    QList<VeskArchiveLevelFilterData> filters;
    bool filesChanged = false;
    QString qzhColumnId;
    QString qzh;
    QList<ArchiveInputModifyShowItemPanel*> items;
    QStringList storedNames; // the files the shown record owns, as loaded
    int combining = 0;       // depth of combined columns being recomputed
    QSize designedSize;      // the form's size on a screen large enough
    int designedScrollWidth = 0;
};

#endif // ARCHIVEINPUTMODIFYSHOWDIALOG_H
