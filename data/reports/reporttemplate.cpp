/*
 * Defines the standard printed forms as plain data and writes each one as a one-sheet .xlsx file.
 * standardTemplates returns four forms in a fixed order. Only the personnel form overrides the
 * default landscape orientation and row heights from the header. write lays out a merged title in
 * row 1 and headings in row 2. Below them it writes empty bordered cells in rows 3 to 22, then
 * sets row heights and the A4 page setup before saving. Every row and column position comes from
 * the header's constants, so a page always spans the same 22 rows.
 */
#include "reporttemplate.h"

#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxformat.h"
#include "xlsx/xlsxworksheet.h"

using namespace QXlsx;

QList<ReportTemplate> ReportTemplate::standardTemplates()
{
    QList<ReportTemplate> forms;

    ReportTemplate files;
    files.fileName = QStringLiteral("归档文件目录.xlsx");
    files.title = QStringLiteral("归档文件目录");
    // Widths sum to 121 character units here and in the next form, 120 in the third and 82 in the
    // portrait form; the test requires each sum to fit the printable paper width.
    files.columns = {{QStringLiteral("件号"), 8, false},    {QStringLiteral("档号"), 22, false},
                     {QStringLiteral("责任者"), 14, false}, {QStringLiteral("文号"), 14, false},
                     {QStringLiteral("题名"), 36, true},    {QStringLiteral("日期"), 11, false},
                     {QStringLiteral("页数"), 7, false},    {QStringLiteral("备注"), 9, false}};
    forms << files;

    ReportTemplate volumes;
    volumes.fileName = QStringLiteral("案卷目录.xlsx");
    volumes.title = QStringLiteral("案卷目录");
    volumes.columns = {{QStringLiteral("案卷号"), 8, false},    {QStringLiteral("档号"), 22, false},
                       {QStringLiteral("案卷题名"), 35, true},  {QStringLiteral("责任者"), 14, false},
                       {QStringLiteral("起止日期"), 18, false}, {QStringLiteral("页数"), 7, false},
                       {QStringLiteral("保管期限"), 9, false},  {QStringLiteral("备注"), 8, false}};
    forms << volumes;

    ReportTemplate inVolume;
    inVolume.fileName = QStringLiteral("卷内文件目录.xlsx");
    inVolume.title = QStringLiteral("卷内文件目录");
    inVolume.columns = {{QStringLiteral("序号"), 6, false},    {QStringLiteral("档号"), 22, false},
                        {QStringLiteral("责任者"), 14, false}, {QStringLiteral("文号"), 14, false},
                        {QStringLiteral("题名"), 38, true},    {QStringLiteral("日期"), 11, false},
                        {QStringLiteral("页数"), 7, false},    {QStringLiteral("备注"), 8, false}};
    forms << inVolume;

    ReportTemplate personnel;
    personnel.fileName = QStringLiteral("干部人事档案目录.xlsx");
    personnel.title = QStringLiteral("干部人事档案目录");
    // Seven columns fit a portrait page. The taller rows fill it: 40 + 30 + 20 × 32 = 710 points,
    // about 9.9 inches, against about 7 inches (504 points) for the defaults.
    personnel.landscape = false;
    personnel.titleHeight = 40;
    personnel.headingHeight = 30;
    personnel.dataHeight = 32;
    personnel.columns = {{QStringLiteral("类号"), 8, false}, {QStringLiteral("材料名称"), 40, true},
                         {QStringLiteral("年"), 7, false},   {QStringLiteral("月"), 5, false},
                         {QStringLiteral("日"), 5, false},   {QStringLiteral("页数"), 7, false},
                         {QStringLiteral("备注"), 10, false}};
    forms << personnel;
    return forms;
}

bool ReportTemplate::write(const QString& path, QString* error) const
{
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    // Worksheet columns are counted from 1, so the loop below runs c from 1 to this count and
    // reads columns.at(c - 1).
    const int lastColumn = columns.size();

    Format titleFormat;
    titleFormat.setFontName(QStringLiteral("黑体"));
    titleFormat.setFontSize(18);
    titleFormat.setFontBold(true);
    titleFormat.setHorizontalAlignment(Format::AlignHCenter);
    titleFormat.setVerticalAlignment(Format::AlignVCenter);
    sheet->write(TitleRow, 1, title, titleFormat);
    // The merge spans every column, so the title is centred over the whole table width.
    sheet->mergeCells(CellRange(TitleRow, 1, TitleRow, lastColumn), titleFormat);

    Format headingFormat;
    headingFormat.setFontName(QStringLiteral("宋体"));
    headingFormat.setFontSize(11);
    headingFormat.setFontBold(true);
    headingFormat.setHorizontalAlignment(Format::AlignHCenter);
    headingFormat.setVerticalAlignment(Format::AlignVCenter);
    headingFormat.setTextWrap(true);
    headingFormat.setBorderStyle(Format::BorderThin);

    Format dataFormat;
    dataFormat.setFontName(QStringLiteral("宋体"));
    dataFormat.setFontSize(10);
    dataFormat.setVerticalAlignment(Format::AlignVCenter);
    dataFormat.setTextWrap(true);
    dataFormat.setBorderStyle(Format::BorderThin);

    for (int c = 1; c <= lastColumn; ++c) {
        const Column& column = columns.at(c - 1);
        sheet->write(HeadingRow, c, column.heading, headingFormat);
        sheet->setColumnWidth(c, c, column.width);
        // Each column gets its own copy of the shared data format, so its alignment does not carry
        // over to the next column.
        Format cellFormat = dataFormat;
        cellFormat.setHorizontalAlignment(column.leftAligned ? Format::AlignLeft : Format::AlignHCenter);
        // Blank cells still carry their borders, which draws the empty grid and makes the sheet's
        // used range end at row FirstDataRow + DataRows - 1 = 22.
        for (int r = FirstDataRow; r < FirstDataRow + DataRows; ++r)
            sheet->writeBlank(r, c, cellFormat);
    }
    sheet->setRowHeight(TitleRow, TitleRow, titleHeight);
    sheet->setRowHeight(HeadingRow, HeadingRow, headingHeight);
    sheet->setRowHeight(FirstDataRow, FirstDataRow + DataRows - 1, dataHeight);

    // A4 (paper code 9) with half-inch side margins.
    sheet->setPageMargins(0.5, 0.5, 0.6, 0.6, 0.3, 0.3);
    sheet->setPageSetupAttribute(QStringLiteral("paperSize"), QStringLiteral("9"));
    sheet->setPageSetupAttribute(QStringLiteral("orientation"),
                                 landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    // The reason is copied only when the caller passed a place for it; error may be null.
    if (!doc.saveAs(path)) {
        if (error)
            *error = doc.errorString();
        return false;
    }
    return true;
}
