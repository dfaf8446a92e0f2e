/*
 * Builds xlsx workbooks from a Sheet, which is a list of rows of QVariant cells, in one of two
 * ways. writeLibreOfficeStyle builds the sheet XML cell by cell and collects texts into a
 * shared-string table as it goes. It then zips the fixed package parts, the styles, the strings
 * and the sheet itself. writeOpenpyxl tags each cell with its type in JSON and pipes the array to
 * a python3 script that saves the file through openpyxl. formula() wraps a formula cell as a
 * Formula value, and writeSheet picks the writer by producer name.
 */
#ifndef IMPORTSHEETKIT_H
#define IMPORTSHEETKIT_H

// Workbooks for the import tests and the import benchmark: one in the style of
// LibreOffice written part by part, one written by openpyxl.

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <private/qzipwriter_p.h>

// A formula cell with its cached result.
struct ImportSheetKit_Formula
{
    // The formula text, escaped and written inside the cell's f element by the LibreOffice-style
    // writer.
    QString text;
    // The result written as the cell's v value; it also decides the cell type, and it is the only
    // part openpyxl receives.
    QVariant cached;
};

// Registered so formula() can wrap a Formula in a QVariant and both writers can spot one by
// comparing userType() with qMetaTypeId<Formula>().
Q_DECLARE_METATYPE(ImportSheetKit_Formula)

namespace ImportSheetKit {

using Formula = ImportSheetKit_Formula;
using Sheet = QList<QVariantList>;

inline QVariant formula(const QString& text, const QVariant& cached)
{
    return QVariant::fromValue(Formula{text, cached});
}

// Turns a 1-based column into letters in bijective base 26, taking letters from the right: 28
// gives (27 % 26) = 'B', then c = 27 / 26 = 1 gives 'A', so "AB". A column of 0 or less gives an
// empty name.
inline QString columnName(int column)
{
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar('A' + (c - 1) % 26));
    return name;
}

// Escapes &, <, > and double quotes, so the text can go into element content or an attribute.
inline QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A workbook in LibreOffice's style: texts in the shared-string table,
// booleans as t="b", dates as numbers with a date format (a custom one for
// dates, built-in 22 for date and time), formulas with their cached values.
inline bool writeLibreOfficeStyle(const QString& path, const Sheet& sheet)
{
    // The distinct texts in order of first use; a text's position here is its shared-string index.
    QStringList strings;
    QHash<QString, int> indexes;
    QString data;
    // Returns the index of a text, adding it on first use, so repeated texts share one entry: "a",
    // "b", "a" give 0, 1, 0.
    const auto shared = [&strings, &indexes](const QString& text) {
        auto it = indexes.constFind(text);
        if (it != indexes.constEnd())
            return it.value();
        strings.append(text);
        indexes.insert(text, strings.size() - 1);
        return strings.size() - 1;
    };
    // Converts to a spreadsheet serial: whole days since 1899-12-30 plus the fraction of the day.
    // For example, 1900-01-01 at 12:00 gives 2 + 43200000 / 86400000 = 2.5.
    const auto serial = [](const QDateTime& when) {
        return double(QDate(1899, 12, 30).daysTo(when.date())) + when.time().msecsSinceStartOfDay() / 86400000.0;
    };
    for (int r = 0; r < sheet.size(); ++r) {
        data += QStringLiteral("<row r=\"%1\">").arg(r + 1);
        for (int c = 0; c < sheet.at(r).size(); ++c) {
            const QVariant value = sheet.at(r).at(c);
            // An invalid cell writes no c element but still counts toward column positions, so the
            // next cell keeps its letter.
            if (!value.isValid())
                continue;
            // The cell reference, for example column 0 of row 0 gives "A1".
            const QString ref = columnName(c + 1) + QString::number(r + 1);
            QVariant shown = value;
            QString f;
            // For a formula, the cell type below is chosen from the cached result, and the f
            // element goes in front of the value.
            if (value.userType() == qMetaTypeId<Formula>()) {
                f = QStringLiteral("<f>%1</f>").arg(escaped(value.value<Formula>().text));
                shown = value.value<Formula>().cached;
            }
            switch (shown.userType()) {
            case QMetaType::QString:
                // A plain text goes to the shared table as t="s" with its index. A formula's text
                // result is written inline as t="str".
                if (f.isEmpty())
                    data += QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(ref).arg(shared(shown.toString()));
                else
                    data += QStringLiteral("<c r=\"%1\" t=\"str\">%2<v>%3</v></c>")
                                .arg(ref, f, escaped(shown.toString()));
                break;
            case QMetaType::Bool:
                data += QStringLiteral("<c r=\"%1\" t=\"b\">%2<v>%3</v></c>")
                            .arg(ref, f, shown.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
                break;
            // s="1" selects the second cellXfs entry in styles.xml (custom format 164); the date
            // is taken at midnight, so its serial is a whole number.
            case QMetaType::QDate:
                data += QStringLiteral("<c r=\"%1\" s=\"1\">%2<v>%3</v></c>")
                            .arg(ref, f, QString::number(serial(QDateTime(shown.toDate(), QTime(0, 0))), 'g', 17));
                break;
            // s="2" selects the third cellXfs entry (built-in format 22, date and time).
            case QMetaType::QDateTime:
                data += QStringLiteral("<c r=\"%1\" s=\"2\">%2<v>%3</v></c>")
                            .arg(ref, f, QString::number(serial(shown.toDateTime()), 'g', 17));
                break;
            // Any other type is written as a number with 17 significant digits, enough to bring a
            // double back unchanged.
            default:
                data += QStringLiteral("<c r=\"%1\" t=\"n\">%2<v>%3</v></c>")
                            .arg(ref, f, QString::number(shown.toDouble(), 'g', 17));
                break;
            }
        }
        data += QStringLiteral("</row>");
    }
    // Built only after every cell, so the table's order matches the indexes already written into
    // the sheet.
    QString sst;
    for (const QString& text : qAsConst(strings))
        sst += QStringLiteral("<si><t xml:space=\"preserve\">%1</t></si>").arg(escaped(text));
    const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString rel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QFile file(path);
    // Returns false when the file cannot be opened for writing; an existing file is truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QZipWriter zip(&file);
    zip.addFile(
        QStringLiteral("[Content_Types].xml"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
            "</Types>")
            .toUtf8());
    zip.addFile(QStringLiteral("_rels/.rels"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                               "Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
                    .arg(rel)
                    .toUtf8());
    // The sheet's r:id rId2 must match the rId2 relationship in workbook.xml.rels, which points at
    // worksheets/sheet1.xml.
    zip.addFile(QStringLiteral("xl/workbook.xml"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\">"
                               "<workbookPr date1904=\"false\"/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
                               "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" state=\"visible\" r:id=\"rId2\"/></sheets>"
                               "</workbook>")
                    .arg(main, rel)
                    .toUtf8());
    zip.addFile(QStringLiteral("xl/_rels/workbook.xml.rels"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"%1/styles\" Target=\"styles.xml\"/>"
                               "<Relationship Id=\"rId2\" Type=\"%1/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                               "<Relationship Id=\"rId3\" Type=\"%1/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                               "</Relationships>")
                    .arg(rel)
                    .toUtf8());
    // The order of cellXfs gives the s indexes used above: 0 is the default, 1 is the custom date
    // format 164, and 2 is the built-in date-time format 22.
    zip.addFile(
        QStringLiteral("xl/styles.xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"%1\">"
                       "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"YYYY\\-MM\\-DD\"/></numFmts>"
                       "<fonts count=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
                       "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                       "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                       "borderId=\"0\"/></cellStyleXfs>"
                       "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                       "xfId=\"0\"/>"
                       "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                       "applyNumberFormat=\"true\"/>"
                       "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                       "applyNumberFormat=\"true\"/></cellXfs></styleSheet>")
            .arg(main)
            .toUtf8());
    // count and uniqueCount are both the number of distinct texts, not the number of cells that
    // refer to them.
    zip.addFile(QStringLiteral("xl/sharedStrings.xml"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"%1\" count=\"%2\" "
                               "uniqueCount=\"%2\">%3</sst>")
                    .arg(main)
                    .arg(strings.size())
                    .arg(sst)
                    .toUtf8());
    zip.addFile(QStringLiteral("xl/worksheets/sheet1.xml"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"%1\"><sheetData>%2"
                               "</sheetData></worksheet>")
                    .arg(main, data)
                    .toUtf8());
    // Closing the zip finishes the archive; success means it reported no error.
    zip.close();
    return zip.status() == QZipWriter::NoError;
}

// The same sheet through openpyxl, which writes inline strings. It keeps no
// cached formula results, so a formula cell is written as its result.
inline bool writeOpenpyxl(const QString& path, const Sheet& sheet)
{
    QJsonArray rows;
    for (const QVariantList& row : sheet) {
        QJsonArray cells;
        // Taken by value, so swapping a formula for its cached result leaves the sheet untouched.
        for (QVariant value : row) {
            if (value.userType() == qMetaTypeId<Formula>())
                value = value.value<Formula>().cached;
            QJsonObject cell;
            switch (value.userType()) {
            case QMetaType::QString:
                cell = {{"t", "s"}, {"v", value.toString()}};
                break;
            case QMetaType::Bool:
                cell = {{"t", "b"}, {"v", value.toBool()}};
                break;
            case QMetaType::QDate:
                // Written as ISO text, which the script turns back with fromisoformat.
                cell = {{"t", "d"}, {"v", value.toDate().toString(Qt::ISODate)}};
                break;
            case QMetaType::QDateTime:
                cell = {{"t", "dt"}, {"v", value.toDateTime().toString(Qt::ISODate)}};
                break;
            // Invalid cells become "none", which the script skips; enumerate still counts them, so
            // later cells keep their columns.
            case QMetaType::UnknownType:
                cell = {{"t", "none"}};
                break;
            default:
                cell = {{"t", "n"}, {"v", value.toDouble()}};
                break;
            }
            cells.append(cell);
        }
        rows.append(cells);
    }
    // The script reads the rows from stdin and saves to sys.argv[1], which with -c is the path
    // passed after the script.
    const QString script = QStringLiteral("import sys, json, datetime, openpyxl\n"
                                          "wb = openpyxl.Workbook()\n"
                                          "ws = wb.active\n"
                                          "for r, row in enumerate(json.load(sys.stdin), start=1):\n"
                                          "    for c, cell in enumerate(row, start=1):\n"
                                          "        t = cell['t']\n"
                                          "        if t == 'none': continue\n"
                                          "        v = cell['v']\n"
                                          "        if t == 'd': v = datetime.date.fromisoformat(v)\n"
                                          "        if t == 'dt': v = datetime.datetime.fromisoformat(v)\n"
                                          "        ws.cell(row=r, column=c, value=v)\n"
                                          "wb.save(sys.argv[1])\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // Returns false when python3 cannot be started.
    if (!python.waitForStarted())
        return false;
    python.write(QJsonDocument(rows).toJson());
    // Closing stdin gives the script end of input, so json.load can return.
    python.closeWriteChannel();
    // Waits up to 60 seconds and logs the script's stderr on a nonzero exit code. Success needs a
    // normal exit with code 0.
    python.waitForFinished(60000);
    if (python.exitCode() != 0)
        qWarning() << python.readAllStandardError();
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Any producer name other than "openpyxl" gets the LibreOffice-style writer.
inline bool writeSheet(const QString& producer, const QString& path, const Sheet& sheet)
{
    return producer == QLatin1String("openpyxl") ? writeOpenpyxl(path, sheet) : writeLibreOfficeStyle(path, sheet);
}

} // namespace ImportSheetKit

#endif // IMPORTSHEETKIT_H
