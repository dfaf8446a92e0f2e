#ifndef REPORTDIALOG_H
#define REPORTDIALOG_H

#include "datamodel/buarchivedata.h"
#include "datamodel/busysarchivereportdata.h"
#include "datamodel/busyscompanydata.h"
#include "datamodel/veskarchiveleveldata.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class Ui_ReportDialog;
class QPrinter;
QT_END_NAMESPACE

class XlsxTableView;
struct UserDataForUI;

// A print report filled from records on its spreadsheet template, shown,
// previewed, printed and saved. init fills the whole report in memory: the
// page template (sheet rows 1 to pageRow, columns 1 to pageCol) is pasted
// once per page below the previous one; once items are written once per page,
// repeated items in each of up to repeatRow rows. With child levels every page
// belongs to one record of the report's level and lists its descendants.
class ReportDialog : public QDialog
{
    Q_OBJECT

public:
    // zone: 0 for the arranged records, 1000000000 for the collection pool.
    ReportDialog(UserDataForUI* context, int zone, QWidget* parent = nullptr);
    ~ReportDialog() override;

    // Opens the report's template and fills it; "" or the message to show.
    // Every record printed is removed from records. Records whose pages would
    // pass the sheet's last row stay in records; show() tells how many.
    QString init(QList<VeskArchiveLevelRecordData>& records, BuVeskArchiveCategoryLevelData* level,
                 BuSysArchiveReportData& report);
    // Tells the records left out for want of sheet rows, when there are any,
    // then lays the filled sheet out and runs the dialog until the user closes it.
    void show();

    // Connected by hand to the preview dialog's paintRequested signal; as a plain
    // member function it is left alone by the connection of slots by name.
    // A print that lasts shows its progress after printProgressAfterMs and
    // can be cancelled; the window answers meanwhile. A print to a file that
    // is cancelled or fails leaves the file of that name as it was and says so.
    void on_previewdlg_paintRequested(QPrinter* printer);

    static int printProgressAfterMs;

public slots:
    void on_print_toolButton_clicked();
    void on_save_toolButton_clicked();

private:
    friend class TestReportDialog;

    using RecordLists = QMap<int, QList<VeskArchiveLevelRecordData>*>;
    using ColumnIds = QMap<int, QStringList*>;

    QString initArchives(QList<VeskArchiveLevelRecordData>& records, BuVeskArchiveCategoryLevelData* level);
    bool load(BuVeskArchiveCategoryLevelData* level, QList<int>& levels, RecordLists& recordLists, ColumnIds columnIds);
    QString initPageArchives(int startRow, int repeat, int& sequenceNumber, QList<int>& levels,
                             RecordLists& recordLists, ColumnIds& columnIds, QList<BuSysArchiveReportItemData>& items,
                             BuSysCompanyData& company);
    // The value of an item on the page being written; "" for none.
    QString itemValue(const BuSysArchiveReportItemData& item, bool repeated, int sequenceNumber,
                      RecordLists& recordLists, ColumnIds& columnIds, BuSysCompanyData& company);
    void regroupPersonnel(BuVeskArchiveCategoryLevelData* level, QList<int>& levels, RecordLists& recordLists,
                          ColumnIds& columnIds);
    static void cascade(QList<int>& levels, RecordLists& recordLists);
    // The level of number `number` on the chain from level down through childLevel.
    static BuVeskArchiveCategoryLevelData* chainLevel(BuVeskArchiveCategoryLevelData* level, int number);

    Ui_ReportDialog* ui;
    XlsxTableView* sheetView = nullptr;
    UserDataForUI* context;
    int pageNumber = 1;
    int zone;
    BuSysArchiveReportData report;
    int rqPosition = -1;
    int jqwtPosition = -1;
    int ztmPosition = -1;
    int headerCopyPosition = -1;
    bool personnelRules = false;
    // Set while filling when the next page or repeated row would pass the
    // sheet's last row.
    bool sheetFull = false;
    // The records init could not fill for want of sheet rows; "" when all fitted.
    QString sheetFullNotice;
};

#endif // REPORTDIALOG_H
