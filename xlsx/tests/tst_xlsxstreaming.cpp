#include "prefixedpart.h"
#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxparttext.h"
#include "xlsx/xlsxrichstring.h"
#include "xlsx/xlsxsheetreader.h"
#include "xlsx/xlsxworkbook.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsxfixture.h"

#include <QBuffer>
#include <QDate>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <malloc.h>
#include <private/qzipreader_p.h>
#include <private/qzipwriter_p.h>

// Workbooks as their writers spell them, read as their parts stream by:
// each through the report view's document and the import's reader, which
// must read every cell the same; the bounds that hold whatever the shape.

using namespace QXlsx;
using XlsxFixture::zipOf;

namespace {

const QByteArray mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";


// A workbook of one sheet, with shared strings and styles when given.
QByteArray workbookOf(const QByteArray& sheet, const QByteArray& strings = QByteArray(),
                      const QByteArray& styles = QByteArray())
{
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    QList<QPair<QString, QByteArray>> parts;
    if (!strings.isEmpty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.append({QStringLiteral("xl/sharedStrings.xml"), strings});
    }
    if (!styles.isEmpty()) {
        rels += "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/styles\" Target=\"styles.xml\"/>";
        parts.append({QStringLiteral("xl/styles.xml"), styles});
    }
    rels += "</Relationships>";
    parts.append({QStringLiteral("xl/workbook.xml"),
                  "<workbook xmlns=\"" + mainNs
                      + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                        "<sheets><sheet name=\"目录\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), sheet});
    return zipOf(parts);
}

// A style part whose cell format 1 shows dates.
const QByteArray dateStyles = "<styleSheet xmlns=\"" + mainNs
                              + "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                                "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                                "<borders count=\"1\"><border/></borders><cellXfs count=\"2\"><xf numFmtId=\"0\" "
                                "fontId=\"0\" fillId=\"0\" borderId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" "
                                "borderId=\"0\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";

QString columnName(int column)
{
    QString name;
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar('A' + (column - 1) % 26));
    return name;
}

// Every character of text as a character reference, as openpyxl writes
// what is not ASCII.
QByteArray references(const QString& text)
{
    QByteArray out;
    for (const QChar c : text)
        out += c.unicode() < 0x80 ? QByteArray(1, char(c.unicode())) : "&#" + QByteArray::number(c.unicode()) + ";";
    return out;
}

// A Chinese title of length characters.
QString title(int row, int column, int length)
{
    static const QString words = QStringLiteral("关于档案整理工作的请示报告通知批复会议纪要年度计划总结");
    QString text = QStringLiteral("第%1号").arg(row * 100 + column);
    for (int i = 0; text.size() < length; ++i)
        text += words.at((row * 7 + column * 3 + i) % words.size());
    return text.left(length);
}

// The cells a reader gave, as "B3=text" in order.
struct Seen : SheetReader::Rows
{
    QStringList cells;
    bool row(int row, const QVector<SheetReader::CellValue>& values, QString*) override
    {
        for (const SheetReader::CellValue& v : values) {
            const QString text = v.value.userType() == QMetaType::QDate ? v.value.toDate().toString(Qt::ISODate)
                                                                        : v.value.toString();
            cells << columnName(v.column) + QString::number(row) + QLatin1Char('=') + text;
        }
        return true;
    }
    void restart() override { cells.clear(); }
};

QStringList documentCells(const Document& doc)
{
    QStringList cells;
    doc.currentWorksheet()->forEachCell([&cells](int row, int column, const Cell& cell) {
        const QVariant value = cell.readValue();
        const QString text
            = value.userType() == QMetaType::QDate ? value.toDate().toString(Qt::ISODate) : value.toString();
        if (!text.isEmpty())
            cells << columnName(column) + QString::number(row) + QLatin1Char('=') + text;
        return true;
    });
    return cells;
}

// Every cell's style and runs as the document gives them: each run's text,
// whether it was a run, its properties as written and its font.
QStringList documentRuns(const Document& doc)
{
    QStringList cells;
    doc.currentWorksheet()->forEachCell([&cells](int row, int column, const Cell& cell) {
        QString line = columnName(column) + QString::number(row) + QStringLiteral(" s=")
                       + QString::number(cell.styleNumber());
        const RichString rich = cell.richString();
        for (int i = 0; i < rich.fragmentCount(); ++i) {
            const Format f = rich.fragmentFormat(i);
            line += QStringLiteral(" [%1]%2%3{%4 %5 %6%7%8 %9}")
                        .arg(rich.fragmentText(i), rich.fragmentIsRun(i) ? QStringLiteral("r") : QStringLiteral("t"),
                             rich.fragmentPropertiesXml(i), f.fontName(), QString::number(f.fontSize()),
                             f.fontBold() ? QStringLiteral("b") : QString(),
                             f.fontItalic() ? QStringLiteral("i") : QString(),
                             f.fontUnderline() ? QStringLiteral("u") : QString(), f.fontColor().name());
        }
        cells << line;
        return true;
    });
    return cells;
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes the allocator has handed out and not had back.
qint64 allocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

} // namespace

class TestXlsxStreaming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void honestSpellings_data();
    void honestSpellings();
    void unpairedSurrogates_data();
    void unpairedSurrogates();
    void attributesBoundInEveryEncoding_data();
    void attributesBoundInEveryEncoding();
    void runsReadAgainWithinTheBound();
    void boundSameAfterAnotherLoad();
    void workBoundNamesItsCause();
    void heldBytesAreWhatTheAllocatorGives_data();
    void heldBytesAreWhatTheAllocatorGives();
    void cellWrittenOverAndOverHoldsItsLastText();
    void columnEntriesKeptAsRead();
    void savedWhileStreaming();

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    QTemporaryDir m_dir;
};

// Each writer's spelling at a few hundred rows: the byte scanner reads its
// parts alone, and both readers give every cell.
void TestXlsxStreaming::honestSpellings_data()
{
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QStringList>("expected");
    // Some cells' runs, as "A1=run|run|...", and whether the byte scanner
    // reads the strings alone.
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<bool>("scannerAlone");
    // For a workbook whose sheet and shared strings are bound to the prefix
    // "x:", its twin without: both read alike, cell by cell and run by run.
    QTest::addColumn<QByteArray>("twin");
    // The row, and its twin bound to the prefix.
    const auto both
        = [](const QByteArray& name, const QByteArray& sheet, const QByteArray& strings, const QByteArray& styles,
             const QStringList& expected, const QStringList& runs, bool scannerAlone) {
              const QByteArray plain = workbookOf(sheet, strings, styles);
              QTest::newRow(name.constData()) << plain << expected << runs << scannerAlone << QByteArray();
              QTest::newRow((name + ", prefixed x:").constData())
                  << workbookOf(prefixedPart(sheet), strings.isEmpty() ? strings : prefixedPart(strings), styles)
                  << expected << runs << scannerAlone << plain;
          };
    const int rows = 300;
    const QByteArray sheetHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + mainNs + "\">";

    {
        // openpyxl: inline strings, what is not ASCII as references, dates
        // as numbers of a date format, titles of 20 to 40 characters.
        QByteArray sheet = sheetHead + "<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/><sheetData>";
        QStringList expected;
        for (int r = 1; r <= rows; ++r) {
            sheet += "<row r=\"" + QByteArray::number(r) + "\">";
            const QString text = title(r, 1, 20 + r % 21);
            sheet += "<c r=\"A" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>" + references(text)
                     + "</t></is></c>";
            sheet += "<c r=\"B" + QByteArray::number(r) + "\"><v>" + QByteArray::number(r * 31) + "</v></c>";
            sheet += "<c r=\"C" + QByteArray::number(r) + "\" s=\"1\"><v>" + QByteArray::number(45000 + r)
                     + "</v></c>";
            sheet += "<c r=\"D" + QByteArray::number(r) + "\" t=\"b\"><v>" + QByteArray::number(r % 2) + "</v></c>";
            sheet += "</row>";
            const QString n = QString::number(r);
            expected << "A" + n + "=" + text << "B" + n + "=" + QString::number(r * 31)
                     << "C" + n + "=" + QDate(1899, 12, 30).addDays(45000 + r).toString(Qt::ISODate)
                     << "D" + n + "=" + (r % 2 ? "true" : "false");
        }
        sheet += "</sheetData><pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" "
                 "footer=\"0.5\"/></worksheet>";
        both("openpyxl", sheet, QByteArray(), dateStyles, expected, QStringList(), true);
    }
    {
        // LibreOffice: shared strings, a text mixing Chinese with Latin or
        // digits written as runs, each with its font.
        QByteArray strings = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + mainNs
                             + "\" count=\"" + QByteArray::number(rows) + "\" uniqueCount=\""
                             + QByteArray::number(rows) + "\">";
        QByteArray sheet = sheetHead
                           + "<sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr><dimension "
                             "ref=\"A1:B300\"/><sheetViews><sheetView showFormulas=\"false\" workbookViewId=\"0\">"
                             "<selection pane=\"topLeft\" activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"
                             "<cols><col collapsed=\"false\" customWidth=\"false\" hidden=\"false\" outlineLevel=\"0\" "
                             "max=\"2\" min=\"1\" style=\"0\" width=\"11.52\"/></cols><sheetData>";
        QStringList expected;
        const QByteArray cjk = "<rPr><sz val=\"11\"/><color rgb=\"FF000000\"/><rFont val=\"Noto Sans CJK SC\"/>"
                               "<family val=\"2\"/></rPr>";
        const QByteArray latin = "<rPr><sz val=\"11\"/><color rgb=\"FF000000\"/><rFont val=\"Calibri\"/>"
                                 "<family val=\"2\"/><charset val=\"1\"/></rPr>";
        for (int r = 1; r <= rows; ++r) {
            const QString a = QStringLiteral("档案");
            const QString b = QStringLiteral("%1-%2 第%3卷").arg(r).arg(1).arg(r % 9);
            strings += "<si><r>" + cjk + "<t xml:space=\"preserve\">" + a.toUtf8() + "</t></r><r>" + latin
                       + "<t xml:space=\"preserve\">" + b.toUtf8() + "</t></r></si>";
            sheet += "<row r=\"" + QByteArray::number(r)
                     + "\" s=\"1\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
                       "outlineLevel=\"0\" collapsed=\"false\"><c r=\"A"
                     + QByteArray::number(r) + "\" s=\"0\" t=\"s\"><v>" + QByteArray::number(r - 1)
                     + "</v></c><c r=\"B" + QByteArray::number(r) + "\" s=\"0\" t=\"n\"><v>"
                     + QByteArray::number(r + 0.5) + "</v></c></row>";
            expected << "A" + QString::number(r) + "=" + a + b
                     << "B" + QString::number(r) + "=" + QString::number(r + 0.5);
        }
        strings += "</sst>";
        sheet += "</sheetData><printOptions headings=\"false\" gridLines=\"false\"/><pageMargins left=\"0.7875\" "
                 "right=\"0.7875\" top=\"1.05277777777778\" bottom=\"1.05277777777778\" header=\"0.7875\" "
                 "footer=\"0.7875\"/><pageSetup paperSize=\"9\" orientation=\"portrait\"/><headerFooter "
                 "differentFirst=\"false\" differentOddEven=\"false\"><oddHeader>&amp;C&amp;A</oddHeader>"
                 "</headerFooter></worksheet>";
        both("LibreOffice", sheet, strings, QByteArray(), expected, QStringList(), true);
    }
    {
        // Excel: namespaces declared on the document element and on the
        // elements after the data, attributes of their prefixes, rich
        // inline texts for a third of the cells.
        QByteArray sheet
            = sheetHead.left(sheetHead.size() - 1)
              + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\" "
                "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"><sheetFormatPr "
                "defaultRowHeight=\"14.25\" x14ac:dyDescent=\"0.2\"/><sheetData>";
        QStringList expected;
        for (int r = 1; r <= rows; ++r) {
            sheet += "<row r=\"" + QByteArray::number(r) + "\" spans=\"1:3\" x14ac:dyDescent=\"0.2\">";
            for (int c = 1; c <= 3; ++c) {
                const QString ref = columnName(c) + QString::number(r);
                const QString text = title(r, c, 12);
                if (c == 2)
                    sheet += "<c r=\"" + ref.toUtf8() + "\" t=\"inlineStr\"><is><r><rPr><b/><sz val=\"11\"/></rPr>"
                             "<t>" + text.left(4).toUtf8() + "</t></r><r><t xml:space=\"preserve\">"
                             + text.mid(4).toUtf8() + "</t></r></is></c>";
                else
                    sheet += "<c r=\"" + ref.toUtf8() + "\" t=\"inlineStr\"><is><t>" + text.toUtf8() + "</t></is></c>";
                expected << ref + "=" + text;
            }
            sheet += "</row>";
        }
        sheet += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                 "footer=\"0.3\"/><extLst><ext uri=\"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}\" "
                 "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:dataValidations "
                 "count=\"1\" xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:dataValidation "
                 "type=\"list\"><xm:sqref>A1</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>"
                 "</worksheet>";
        both("Excel", sheet, QByteArray(), QByteArray(), expected, QStringList(), true);
    }
    {
        // Long texts as references: 2 to 30 KB each.
        QByteArray sheet = sheetHead + "<sheetData>";
        QStringList expected;
        for (int r = 1; r <= 40; ++r) {
            const QString text = title(r, 1, 700 + r * 250);
            sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                     + "\" t=\"inlineStr\"><is><t>" + references(text) + "</t></is></c></row>";
            expected << "A" + QString::number(r) + "=" + text;
        }
        sheet += "</sheetData></worksheet>";
        both("long texts as references", sheet, QByteArray(), QByteArray(), expected, QStringList(), true);
    }
    {
        // Runs that end or begin in white space, are white space or empty,
        // among strings without runs: LibreOffice's spelling of a mixed
        // Chinese and Latin title (five runs, "档案14-1 第0卷") in shared
        // strings, Excel's in shared and inline strings, and Excel's with a
        // phonetic guide the byte scanner leaves to the XML reader halfway
        // through the part.
        const QByteArray cjk = "<rPr><sz val=\"10\"/><rFont val=\"Noto Sans CJK SC\"/><family val=\"2\"/></rPr>";
        const QByteArray latin = "<rPr><sz val=\"10\"/><rFont val=\"Liberation Sans\"/><family val=\"2\"/></rPr>";
        const QByteArray excel = "<rPr><b/><sz val=\"11\"/><color theme=\"1\"/><rFont val=\"宋体\"/><family val=\"3\"/>"
                                 "<charset val=\"134\"/><scheme val=\"minor\"/></rPr>";
        for (const QByteArray& writer : {QByteArray("LibreOffice"), QByteArray("Excel"), QByteArray("phonetic")}) {
            const bool lo = writer == "LibreOffice";
            const int count = 40;
            QByteArray strings = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + mainNs
                                 + "\" count=\"" + QByteArray::number(count) + "\" uniqueCount=\""
                                 + QByteArray::number(count) + "\">";
            QByteArray sheet = sheetHead + "<sheetData>";
            QStringList expected;
            QStringList runs;
            const auto t = [](const QString& text) {
                return text.isEmpty() ? QByteArray("<t/>") : "<t xml:space=\"preserve\">" + text.toUtf8() + "</t>";
            };
            for (int r = 1; r <= count; ++r) {
                // The runs of row r's string; none for every fifth.
                QStringList pieces;
                if (r % 5 == 0)
                    pieces << QStringLiteral(" %1 号 ").arg(r);
                else if (r % 3 == 0)
                    pieces << QStringLiteral("档案") << QStringLiteral(" %1 ").arg(r) << QString() << QStringLiteral("   ")
                           << QStringLiteral("  附件");
                else
                    pieces << QStringLiteral("档案") << QStringLiteral("%1-1 ").arg(r) << QStringLiteral("第")
                           << QString::number(r % 10) << QStringLiteral("卷");
                QByteArray body;
                if (pieces.size() == 1) {
                    body = t(pieces.first());
                } else {
                    for (int i = 0; i < pieces.size(); ++i)
                        body += "<r>" + (lo ? (i % 2 ? latin : cjk) : i % 2 ? excel : QByteArray()) + t(pieces.at(i))
                                + "</r>";
                }
                strings += "<si>" + body;
                if (writer == "phonetic" && r == count / 2)
                    strings += "<phoneticPr fontId=\"1\" type=\"noConversion\"/>";
                strings += "</si>";
                const QByteArray n = QByteArray::number(r);
                sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r - 1) + "</v></c>";
                expected << "A" + QString::number(r) + "=" + pieces.join(QString());
                if (!lo) {
                    // The same runs inline.
                    sheet += "<c r=\"B" + n + "\" t=\"inlineStr\"><is>" + body + "</is></c>";
                    expected << "B" + QString::number(r) + "=" + pieces.join(QString());
                }
                sheet += "</row>";
                if ((r <= 8 || (r > count / 2 && r <= count / 2 + 8)) && pieces.size() > 1)
                    runs << "A" + QString::number(r) + "=" + pieces.join(QLatin1Char('|'));
            }
            strings += "</sst>";
            sheet += "</sheetData></worksheet>";
            both(writer + ", runs at white space", sheet, strings, QByteArray(), expected, runs, writer != "phonetic");
        }
    }
    for (const bool between : {false, true}) {
        // Comments in texts, which add nothing to them: white space after
        // them (a text of a comment and white space, runs ending so), or
        // characters and references, in shared and inline strings, a
        // formula's text result and a number.
        QByteArray strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + mainNs + "\">";
        QByteArray sheet = sheetHead + "<sheetData>";
        QStringList expected;
        QStringList runs;
        for (int r = 1; r <= 40; ++r) {
            const QByteArray n = QByteArray::number(r);
            const QString a = title(r, 1, 3 + r % 5);
            const QString b = title(r, 2, 2 + r % 3);
            const QString blanks(r % 3 + 1, QLatin1Char(' '));
            QByteArray body;
            QString text;
            switch (r % 4) {
            case 0:
                body = "<t xml:space=\"preserve\">" + a.toUtf8() + "<!--注释-->"
                       + (between ? "&amp;<!---->" + references(b) : blanks.toUtf8()) + "</t>";
                text = a + (between ? "&" + b : blanks);
                break;
            case 1:
                body = "<t><!-- " + b.toUtf8() + " -->" + blanks.toUtf8() + (between ? a.toUtf8() : QByteArray())
                       + "</t>";
                text = blanks + (between ? a : QString());
                break;
            case 2:
                body = "<r><rPr><b/></rPr><t xml:space=\"preserve\">" + a.toUtf8() + "<!--c--> " + (between ? "x" : "")
                       + "</t></r><r><t>" + b.toUtf8() + "<!--d--><!--e-->" + (between ? "&lt;" : "  ") + "</t></r>";
                text = a + " " + (between ? "x" : "") + b + (between ? "<" : "  ");
                if (r <= 8)
                    runs << "A" + QString::number(r) + "=" + a + " " + (between ? "x" : "") + "|" + b
                                + (between ? "<" : "  ");
                break;
            default:
                body = "<t>" + a.toUtf8() + "<!--c-->" + (between ? "&#x4E2D;<!--d-->&#25991;" : "\n\t ") + "</t>";
                text = a + (between ? QStringLiteral("中文") : QStringLiteral("\n\t "));
                break;
            }
            strings += "<si>" + body + "</si>";
            sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r - 1)
                     + "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is>" + body + "</is></c><c r=\"C" + n
                     + "\" t=\"str\"><f>A" + n + "</f><v>" + a.toUtf8() + "<!--c-->  " + (between ? "b" : "")
                     + "</v></c><c r=\"D" + n + "\"><v>" + n + "<!--c-->" + (between ? "5" : " ") + "</v></c></row>";
            const QString row = QString::number(r);
            expected << "A" + row + "=" + text << "B" + row + "=" + text
                     << "C" + row + "=" + a + "  " + (between ? "b" : "")
                     << "D" + row + "=" + QString::number(between ? r * 10 + 5 : r);
        }
        strings += "</sst>";
        sheet += "</sheetData></worksheet>";
        both(between ? "comments between the characters of texts" : "white space after comments in texts", sheet,
             strings, QByteArray(), expected, runs, true);
    }
    {
        // Characters outside the Basic Multilingual Plane (a CJK Extension B
        // character of names, emoji) in UTF-16, low byte first and high
        // byte first: each is a pair of units that the cuts of the part
        // split, one of them at byte 4,096 where the first window ends. The
        // sheet's inline strings and the shared strings are both in UTF-16.
        const QString rare = QStringLiteral("\U00020BB7\U0001F600");
        for (const QByteArray& encoding : {QByteArray("UTF-16LE"), QByteArray("UTF-16BE")}) {
            const bool low = encoding == "UTF-16LE";
            // The text's units in the encoding's byte order, after its mark.
            const auto wide = [low](const QString& text) {
                QByteArray bytes;
                for (const QChar c : QString(QChar(0xFEFF)) + text) {
                    const char units[2] = {char(c.unicode() & 0xFF), char(c.unicode() >> 8)};
                    bytes.append(units[low ? 0 : 1]).append(units[low ? 1 : 0]);
                }
                return bytes;
            };
            QString strings = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst xmlns=\"%1\">")
                                  .arg(QString::fromLatin1(mainNs));
            QString sheet = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"%1\">"
                                           "<sheetData>")
                                .arg(QString::fromLatin1(mainNs));
            QStringList expected;
            for (int r = 1; r <= 40; ++r) {
                const QString n = QString::number(r);
                QString text = QStringLiteral("张") + rare.repeated(r % 7 + 1) + n;
                const QString shared = rare.repeated(30) + QStringLiteral("档案") + n;
                // The first text runs past byte 4,096 of the sheet (unit
                // 2,047 after the byte order mark), its pairs placed so that
                // one is cut where the first window ends.
                const QString head = sheet + QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>");
                if (r == 1)
                    text = QString(head.size() % 2, QLatin1Char('x')) + rare.repeated(600) + n;
                sheet += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"inlineStr\"><is><t>%2</t></is></c>"
                                        "<c r=\"B%1\" t=\"s\"><v>%3</v></c></row>")
                             .arg(n, text, QString::number(r - 1));
                strings += QStringLiteral("<si><t>%1</t></si>").arg(shared);
                expected << QStringLiteral("A%1=").arg(n) + text << QStringLiteral("B%1=").arg(n) + shared;
            }
            sheet += QStringLiteral("</sheetData></worksheet>");
            strings += QStringLiteral("</sst>");
            QVERIFY(sheet.mid(2047, 1).at(0).isLowSurrogate());
            QTest::newRow(encoding + ", characters outside the BMP")
                << workbookOf(wide(sheet), wide(strings)) << expected << QStringList() << true << QByteArray();
        }
    }
}

void TestXlsxStreaming::honestSpellings()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, runs);
    QFETCH(bool, scannerAlone);
    QFETCH(QByteArray, twin);
    const QString path = write(QStringLiteral("honest.xlsx"), workbook);
    // Read in windows of every size down to a byte: every unit meets a cut,
    // and each gives the same cells, runs and styles.
    QStringList whole;
    bool rich = false;
    for (const qint64 piece : {qint64(0), qint64(1), qint64(2), qint64(3), qint64(7), qint64(4099)}) {
        // Cuts of two and three bytes too where there are runs to compare.
        if ((piece == 2 || piece == 3) && !rich)
            continue;
        PartText::setPiecesForTesting(piece);
        Document doc(path);
        QVERIFY2(doc.load(), qPrintable(doc.errorString()));
        QCOMPARE(documentCells(doc), expected);
        const QStringList cellRuns = documentRuns(doc);
        if (piece == 0) {
            whole = cellRuns;
            if (!twin.isEmpty()) {
                // Cells, styles, runs and their fonts as the twin without the prefix gives them.
                Document plain(write(QStringLiteral("twin.xlsx"), twin));
                QVERIFY2(plain.load(), qPrintable(plain.errorString()));
                QCOMPARE(cellRuns, documentRuns(plain));
            }
            doc.currentWorksheet()->forEachCell([&rich](int, int, const Cell& cell) {
                rich = rich || cell.richString().isRichString();
                return !rich;
            });
            for (const QString& cell : runs) {
                const QString ref = cell.section(QLatin1Char('='), 0, 0);
                const auto c = doc.currentWorksheet()->cellAt(CellReference(ref));
                QVERIFY(c);
                const RichString rich = c->richString();
                QStringList texts;
                for (int i = 0; i < rich.fragmentCount(); ++i)
                    texts << rich.fragmentText(i);
                QCOMPARE(ref + QLatin1Char('=') + texts.join(QLatin1Char('|')), cell);
            }
        } else {
            QCOMPARE(cellRuns, whole);
        }
        SheetReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        Seen seen;
        QVERIFY2(reader.readRows(seen), qPrintable(reader.errorString()));
        QCOMPARE(seen.cells, expected);
    }
    PartText::setPiecesForTesting(0);
    // Read straight from the bytes: the XML reader was not needed.
    QZipReader zip(path);
    QString error;
    Workbook book;
    const QByteArray strings = zip.fileData(QStringLiteral("xl/sharedStrings.xml"));
    QVERIFY2(strings.isEmpty()
                 || book.loadSharedStrings(strings, QStringLiteral("xl/sharedStrings.xml"), &error,
                                           scannerAlone ? Workbook::PartReader::ByteScanner
                                                        : Workbook::PartReader::Any),
             qPrintable(error));
    const QByteArray part = zip.fileData(QStringLiteral("xl/worksheets/sheet1.xml"));
    Worksheet sheet(QStringLiteral("S"), &book);
    QVERIFY2(sheet.load(part, &error, Worksheet::SheetDataReader::ByteScanner), qPrintable(error));
    // The XML reader reads the same cells, their runs and formats included.
    Worksheet byXml(QStringLiteral("S"), &book);
    QVERIFY2(byXml.load(part, &error, Worksheet::SheetDataReader::XmlReader), qPrintable(error));
    int compared = 0;
    sheet.forEachCell([&](int row, int column, const Cell& cell) {
        const auto other = byXml.cellAt(row, column);
        if (!other || other->value() != cell.value() || other->richString() != cell.richString()
            || other->styleNumber() != cell.styleNumber())
            return false;
        ++compared;
        return true;
    });
    QCOMPARE(compared, expected.size());
}

// A unit of UTF-16 that pairs with none (a high one at the very end of the
// part, or in a text before another character) reads the same in every
// window: as "?" where it stands, the part read or refused as it is whole.
void TestXlsxStreaming::unpairedSurrogates_data()
{
    QTest::addColumn<QString>("sheet"); // written in UTF-16LE
    // The cells, or the refusal, of the report view's reader and the import's.
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("import");
    const QString head = QStringLiteral("<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                        "<is><t>").arg(QString::fromLatin1(mainNs));
    const QString tail = QStringLiteral("</t></is></c></row></sheetData></worksheet>");
    const QString padding(3000, QLatin1Char(' '));
    // A "?" after the document element, where the XML reader looks on.
    const QString extra = QStringLiteral("工作表“目录”：工作表部件格式错误（第1行）：文档的根元素之后有多余的内容");
    QTest::newRow("a high unit at the end of the part")
        << head + QStringLiteral("a") + tail + padding + QChar(0xD842) << extra << extra;
    const QString cell = QStringLiteral("A1=") + padding;
    QTest::newRow("a high unit before a character")
        << head + padding + QChar(0xD842) + QStringLiteral("b") + tail << cell + "?b" << cell + "?b";
    QTest::newRow("a low unit alone")
        << head + padding + QChar(0xDFB7) + QStringLiteral("b") + tail << cell + "?b" << cell + "?b";
    QTest::newRow("a high unit at the end of a text")
        << head + padding + QChar(0xD842) + tail << cell + "?" << cell + "?";
}

void TestXlsxStreaming::unpairedSurrogates()
{
    QFETCH(QString, sheet);
    QFETCH(QString, document);
    QFETCH(QString, import);
    const QByteArray part = QByteArray("\xFF\xFE", 2)
                            + QByteArray(reinterpret_cast<const char*>(sheet.utf16()), sheet.size() * 2);
    const QString path = write(QStringLiteral("unpaired.xlsx"), workbookOf(part));
    for (const qint64 piece : {qint64(0), qint64(1), qint64(2), qint64(3), qint64(7), qint64(4099)}) {
        PartText::setPiecesForTesting(piece);
        Document doc(path);
        const QString byDocument = doc.load() ? documentCells(doc).join(QLatin1Char('|')) : doc.errorString();
        SheetReader reader;
        Seen seen;
        const QString byImport = reader.open(path) && reader.readRows(seen) ? seen.cells.join(QLatin1Char('|'))
                                                                             : reader.errorString();
        PartText::setPiecesForTesting(0);
        QCOMPARE(byDocument, document);
        QCOMPARE(byImport, import);
    }
}

// A tag of more attributes than the reader takes is refused in every
// encoding a part may be in, and after whatever comes before it.
void TestXlsxStreaming::attributesBoundInEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QByteArray attributes;
    for (int i = 0; i < 300; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    const QByteArray body = "<worksheet xmlns=\"" + mainNs + "\"><sheetData><row r=\"1\"" + attributes
                            + "><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
    const QByteArray after = "<worksheet xmlns=\"" + mainNs + "\"><sheetData/><extLst" + attributes
                             + "/></worksheet>";
    for (const char* encoding : {"UTF-8", "UTF8", "latin1", "ISO-8859-1", "ascii", "GBK"})
        QTest::addRow("declared %s", encoding)
            << "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>" + body;
    QTextCodec* utf16 = QTextCodec::codecForName("UTF-16LE");
    const auto wide = [utf16](const QByteArray& text) {
        return QByteArray("\xFF\xFE", 2) + utf16->fromUnicode(QString::fromUtf8(text));
    };
    QTest::newRow("UTF-16 after an instruction with a quote")
        << wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><?pi \"?>" + body);
    QTest::newRow("UTF-16 after a CDATA section")
        << wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"" + mainNs
                + "\"><extLst><![CDATA[ \" ' < ]]></extLst><sheetData><row r=\"1\"" + attributes
                + "/></sheetData></worksheet>");
    QTest::newRow("UTF-16 after the sheet data") << wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + after);
}

void TestXlsxStreaming::attributesBoundInEveryEncoding()
{
    QFETCH(QByteArray, sheet);
    const QString path = write(QStringLiteral("attributes.xlsx"), workbookOf(sheet));
    const QString refused = QStringLiteral("一个标记的属性超过256个");
    Document doc(path);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(refused), qPrintable(doc.errorString()));
    SheetReader reader;
    QVERIFY(reader.open(path));
    Seen seen;
    QVERIFY(!reader.readRows(seen));
    QVERIFY2(reader.errorString().contains(refused), qPrintable(reader.errorString()));
}

// The runs of shared strings are read again when a cell's runs are first
// asked for, within what the load left of its bound; past it, only the
// runs of the string asked for are read, and they are its own.
void TestXlsxStreaming::runsReadAgainWithinTheBound()
{
    QByteArray strings = "<sst xmlns=\"" + mainNs + "\">";
    QByteArray sheet = "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        // Each string's runs name a font of their own: no two kinds alike.
        strings += "<si><r><rPr><b/><rFont val=\"" + QByteArray(64, 'f') + QByteArray::number(i)
                   + "\"/></rPr><t>粗" + QByteArray::number(i) + "</t></r><r><t>细</t></r></si>";
        sheet += "<row r=\"" + QByteArray::number(i + 1) + "\"><c r=\"A" + QByteArray::number(i + 1)
                 + "\" t=\"s\"><v>" + QByteArray::number(i) + "</v></c></row>";
    }
    strings += "</sst>";
    sheet += "</sheetData></worksheet>";
    const QString path = write(QStringLiteral("runs.xlsx"), workbookOf(sheet, strings));
    for (const qint64 bound : {qint64(400) << 20, qint64(1) << 20}) {
        Document::LoadOptions options;
        options.budget.maxBytes = bound;
        Document doc(path, options);
        QVERIFY2(doc.load(), qPrintable(doc.errorString()));
        const Worksheet* s = doc.currentWorksheet();
        for (const int row : {1, 1500, 2000}) {
            const RichString rich = s->cellAt(row, 1)->richString();
            QCOMPARE(rich.fragmentCount(), 2);
            QCOMPARE(rich.fragmentText(0), QStringLiteral("粗%1").arg(row - 1));
            QVERIFY(rich.fragmentFormat(0).fontBold());
            QCOMPARE(rich.fragmentFormat(0).fontName(), QString(QString(64, 'f') + QString::number(row - 1)));
        }
        // A copy of a block carries the runs too.
        const CellRangeCopy copy = doc.copyRange(10, 1, 12, 1);
        QCOMPARE(copy.cells.value(1).value(0)->richString().fragmentCount(), 2);
    }
}

// What a load may hold is counted by the readers: a workbook refused at the
// bound is refused at the same place, alone or after another was loaded and
// let go.
void TestXlsxStreaming::boundSameAfterAnotherLoad()
{
    QByteArray sheet = "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
    for (int r = 1; r <= 20000; ++r)
        sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                 + "\" t=\"inlineStr\"><is><t>" + title(r, 1, 40).toUtf8() + "</t></is></c></row>";
    sheet += "</sheetData></worksheet>";
    const QString path = write(QStringLiteral("bound.xlsx"), workbookOf(sheet));
    Document::LoadOptions options;
    options.budget.maxBytes = 2 << 20;
    const auto refusal = [&]() {
        Document doc(path, options);
        return doc.load() ? QString() : doc.errorString();
    };
    const QString alone = refusal();
    QVERIFY2(alone.contains(QStringLiteral("超过内存上限（2 MB）")), qPrintable(alone));
    {
        Document honest(path);
        QVERIFY(honest.load());
    }
    QCOMPARE(refusal(), alone);
    QCOMPARE(refusal(), alone);
}

// A shape slow to read without building much is refused by the work it
// takes, counted in what was read (never by the time it took), in words that
// say so; the same shape within the bound is read.
void TestXlsxStreaming::workBoundNamesItsCause()
{
    const QByteArray sheet = "<worksheet xmlns=\"" + mainNs + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                             "</sheetData>" + QByteArray("<a/>").repeated(250000) + "</worksheet>";
    const QString path = write(QStringLiteral("work.xlsx"), workbookOf(sheet));
    for (const qint64 most : {qint64(1) << 40, qint64(2000000)}) {
        Document::LoadOptions options;
        options.budget.maxWork = most;
        Document doc(path, options);
        LoadBudget budget;
        budget.maxWork = most;
        SheetReader reader(budget);
        Seen seen;
        const bool read = reader.open(path) && reader.readRows(seen);
        if (most > 2000000) {
            QVERIFY2(doc.load(), qPrintable(doc.errorString()));
            QVERIFY2(read, qPrintable(reader.errorString()));
            continue;
        }
        const QString cause = QStringLiteral("要读取的文字与标记过多");
        QVERIFY(!doc.load());
        QVERIFY2(doc.errorString().contains(cause), qPrintable(doc.errorString()));
        QVERIFY(!read);
        QVERIFY2(reader.errorString().contains(cause), qPrintable(reader.errorString()));
    }
}

// What a load counts as held is what the allocator gave it, whoever wrote
// the workbook: the bound is kept by the readers' own count.
void TestXlsxStreaming::heldBytesAreWhatTheAllocatorGives_data()
{
    QTest::addColumn<QByteArray>("workbook");
    const int rows = 20000;
    QByteArray inlineSheet = "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
    QByteArray sharedSheet = inlineSheet;
    QByteArray richSheet = inlineSheet;
    QByteArray strings = "<sst xmlns=\"" + mainNs + "\">";
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        inlineSheet += "<row r=\"" + n + "\">";
        sharedSheet += "<row r=\"" + n + "\">";
        richSheet += "<row r=\"" + n + "\">";
        for (int c = 1; c <= 5; ++c) {
            const QByteArray ref = columnName(c).toLatin1() + n;
            const QByteArray text = references(title(r, c, 10 + (r + c) % 30));
            inlineSheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
            sharedSheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number((r - 1) * 5 + c - 1) + "</v></c>";
            strings += "<si><r><rPr><sz val=\"11\"/></rPr><t>" + text + "</t></r><r><rPr><b/></rPr><t>" + n
                       + "</t></r></si>";
            richSheet += c % 3 ? "<c r=\"" + ref + "\"><v>" + n + "." + QByteArray::number(c) + "</v></c>"
                               : "<c r=\"" + ref + "\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>" + text
                                     + "</t></r><r><t>" + n + "</t></r></is></c>";
        }
        inlineSheet += "</row>";
        sharedSheet += "</row>";
        richSheet += "</row>";
    }
    for (QByteArray* sheet : {&inlineSheet, &sharedSheet, &richSheet})
        *sheet += "</sheetData></worksheet>";
    QTest::newRow("inline texts") << workbookOf(inlineSheet);
    QTest::newRow("shared strings in runs") << workbookOf(sharedSheet, strings + "</sst>");
    QTest::newRow("numbers and rich inline texts") << workbookOf(richSheet);
    // One short text again and again, each in a run of a font of its own:
    // the text is held once, the runs are not kept.
    QByteArray sameSheet = "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
    QByteArray same = "<sst xmlns=\"" + mainNs + "\">";
    for (int i = 0; i < 5 * rows; ++i) {
        same += "<si><r><rPr><rFont val=\"F" + QByteArray::number(i) + "\"/></rPr><t>a</t></r></si>";
        if (i % 5 == 0)
            sameSheet += "<row r=\"" + QByteArray::number(i / 5 + 1) + "\"><c r=\"A" + QByteArray::number(i / 5 + 1)
                         + "\" t=\"s\"><v>" + QByteArray::number(i) + "</v></c></row>";
    }
    QTest::newRow("one short text in runs of fonts of their own")
        << workbookOf(sameSheet + "</sheetData></worksheet>", same + "</sst>");
}

void TestXlsxStreaming::heldBytesAreWhatTheAllocatorGives()
{
    QFETCH(QByteArray, workbook);
    const QString path = write(QStringLiteral("held.xlsx"), workbook);
    const qint64 before = allocatedBytes();
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    const qint64 given = allocatedBytes() - before;
    const qint64 counted = doc.heldBytes();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer counts the bytes asked for, not the chunks that hold them.
    const double low = 1.0, high = 1.4;
#else
    const double low = 0.9, high = 1.1;
#endif
    QVERIFY2(counted > low * given && counted < high * given,
             qPrintable(QStringLiteral("counted %1, given %2").arg(counted).arg(given)));
}

// A sheet holds the texts its cells hold, not those they held before: a
// cell given 100,000 texts of 100 characters one after another (20 MB of
// them) holds its last, the sheet about what its cells hold, and the texts
// of the other cells stay as written.
void TestXlsxStreaming::cellWrittenOverAndOverHoldsItsLastText()
{
    const qint64 before = allocatedBytes();
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    for (int r = 1; r <= 1000; ++r)
        QVERIFY(sheet->writeString(r, 2, title(r, 2, 20)));
    const int times = 100000;
    for (int i = 0; i < times; ++i)
        QVERIFY(sheet->writeString(1, 1, title(i, 1, 100)));
    const qint64 grown = allocatedBytes() - before;
    QVERIFY2(grown < 4 << 20, qPrintable(QStringLiteral("%1 bytes held").arg(grown)));
    QCOMPARE(sheet->read(1, 1).toString(), title(times - 1, 1, 100));
    for (int r = 1; r <= 1000; ++r)
        QCOMPARE(sheet->read(r, 2).toString(), title(r, 2, 20));
}

// Column entries are kept one for each column, in order, whichever reader
// reads them: those that overlap the kept ones, run backwards or repeat are
// passed over, those not in plain digits are read as the XML reader reads them.
void TestXlsxStreaming::columnEntriesKeptAsRead()
{
    const QByteArray part = "<worksheet xmlns=\"" + mainNs + "\"><cols>"
                            "<col min=\"2\" max=\"3\" width=\"20\"/>"
                            "<col min=\"3\" max=\"4\" width=\"30\"/>"
                            "<col min=\"1\" max=\"1\" width=\"40\"/>"
                            "<col min=\"5\" max=\"4\" width=\"50\"/>"
                            "<col min=\"+5\" max=\"5\" width=\"55\"/>"
                            + QByteArray("<col min=\"6\" max=\"6\" width=\"60\"/>").repeated(1000)
                            + "<col max=\"8\" min=\"07\" width=\"70\" hidden=\"1\"/>"
                              "<col min=\"9\" width=\"90\"/>"
                              "<col min=\"10\" max=\"99999\" width=\"100\"/>"
                              "</cols><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
    Workbook book;
    QString error;
    Worksheet byBytes(QStringLiteral("S"), &book);
    QVERIFY2(byBytes.load(part, &error, Worksheet::SheetDataReader::ByteScanner), qPrintable(error));
    Worksheet byXml(QStringLiteral("S"), &book);
    QVERIFY2(byXml.load(part, &error, Worksheet::SheetDataReader::XmlReader), qPrintable(error));
    const double fallback = byXml.columnWidth(1);
    const QList<double> widths{fallback, 20, 20, fallback, 55, 60, 70, 70, fallback, 100, 100};
    for (const int column : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16384}) {
        const double expected = widths.at(qMin(column, 11) - 1);
        QCOMPARE(byXml.columnWidth(column), expected);
        QCOMPARE(byBytes.columnWidth(column), expected);
        QCOMPARE(byBytes.isColumnHidden(column), column == 7 || column == 8);
    }
}

// A saved sheet streams its loaded part by: every element kept, the data written anew.
void TestXlsxStreaming::savedWhileStreaming()
{
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + mainNs
                       + "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData>";
    for (int r = 1; r <= 500; ++r)
        sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
                 + QByteArray::number(r) + "</v></c></row>";
    sheet += "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"B1:C1\"/></mergeCells>"
             "<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" priority=\"1\"><formula>A1&gt;0</formula>"
             "</cfRule></conditionalFormatting><pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0\" "
             "footer=\"0\"/><headerFooter><oddHeader>&amp;C页眉</oddHeader></headerFooter></worksheet>";
    const QString path = write(QStringLiteral("save.xlsx"), workbookOf(sheet));
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QVERIFY(doc.write(501, 1, QStringLiteral("新")));
    QVERIFY(doc.mergeCells(CellRange(QStringLiteral("D5:E6"))));
    const QString saved = m_dir.filePath(QStringLiteral("saved.xlsx"));
    QVERIFY2(doc.saveAs(saved), qPrintable(doc.errorString()));
    const QByteArray part = QZipReader(saved).fileData(QStringLiteral("xl/worksheets/sheet1.xml"));
    for (const char* kept : {"<sheetView workbookViewId=\"0\"/>", "<formula>A1&gt;0</formula>",
                             "<oddHeader>&amp;C页眉</oddHeader>", "<mergeCell ref=\"D5:E6\"/>"})
        QVERIFY2(part.contains(kept), kept);
    QVERIFY(part.indexOf("</sheetData>") < part.indexOf("<mergeCells"));
    QVERIFY(part.indexOf("<mergeCells") < part.indexOf("<conditionalFormatting"));
    Document again(saved);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    QCOMPARE(again.read(500, 1).toInt(), 500);
    QCOMPARE(again.read(501, 1).toString(), QStringLiteral("新"));
    QCOMPARE(again.currentWorksheet()->mergedCells().size(), 2);
    // The parts kept are read from the file as it was opened: one changed
    // in place since is not saved from.
    QFile file(saved);
    QVERIFY(file.open(QIODevice::Append));
    file.write("changed");
    file.close();
    QVERIFY(!again.saveAs(m_dir.filePath(QStringLiteral("again.xlsx"))));
    QVERIFY2(again.errorString().contains(QStringLiteral("已被改动")), qPrintable(again.errorString()));
}

QTEST_GUILESS_MAIN(TestXlsxStreaming)
#include "tst_xlsxstreaming.moc"
