#ifndef XLSXDOCUMENTTESTKIT_H
#define XLSXDOCUMENTTESTKIT_H

// Helpers of the workbook tests (tst_xlsxdocument, tst_xlsxdamagedfiles,
// tst_xlsxbuiltbounds, tst_xlsxworkbounds): small packages made from XML
// text, what the readers give of them, and the peak of the program's memory.

#include "hostileworkbooks.h"
#include "rawzip.h"
#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxformat.h"
#include "xlsx/xlsxparttext.h"
#include "xlsx/xlsxsheetreader.h"
#include "xlsx/xlsxworkbook.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsx/xlsxxmlguard.h"
#include "xlsx/xlsxzipreader.h"
#include "xlsxfixture.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <QtTest>
#include <private/qzipreader_p.h>
#include <private/qzipwriter_p.h>

#include <limits>
#include <sys/stat.h>

namespace XlsxDocumentTestKit {

using namespace QXlsx;
using XlsxFixture::zipOf;

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray workbookWith(const QByteArray& sheetXml, bool withSheet = true)
{
    const QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                            "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    QList<QPair<QString, QByteArray>> parts
        = {{QStringLiteral("xl/workbook.xml"), workbook}, {QStringLiteral("xl/_rels/workbook.xml.rels"), rels}};
    if (withSheet)
        parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml});
    return zipOf(parts);
}

// A workbook of one sheet, with shared strings and styles, written byte by
// byte: the part named lying gives 2.6 GB of zeros while it declares 1000
// bytes; parts in replaced have the content given.
inline QByteArray lyingWorkbook(const QString& lying, const QMap<QString, QByteArray>& replaced = {})
{
    QMap<QString, QByteArray> parts;
    parts["xl/workbook.xml"] = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"]
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
          "Target=\"sharedStrings.xml\"/></Relationships>";
    parts["xl/sharedStrings.xml"] = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                    "<si><t>题名</t></si></sst>";
    parts["xl/worksheets/sheet1.xml"]
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
          "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    for (auto it = replaced.begin(); it != replaced.end(); ++it)
        parts[it.key()] = it.value();
    QList<RawZip::Entry> entries;
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        RawZip::Entry entry;
        entry.name = it.key();
        entry.content = it.value();
        if (it.key() == lying) {
            entry.data = RawZip::zeros(2496);
            entry.declaredSize = 1000;
        }
        entries.append(entry);
    }
    return RawZip::build(entries);
}

// Peak resident memory in MB since resetPeak().
inline double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A workbook whose sheets (name, relationship id) point through the
// relationships (id, target) at the parts given; the sheet at activeTab is
// marked active.
inline QByteArray bookOf(const QList<QPair<QString, QString>>& sheets,
                         const QList<QPair<QString, QString>>& relationships, const QMap<QString, QByteArray>& parts,
                         int activeTab = 0)
{
    QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "<bookViews><workbookView activeTab=\""
                          + QByteArray::number(activeTab) + "\"/></bookViews><sheets>";
    for (int i = 0; i < sheets.size(); ++i)
        workbook += "<sheet name=\"" + sheets.at(i).first.toUtf8() + "\" sheetId=\"" + QByteArray::number(i + 1)
                    + "\" r:id=\"" + sheets.at(i).second.toUtf8() + "\"/>";
    workbook += "</sheets></workbook>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : relationships)
        rels += "<Relationship Id=\"" + r.first.toUtf8()
                + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\""
                + r.second.toUtf8() + "\"/>";
    rels += "</Relationships>";
    QList<QPair<QString, QByteArray>> all
        = {{QStringLiteral("xl/workbook.xml"), workbook}, {QStringLiteral("xl/_rels/workbook.xml.rels"), rels}};
    for (auto it = parts.begin(); it != parts.end(); ++it)
        all.append({it.key(), it.value()});
    return zipOf(all);
}

inline QByteArray sheetOf(const QByteArray& rows)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows
           + "</sheetData></worksheet>";
}

// Rows 1.. of count cells each, columns 1.. without positions.
inline QByteArray plainRows(int rows, int cells)
{
    QByteArray out;
    for (int r = 1; r <= rows; ++r)
        out += "<row r=\"" + QByteArray::number(r) + "\">" + QByteArray("<c><v>1</v></c>").repeated(cells) + "</row>";
    return out;
}

// The local names of the elements directly inside the document element of
// xml, in order; "malformed: ..." when the XML reader finds an error.
inline QStringList topLevelElements(const QByteArray& xml)
{
    QStringList names;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && ++depth == 2)
            names << reader.name().toString();
        else if (reader.isEndElement())
            --depth;
    }
    return reader.hasError() ? QStringList{QStringLiteral("malformed: ") + reader.errorString()} : names;
}

// The text of the first element named name in xml.
inline QString elementText(const QByteArray& xml, const QString& name)
{
    QXmlStreamReader reader(xml);
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() == name)
            return reader.readElementText();
        if (!reader.isStartElement())
            reader.readNext();
    }
    return QString();
}

// The cells a reader gave, counted.
struct CellCount : SheetReader::Rows
{
    qint64 cells = 0;
    bool row(int, const QVector<SheetReader::CellValue>& values, QString*) override
    {
        cells += values.size();
        return true;
    }
    void restart() override { cells = 0; }
};

// Whether the import page's reader reads every row of the workbook at path
// within budget; *error says why not.
inline bool importReads(const QString& path, const LoadBudget& budget, QString* error)
{
    SheetReader reader(budget);
    struct None : SheetReader::Rows
    {
        bool row(int, const QVector<SheetReader::CellValue>&, QString*) override { return true; }
        void restart() override { }
    } rows;
    const bool read = reader.open(path) && reader.readRows(rows);
    *error = reader.errorString();
    return read;
}

// Whether the report view's document and the import page's reader both read
// the workbook at path within budget (cause empty), or both refuse it for
// cause; *why holds what each said.
inline bool bothReaders(const QString& path, const LoadBudget& budget, const QString& cause, QString* why)
{
    Document::LoadOptions options;
    options.budget = budget;
    Document doc(path, options);
    QString error;
    const bool imported = importReads(path, budget, &error);
    *why = doc.errorString() + QStringLiteral(" | ") + error;
    if (cause.isEmpty())
        return doc.load() && imported;
    return !doc.load() && !imported && doc.errorString().contains(cause) && error.contains(cause);
}

inline QByteArray sheetPartWith(const QByteArray& sheetData)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheetData
           + "</sheetData><pageMargins left=\"0.25\" right=\"0.25\" top=\"1\" bottom=\"1\" header=\"0\" "
             "footer=\"0\"/></worksheet>";
}

// What the forms may name: shared string 0, "甲", and style 1, a built-in date format.
inline const QByteArray formsStrings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                       "<si><t>甲</t></si></sst>";
inline const QByteArray formsStyles = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                      "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>"
                                      "</styleSheet>";

// The parts of a workbook of one sheet with the strings and styles above.
inline QList<QPair<QString, QByteArray>> formsParts(const QByteArray& sheetXml)
{
    const QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" + type + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                            "<Relationship Id=\"rId2\" Type=\"" + type + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                            "<Relationship Id=\"rId3\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>"
                            "</Relationships>";
    return {{QStringLiteral("xl/workbook.xml"), workbook},
            {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
            {QStringLiteral("xl/sharedStrings.xml"), formsStrings},
            {QStringLiteral("xl/styles.xml"), formsStyles},
            {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml}};
}

// That workbook as Qt's writer packs it.
inline QByteArray formsWorkbook(const QByteArray& sheetXml)
{
    return zipOf(formsParts(sheetXml));
}

// The cells of the used range as "A1=value;B1=value".
inline QString cellsOf(const Worksheet& sheet)
{
    QStringList seen;
    const CellRange used = sheet.dimension();
    for (int r = used.firstRow(); used.isValid() && r <= used.lastRow(); ++r)
        for (int c = used.firstColumn(); c <= used.lastColumn(); ++c)
            if (sheet.cellAt(r, c))
                seen << CellReference(r, c).toString() + QLatin1Char('=') + sheet.read(r, c).toString();
    return seen.join(QLatin1Char(';'));
}

} // namespace XlsxDocumentTestKit

#endif // XLSXDOCUMENTTESTKIT_H
