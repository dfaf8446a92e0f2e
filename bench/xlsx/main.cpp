// Spreadsheet benchmark: writing and reading 100,000 rows x 20 text columns
// (time and peak memory of each), the report view's save of that workbook
// (loaded, one cell written, saved as a new file), filling 50 pages of a
// report template, and the refusal of a row of cells without positions that
// runs past the last column. Each figure is printed beside a baseline
// measured here: the zip and XML work alone, without the library (for the
// refusal, the longest such row that opens).
#include "xlsx/xlsxcellrangecopy.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxsheetreader.h"
#include "xlsx/xlsxworksheet.h"

#include "../peakmemory.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <private/qzipreader_p.h>
#include <private/qzipwriter_p.h>

#include <cstdio>

using namespace QXlsx;

using PeakMemory::peakMegabytes;
using PeakMemory::resetPeak;

namespace {

constexpr int Rows = 100000;
constexpr int Columns = 20;

QString cellText(int row, int column)
{
    return QStringLiteral("档案%1-%2").arg(row).arg(column);
}

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// The sheet part a minimal writer would produce, zipped: the floor for writing.
double baselineWrite(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet><sheetData>";
    for (int r = 1; r <= Rows; ++r) {
        xml += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= Columns; ++c)
            xml += "<c t=\"inlineStr\"><is><t>" + cellText(r, c).toUtf8() + "</t></is></c>";
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter zip(&buffer);
    zip.setCompressionPolicy(QZipWriter::AlwaysCompress);
    zip.addFile(QStringLiteral("sheet.xml"), xml);
    zip.close();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(buffer.data());
    return seconds(timer);
}

// Unzipping the sheet part and walking its XML: the floor for reading.
double baselineRead(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QZipReader zip(path);
    const QByteArray xml = zip.fileData(QStringLiteral("xl/worksheets/sheet1.xml"));
    QXmlStreamReader reader(xml);
    qint64 texts = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::Characters)
            ++texts;
    if (texts == 0)
        std::printf("baseline read found no text\n");
    return seconds(timer);
}

// A workbook of one sheet whose row 2 holds cells cells without positions.
QByteArray unpositionedRow(int cells)
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter zip(&buffer);
    zip.setCompressionPolicy(QZipWriter::AlwaysCompress);
    zip.addFile(QStringLiteral("xl/workbook.xml"), "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel
                                                       + "\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                                                         "r:id=\"rId1\"/></sheets></workbook>");
    zip.addFile(QStringLiteral("xl/_rels/workbook.xml.rels"),
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\""
                    + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.addFile(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"2\">"
                                                                + QByteArray("<c><v>1</v></c>").repeated(cells)
                                                                + "</row></sheetData></worksheet>");
    zip.close();
    return buffer.data();
}

// The time the report view's reader and the import's reader take over the
// workbook at path, each from its opening to the end of its rows.
double readBoth(const QString& path, QString* error)
{
    struct Count : SheetReader::Rows
    {
        bool row(int, const QVector<SheetReader::CellValue>& cells, QString*) override
        {
            told += cells.size();
            return true;
        }
        void restart() override { told = 0; }
        qint64 told = 0;
    };
    QElapsedTimer timer;
    timer.start();
    Document doc(path);
    SheetReader reader;
    Count rows;
    if (!doc.load())
        *error = doc.errorString();
    else if (!reader.open(path) || !reader.readRows(rows))
        *error = reader.errorString();
    return seconds(timer);
}

} // namespace

int main(int argc, char** argv)
{
    // No display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.xlsx"));

    // Writing.
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    double fillTime = 0;
    {
        Document doc;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                doc.write(r, c, cellText(r, c));
        fillTime = seconds(timer);
        std::printf("  after filling the cells: peak %.0f MB\n", peakMegabytes());
        if (!doc.saveAs(big)) {
            std::printf("save failed: %s\n", qPrintable(doc.errorString()));
            return 1;
        }
    }
    const double writeTime = seconds(timer);
    const double writePeak = peakMegabytes();
    const double writeBase = baselineWrite(dir.filePath(QStringLiteral("base.zip")));
    std::printf("write %d x %d text cells: %.2f s (cells %.2f s, save %.2f s), peak %.0f MB, "
                "file %.1f MB; baseline %.2f s, ratio %.2f\n",
                Rows, Columns, writeTime, fillTime, writeTime - fillTime, writePeak, QFileInfo(big).size() / 1048576.0,
                writeBase, writeTime / writeBase);
    std::fflush(stdout);

    // Reading. A load that fails is printed with its reason, and the
    // benchmark goes on.
    resetPeak();
    timer.restart();
    double loadTime = 0;
    qint64 characters = 0;
    QString loadError;
    {
        Document doc(big);
        loadTime = seconds(timer);
        if (doc.load()) {
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c)
                    characters += doc.read(r, c).toString().size();
        } else {
            loadError = doc.errorString();
        }
    }
    const double readTime = seconds(timer);
    const double readPeak = peakMegabytes();
    const double readBase = baselineRead(big);
    if (loadError.isEmpty())
        std::printf("read %d x %d text cells: %.2f s (load %.2f s, cells %.2f s), peak %.0f MB, "
                    "%lld characters; baseline %.2f s, ratio %.2f\n",
                    Rows, Columns, readTime, loadTime, readTime - loadTime, readPeak,
                    static_cast<long long>(characters), readBase, readTime / readBase);
    else
        std::printf("read %d x %d text cells: load failed after %.2f s, peak %.0f MB: %s\n", Rows, Columns, readTime,
                    readPeak, qPrintable(loadError));
    std::fflush(stdout);

    // The report view's save of the workbook read: loaded as the view loads
    // it (every sheet), one cell written so that the sheet is saved changed,
    // saved to a new file.
    resetPeak();
    timer.restart();
    double saveLoadTime = 0;
    QString saveError;
    {
        Document doc(big);
        saveLoadTime = seconds(timer);
        if (!doc.load())
            saveError = doc.errorString();
        else if (!doc.write(2, 1, QStringLiteral("已改")) || !doc.saveAs(dir.filePath(QStringLiteral("saved.xlsx"))))
            saveError = QStringLiteral("save failed: ") + doc.errorString();
    }
    const double saveTime = seconds(timer);
    if (saveError.isEmpty())
        std::printf("report view save of it (load, one cell written, save as): %.2f s (load %.2f s, save %.2f s), "
                    "peak %.0f MB, file %.1f MB\n",
                    saveTime, saveLoadTime, saveTime - saveLoadTime, peakMegabytes(),
                    QFileInfo(dir.filePath(QStringLiteral("saved.xlsx"))).size() / 1048576.0);
    else
        std::printf("report view save of it: failed after %.2f s, peak %.0f MB: %s\n", saveTime, peakMegabytes(),
                    qPrintable(saveError));
    std::fflush(stdout);

    // A report template: 22-row pages (title, headings, 20 bordered rows).
    const QString templatePath = dir.filePath(QStringLiteral("template.xlsx"));
    {
        Document doc;
        Worksheet* sheet = doc.currentWorksheet();
        Format title;
        title.setFontBold(true);
        title.setFontSize(18);
        title.setHorizontalAlignment(Format::AlignHCenter);
        sheet->write(1, 1, QStringLiteral("归档文件目录"), title);
        sheet->mergeCells(CellRange(1, 1, 1, 8));
        Format boxed;
        boxed.setBorderStyle(Format::BorderThin);
        boxed.setTextWrap(true);
        for (int r = 2; r <= 22; ++r)
            for (int c = 1; c <= 8; ++c)
                sheet->write(r, c, r == 2 ? QVariant(QStringLiteral("列%1").arg(c)) : QVariant(), boxed);
        sheet->setRowHeight(1, 1, 36);
        sheet->setRowHeight(3, 22, 28);
        sheet->setColumnWidth(1, 8, 14);
        sheet->setPageMargins(0.6, 0.6, 0.8, 0.8);
        sheet->setPageSetupAttribute(QStringLiteral("paperSize"), QStringLiteral("9"));
        doc.saveAs(templatePath);
    }
    resetPeak();
    timer.restart();
    {
        Document doc(templatePath);
        Worksheet* sheet = doc.currentWorksheet();
        CellRangeCopy page = sheet->copyRange(1, 1, 22, 8);
        for (int p = 0; p < 50; ++p) {
            const int start = 1 + p * 22;
            if (p > 0)
                sheet->writeRange(start, 1, page);
            for (int r = 0; r < 20; ++r)
                for (int c = 1; c <= 8; ++c)
                    sheet->write(start + 2 + r, c, cellText(p * 20 + r + 1, c));
        }
        doc.saveAs(dir.filePath(QStringLiteral("filled.xlsx")));
    }
    const double reportTime = seconds(timer);
    timer.restart();
    {
        Document doc(templatePath);
        doc.saveAs(dir.filePath(QStringLiteral("copy.xlsx")));
    }
    const double reportBase = seconds(timer);
    std::printf("report template: open, fill 50 pages of 20 rows x 8 columns, save: %.3f s, peak %.0f MB; "
                "baseline open and save unchanged %.3f s, ratio %.1f\n",
                reportTime, peakMegabytes(), reportBase, reportTime / qMax(reportBase, 1e-6));
    std::fflush(stdout);

    // A row of 8,000,000 cells without positions, refused at the cell past
    // the last column by both readers; the baseline is the longest such row
    // that opens (16,384 cells).
    const QString refusedPath = dir.filePath(QStringLiteral("unpositioned.xlsx"));
    const QString fullPath = dir.filePath(QStringLiteral("full row.xlsx"));
    QFile refusedFile(refusedPath);
    QFile fullFile(fullPath);
    if (!refusedFile.open(QIODevice::WriteOnly) || refusedFile.write(unpositionedRow(8000000)) < 0
        || !fullFile.open(QIODevice::WriteOnly) || fullFile.write(unpositionedRow(16384)) < 0) {
        std::printf("could not write the workbooks of cells without positions\n");
        return 1;
    }
    refusedFile.close();
    fullFile.close();
    resetPeak();
    QString refusal;
    const double refusedTime = readBoth(refusedPath, &refusal);
    const double refusedPeak = peakMegabytes();
    QString fullError;
    const double fullTime = readBoth(fullPath, &fullError);
    std::printf("8,000,000 cells without positions in a %.0f KB file, both readers: %s after %.3f s, peak %.0f MB; "
                "baseline the full row of 16,384 %s in %.3f s, ratio %.1f\n",
                QFileInfo(refusedPath).size() / 1024.0, refusal.isEmpty() ? "read" : "refused", refusedTime,
                refusedPeak, fullError.isEmpty() ? "read" : "refused", fullTime, refusedTime / qMax(fullTime, 1e-6));
    return 0;
}
