#ifndef MAKEINBOXDIALOG_H
#define MAKEINBOXDIALOG_H

#include <functional>

#include <QDialog>
#include <QItemSelection>
#include <QList>
#include <QString>
#include <QStringList>

#include "commtableviewmodel.h"
#include "datamodel/veskarchiveleveldata.h"

class BuArchiveCategoryLevel;
class BuVeskArchiveCategoryData;
class QTableView;
class QValidator;
class Ui_MakeInBoxDialog;
struct UserDataForUI;

// The boxing dialog "组盒": assigns the file records (level 1) of an arranged
// category to boxes (records of level 0). A file belongs to a box when its fonds
// number, year, retention period, 机构(问题) and box number equal the box's. Every
// operation is one transaction of the business layer; the tables change in place
// only after it committed.
class MakeInBoxDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MakeInBoxDialog(QWidget* parent = nullptr);
    ~MakeInBoxDialog() override;

    // Prepares the dialog for the category; "" or the message to show.
    QString init(UserDataForUI* userData, BuVeskArchiveCategoryData* category);
    // Lists the file records of one box in the box's-files table; "" or the load error.
    QString loadInbox(QString boxNumber);
    // Creates a box of the last query; "" or the error (not shown).
    QString createBox(int boxNumber);
    // Puts the given rows of the upper table into the box; shows and returns the error.
    QString moveinBox(QList<int> rows, QString boxNumber);
    // Takes the selected rows of the box's-files table out of their box; shows and returns the error.
    QString moveoutBox();

    // Connected by init to the selection models of the box table, the upper table
    // and the box's-files table.
    void on_hehao_tableView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void on_hehaoempty_tableView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void on_hehaoinbox_tableView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

public slots:
    void on_nd_lineEdit_textChanged(const QString& text);
    void on_bgqx_lineEdit_textChanged(const QString& text);
    void on_bgqx_comboBox_currentIndexChanged(int index);
    void on_jgwt_lineEdit_textChanged(const QString& text);
    void on_jgwt_comboBox_currentIndexChanged(int index);
    void on_ok_pushButton_clicked();
    void on_heHao_tableView_clicked(const QModelIndex& index);
    void on_newBox_toolButton_clicked();
    void on_editBox_toolButton_clicked();
    void on_remove_toolButton_clicked();
    void on_moveInBox_toolButton_clicked();
    void on_moveOutBox_toolButton_clicked();
    void on_startRow_lineEdit_textChanged(const QString& text);
    void on_endRow_lineEdit_textChanged(const QString& text);
    void on_makebox_lineEdit_textChanged(const QString& text);
    void on_makbox_toolButton_clicked();

private:
    // The conditions of the last query on one level: its fonds-number, year and
    // retention-period columns where it has them, and box number op boxNumber.
    QList<VeskArchiveLevelFilterData> queryFilters(const QString& qzhColumnId, const QString& ndColumnId,
                                                   const QString& bgqxColumnId, const QString& hhColumnId,
                                                   const QString& op, const QString& boxNumber) const;
    // All matching records of the level's arranged zone under the last query's 机构(问题).
    QString loadLevel(BuArchiveCategoryLevel& level, const QList<VeskArchiveLevelFilterData>& filters,
                      QList<VeskArchiveLevelRecordData>& records);
    // The file rows of the last query whose box number is boxNumber.
    QString loadFiles(const QString& boxNumber, QList<QStringList>& rows);
    // The box columns and values of a new box numbered n; "盒号已存在" when the
    // box table shows n already.
    QString newBoxValues(int boxNumber, QStringList& columnIds, QStringList& values) const;
    QStringList boxRow(const VeskArchiveLevelRecordData& record) const;
    QStringList fileRow(const VeskArchiveLevelRecordData& record) const;
    // Replaces file rows just written by the records as stored now; a row whose
    // record cannot be read gets the box number written.
    void showStored(QList<QStringList>& rows, const QString& number) const;
    // The rows of a model replaced (or changed) with the view's selection cleared,
    // its selection list emptied and the buttons set again.
    void changeRows(CommTableViewModel& model, const std::function<void(QList<QStringList>& rows)>& change);
    // Moves rows (highest first) of one file table to the other with their box number set.
    void moveRows(CommTableViewModel& from, CommTableViewModel& to, const QList<int>& rows, const QString& number);
    // Runs a boxing operation together with the index documents of the records
    // it changes: the catalogue values of the file records fileIds and of the
    // boxes boxIds are written into their documents, the documents of the
    // removed boxes go; all of it is stored or nothing. "" or the error.
    QString withDocuments(const QStringList& fileIds, const QStringList& boxIds, const QStringList& removedBoxIds,
                          const std::function<QString()>& work);
    void updateQueryButton();
    void updateMoveInButton();
    void updateMakeBoxButton();
    void fitColumns(QTableView* view);
    int rowOfBox(int number, int except = -1) const;

    Ui_MakeInBoxDialog* ui;
    UserDataForUI* userData = nullptr;
    BuVeskArchiveCategoryData* category = nullptr;
    QString qzh;
    QString queryNd;
    QString queryBgqx;
    QString queryJgwt;
    QString ndText;
    QString bgqxText;
    QString jgwtText;
    QString boxQzhColumnId, boxNdColumnId, boxBgqxColumnId, boxJgwtColumnId;
    QString fileQzhColumnId, fileNdColumnId, fileBgqxColumnId, fileJgwtColumnId;
    QString boxHhColumnId;
    QList<int> boxColumnPositions;
    QString fileHhColumnId;
    QList<int> fileColumnPositions;
    CommTableViewModel emptyModel;
    CommTableViewModel boxModel;
    CommTableViewModel inBoxModel;
    BuArchiveCategoryLevel* boxLevel = nullptr;
    BuArchiveCategoryLevel* fileLevel = nullptr;
    QValidator* validator = nullptr;
    QList<int> selectedBoxRows, selectedEmptyRows, selectedInBoxRows;
};

#endif // MAKEINBOXDIALOG_H
