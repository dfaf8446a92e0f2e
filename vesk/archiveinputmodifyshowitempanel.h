#ifndef ARCHIVEINPUTMODIFYSHOWITEMPANEL_H
#define ARCHIVEINPUTMODIFYSHOWITEMPANEL_H

#include <QList>
#include <QString>
#include <QWidget>

#include "datamodel/buarchivedata.h"
#include "datamodel/busysarchivecombinedata.h"
#include "datamodel/busyscomboxdata.h"

QT_BEGIN_NAMESPACE
class Ui_ArchiveInputModifyShowItemPanel;
class QDialog;
QT_END_NAMESPACE

// The editor of one column on the record entry form: a caption, one editor (line
// edit, option list or multi-line text) and a check box that keeps the value when
// the form is cleared for the next record. It configures itself from the column
// and the level's zero-fill, option-list, numbering and combining rules, holds the
// value as it will be saved and tells the form after every change.
class ArchiveInputModifyShowItemPanel : public QWidget
{
    Q_OBJECT

public:
    ArchiveInputModifyShowItemPanel(QDialog* dialog, QWidget* parent = nullptr);
    ~ArchiveInputModifyShowItemPanel() override;

    void setColumnInfo(BuVeskArchiveCategoryLevelData* level, QString columnId, QString value);
    void init();
    void setValue(QString value);
    void clear();
    void setEditable(bool editable);
    bool isEditable() const;
    void setFocus();

    bool modified = false;
    QString name;
    QString columnId;
    QString value;
    bool required = false;
    bool isCombox = false;
    QList<BuSysComboxData> comboxes;
    bool isInc = false;
    bool isCombine = false;
    QList<BuSysArchiveCombineData> combines;
    int fillZeroLength = 0;
    Ui_ArchiveInputModifyShowItemPanel* ui;
    BuVeskArchiveCategoryLevelData* level = nullptr; // not owned
    QDialog* dialog = nullptr;                       // the owning form, not owned
    bool editable = true;

private slots:
    void on_lineEdit_textChanged(const QString& text);
    void on_lineEdit_editingFinished();
    void on_textEdit_textChanged();
    void on_comboBox_currentIndexChanged(int index);

private:
    // Tells the owning form that the value changed.
    void notifyForm();
    void showText(const QString& text);
    // Removes the entry that showed a value the option list does not have.
    void dropUnlistedEntry();

    bool unlistedEntry = false; // the combo box ends with such an entry
};

#endif // ARCHIVEINPUTMODIFYSHOWITEMPANEL_H
