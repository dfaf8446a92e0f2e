#include "xlsx/tests/localzone.h"
#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxcellrangecopy.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxsheetreader.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsxfixture.h"

#include <QDateTime>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <private/qzipreader_p.h>

#include <cmath>
#include <ctime>

// Dates written as ISO 8601 texts (cells of type "d", as openpyxl writes
// them with iso_dates and as the format's transitional schema allows): read
// as the dates they are by the report view's document and the import's
// reader, the same as the same moment written as a date-formatted number,
// and saved back as dates.

using namespace QXlsx;

namespace {

const QByteArray mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// One ISO cell: its text, the value it reads as (invalid: read as that
// text), and the serial number of the same moment (NaN: none).
struct IsoCase
{
    const char* text;
    QVariant value;
    double serial;
};

const QVector<IsoCase>& isoCases()
{
    static const QVector<IsoCase> cases = {
        {"2020-01-02", QDate(2020, 1, 2), 43832},
        {"2020-01-02T01:00:00", QDateTime(QDate(2020, 1, 2), QTime(1, 0), Qt::UTC), 43832 + 1.0 / 24},
        {"2020-01-02T00:00:00", QDate(2020, 1, 2), 43832},
        {"2020-01-02T01:00:00.250", QDateTime(QDate(2020, 1, 2), QTime(1, 0, 0, 250), Qt::UTC), 43832 + 3600.25 / 86400},
        {"T10:30:00", QTime(10, 30), 0.4375},
        {"2020-01-02T01:00:00Z", QDateTime(QDate(2020, 1, 2), QTime(1, 0), Qt::UTC), 43832 + 1.0 / 24},
        {"2020-01-02T01:00:00+08:00", QDateTime(QDate(2020, 1, 2), QTime(1, 0), Qt::UTC), 43832 + 1.0 / 24},
        {"1800-06-01", QDate(1800, 6, 1), std::nan("")},
        {"2020-02-30", QVariant(), std::nan("")},
        {"明天", QVariant(), std::nan("")},
    };
    return cases;
}

// A workbook whose cell format 1 shows dates, and whose sheet has a row for
// each ISO case: A the ISO cell without a style, B with the date style, C
// the same moment as a number of the date style.
QByteArray isoWorkbook()
{
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
    for (int i = 0; i < isoCases().size(); ++i) {
        const IsoCase& c = isoCases().at(i);
        const QByteArray r = QByteArray::number(i + 1);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"d\"><v>" + c.text + "</v></c><c r=\"B" + r
                 + "\" s=\"1\" t=\"d\"><v>" + c.text + "</v></c>";
        if (!std::isnan(c.serial))
            sheet += "<c r=\"C" + r + "\" s=\"1\"><v>" + QByteArray::number(c.serial, 'g', 17) + "</v></c>";
        sheet += "</row>";
    }
    // A cell of type "d" without a value is a blank cell.
    sheet += "<row r=\"20\"><c r=\"A20\" s=\"1\" t=\"d\"/></row></sheetData></worksheet>";
    const QByteArray styles = "<styleSheet xmlns=\"" + mainNs
                              + "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"1\"><fill>"
                                "<patternFill patternType=\"none\"/></fill></fills><borders count=\"1\"><border/>"
                                "</borders><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"22\" "
                                "applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                            "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                            "Target=\"styles.xml\"/></Relationships>";
    return XlsxFixture::zipOf(
        {{QStringLiteral("xl/workbook.xml"),
          "<workbook xmlns=\"" + mainNs
              + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                "<sheet name=\"日期\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
         {QStringLiteral("xl/styles.xml"), styles},
         {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}});
}

// A workbook of one sheet of the rows given (its sheetData's content).
QByteArray sheetWorkbook(const QByteArray& rows)
{
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                            "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    return XlsxFixture::zipOf(
        {{QStringLiteral("xl/workbook.xml"),
          "<workbook xmlns=\"" + mainNs
              + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
         {QStringLiteral("xl/worksheets/sheet1.xml"),
          "<worksheet xmlns=\"" + mainNs + "\"><sheetData>" + rows + "</sheetData></worksheet>"}});
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The values the import's reader gives, by sheet row and column.
struct Values : SheetReader::Rows
{
    QMap<QPair<int, int>, QVariant> cells;
    bool row(int row, const QVector<SheetReader::CellValue>& values, QString*) override
    {
        for (const SheetReader::CellValue& v : values)
            cells.insert(qMakePair(row, v.column), v.value);
        return true;
    }
    void restart() override { cells.clear(); }
};

// Every cell of the document's sheet as "B3 type style stored|read", a
// text's type as "text" (a text written as a cell of its own is read back
// as an inline string).
QStringList documentCells(const Document& doc)
{
    QStringList cells;
    doc.currentWorksheet()->forEachCell([&cells](int row, int column, const Cell& cell) {
        const QVariant read = cell.readValue();
        const Cell::CellType type = cell.cellType();
        const bool text = type == Cell::StringType || type == Cell::InlineStringType;
        cells << QStringLiteral("%1%2 %3 %4 %5|%6 %7")
                     .arg(QChar('A' + column - 1))
                     .arg(row)
                     .arg(text ? QStringLiteral("text") : QString::number(int(type)))
                     .arg(cell.styleNumber())
                     .arg(cell.value().toString(), read.toString(), QLatin1String(read.typeName()));
        return true;
    });
    return cells;
}

} // namespace

class TestXlsxIsoDates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isoTexts_data();
    void isoTexts();
    void packedSpellings_data();
    void packedSpellings();
    void serialDates_data();
    void serialDates();
    void momentsInALocalGap_data();
    void momentsInALocalGap();
    void packedDatesHeldAsNumbers();
    void savedWithoutTheStringEscape_data();
    void savedWithoutTheStringEscape();
    void readAsDatesByBothReaders_data();
    void readAsDatesByBothReaders();
    void savedAsDates();
    void copiedAsDates();

private:
    // The workbook of the ISO cases, written once.
    QString workbookPath() const { return m_dir.filePath(QStringLiteral("iso.xlsx")); }
    QTemporaryDir m_dir;
};

void TestXlsxIsoDates::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray bytes = isoWorkbook();
    QFile file(workbookPath());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// The ISO forms a cell of type "d" is read in, and those it is not.
void TestXlsxIsoDates::isoTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    const QDate day(2020, 1, 2);
    QTest::newRow("date") << "2020-01-02" << QVariant(day);
    QTest::newRow("date and time") << "2020-01-02T01:02:03" << QVariant(QDateTime(day, QTime(1, 2, 3), Qt::UTC));
    QTest::newRow("midnight is the date") << "2020-01-02T00:00:00" << QVariant(day);
    QTest::newRow("minutes only") << "2020-01-02T01:02" << QVariant(QDateTime(day, QTime(1, 2), Qt::UTC));
    QTest::newRow("tenths") << "2020-01-02T01:02:03.5" << QVariant(QDateTime(day, QTime(1, 2, 3, 500), Qt::UTC));
    QTest::newRow("microseconds") << "2020-01-02T01:02:03.123456" << QVariant(QDateTime(day, QTime(1, 2, 3, 123), Qt::UTC));
    QTest::newRow("rounded up") << "2020-01-02T01:02:03.1235" << QVariant(QDateTime(day, QTime(1, 2, 3, 124), Qt::UTC));
    QTest::newRow("rounded to the next day") << "2020-01-02T23:59:59.9996" << QVariant(QDate(2020, 1, 3));
    QTest::newRow("time") << "T10:00:00" << QVariant(QTime(10, 0));
    QTest::newRow("time without T") << "10:00:05" << QVariant(QTime(10, 0, 5));
    QTest::newRow("time of minutes") << "10:00" << QVariant(QTime(10, 0));
    QTest::newRow("midnight time") << "T00:00:00" << QVariant(QTime(0, 0));
    QTest::newRow("time rounded at the day's end") << "23:59:59.9999" << QVariant(QTime(23, 59, 59, 999));
    QTest::newRow("UTC: the time written") << "2020-01-02T01:02:03Z" << QVariant(QDateTime(day, QTime(1, 2, 3), Qt::UTC));
    QTest::newRow("offset: the time written")
        << "2020-01-02T01:02:03+08:00" << QVariant(QDateTime(day, QTime(1, 2, 3), Qt::UTC));
    QTest::newRow("offset without colon") << "2020-01-02T01:02:03-0530" << QVariant(QDateTime(day, QTime(1, 2, 3), Qt::UTC));
    QTest::newRow("offset of hours") << "10:00+08" << QVariant(QTime(10, 0));
    QTest::newRow("white space around") << " 2020-01-02\n" << QVariant(day);
    QTest::newRow("carriage return and tab around") << "\r2020-01-02\t" << QVariant(day);
    QTest::newRow("leap day") << "2024-02-29" << QVariant(QDate(2024, 2, 29));
    QTest::newRow("before 1900") << "1800-06-01" << QVariant(QDate(1800, 6, 1));
    QTest::newRow("last day") << "9999-12-31T23:59:59" << QVariant(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    QTest::newRow("rounded no further than the last day")
        << "9999-12-31T23:59:59.9995" << QVariant(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    // Not read as dates: kept as the text they are.
    QTest::newRow("no such day") << "2020-02-30" << QVariant();
    QTest::newRow("no leap day") << "2023-02-29" << QVariant();
    QTest::newRow("month 13") << "2020-13-01" << QVariant();
    QTest::newRow("year 0") << "0000-01-01" << QVariant();
    QTest::newRow("basic form") << "20200102" << QVariant();
    QTest::newRow("basic time") << "T100000" << QVariant();
    QTest::newRow("month only") << "2020-01" << QVariant();
    QTest::newRow("expanded year") << "+2020-01-02" << QVariant();
    QTest::newRow("space for T") << "2020-01-02 01:00:00" << QVariant();
    QTest::newRow("T without time") << "2020-01-02T" << QVariant();
    QTest::newRow("hour 24") << "2020-01-02T24:00:00" << QVariant();
    QTest::newRow("leap second") << "2020-01-02T23:59:60" << QVariant();
    QTest::newRow("minute 60") << "10:60" << QVariant();
    QTest::newRow("empty fraction") << "10:00:00." << QVariant();
    QTest::newRow("comma fraction") << "10:00:00,5" << QVariant();
    QTest::newRow("date with a zone") << "2020-01-02Z" << QVariant();
    QTest::newRow("offset past a day") << "10:00+24:00" << QVariant();
    QTest::newRow("offset cut short") << "10:00+0" << QVariant();
    QTest::newRow("offset without its minutes") << "10:00+08:" << QVariant();
    QTest::newRow("trailing text") << "2020-01-02T10:00:00 noon" << QVariant();
    QTest::newRow("Chinese digits") << "２０２０-01-02" << QVariant();
    QTest::newRow("no-break space around") << QString(QChar(0xA0)) + "2020-01-02" << QVariant();
    QTest::newRow("ideographic space around") << "2020-01-02" + QString(QChar(0x3000)) << QVariant();
    QTest::newRow("empty") << "" << QVariant();
}

void TestXlsxIsoDates::isoTexts()
{
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    const QVariant read = Cell::isoDateTime(text);
    QCOMPARE(read.userType(), expected.userType());
    QCOMPARE(read, expected);
    if (read.userType() == QMetaType::QDateTime)
        QCOMPARE(read.toDateTime().timeSpec(), Qt::UTC);
    // A text held packed is a date, and gives itself back.
    quint64 code = 0;
    if (Cell::packIsoDate(text, &code)) {
        QVERIFY(expected.isValid());
        QCOMPARE(Cell::isoDateText(code), text);
    }
}

// The spellings held packed, each given back as written, and dates held as
// their text.
void TestXlsxIsoDates::packedSpellings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("packed");
    QTest::newRow("date") << "2024-01-15" << true;
    QTest::newRow("first day") << "0001-01-01" << true;
    QTest::newRow("last moment") << "9999-12-31T23:59:59.999999" << true;
    QTest::newRow("date and time") << "2024-01-15T10:30:00" << true;
    QTest::newRow("minutes") << "2024-01-15T10:30" << true;
    QTest::newRow("midnight") << "2024-01-15T00:00:00" << true;
    QTest::newRow("tenths") << "2024-01-15T10:30:00.5" << true;
    QTest::newRow("zeros of a fraction") << "2024-01-15T10:30:00.000" << true;
    QTest::newRow("microseconds") << "2024-01-15T10:30:00.012345" << true;
    QTest::newRow("UTC") << "2024-01-15T10:30:00Z" << true;
    QTest::newRow("time") << "10:30:00" << true;
    QTest::newRow("time with T") << "T10:30" << true;
    QTest::newRow("time of UTC") << "T23:59:59.9Z" << true;
    QTest::newRow("seven digits") << "2024-01-15T10:30:00.1234567" << false;
    QTest::newRow("offset") << "2024-01-15T10:30:00+08:00" << false;
    QTest::newRow("white space") << " 2024-01-15" << false;
    QTest::newRow("carriage return") << "\r2024-01-15" << false;
}

void TestXlsxIsoDates::packedSpellings()
{
    QFETCH(QString, text);
    QFETCH(bool, packed);
    QVERIFY(Cell::isoDateTime(text).isValid());
    quint64 code = 0;
    QCOMPARE(Cell::packIsoDate(text, &code), packed);
    if (packed)
        QCOMPARE(Cell::isoDateText(code), text);
}

// A date-formatted number is read as isoDateTime reads the same moment, and
// no later than the last millisecond of 9999-12-31.
void TestXlsxIsoDates::serialDates_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QVariant>("expected");
    const QVariant last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    QTest::newRow("date and time") << 43832 + 0.5 << false << QVariant(QDateTime(QDate(2020, 1, 2), QTime(12, 0), Qt::UTC));
    QTest::newRow("last day") << 2958465.0 << false << QVariant(QDate(9999, 12, 31));
    QTest::newRow("rounded no further than the last day") << 2958465.999999999 << false << last;
    QTest::newRow("past the last day") << 2958466.0 << false << QVariant(2958466.0);
    QTest::newRow("1904: rounded no further") << 2957003.999999999 << true << last;
    QTest::newRow("1904: past the last day") << 2957004.0 << true << QVariant(2957004.0);
    QTest::newRow("a time carried into a day") << 0.999999999 << false << QVariant(QDate(1900, 1, 1));
}

void TestXlsxIsoDates::serialDates()
{
    QFETCH(double, serial);
    QFETCH(bool, date1904);
    QFETCH(QVariant, expected);
    const QVariant read = Cell::serialDateTime(serial, date1904);
    QCOMPARE(read.userType(), expected.userType());
    QCOMPARE(read, expected);
}

// A date and time in a daylight-saving gap of the local zone is read as
// written, from its ISO text and from its serial number.
void TestXlsxIsoDates::momentsInALocalGap_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("serial");
    QTest::newRow("Shanghai 1986") << QByteArray("Asia/Shanghai") << "1986-05-04T02:30:00" << 31536.104166666668;
    QTest::newRow("Shanghai 1988") << QByteArray("Asia/Shanghai") << "1988-04-17T02:15:00" << 32250.09375;
    QTest::newRow("New York 2024") << QByteArray("America/New_York") << "2024-03-10T02:30:00" << 45361.104166666664;
}

void TestXlsxIsoDates::momentsInALocalGap()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    QFETCH(double, serial);
    const LocalZone local(zone);
    const QDateTime written = QDateTime::fromString(text, Qt::ISODate);
    // The zone does have a gap there.
    QVERIFY(!written.isValid());
    for (const QVariant& read : {Cell::isoDateTime(text), Cell::serialDateTime(serial, false)}) {
        QCOMPARE(read.userType(), int(QMetaType::QDateTime));
        const QDateTime moment = read.toDateTime();
        QVERIFY(moment.isValid());
        QCOMPARE(moment.date().toString(Qt::ISODate) + QLatin1Char('T') + moment.time().toString(Qt::ISODate), text);
    }
}

// An ISO date of the spellings writers give is held in the room of a
// number: a sheet of them holds what the same sheet of numbers holds.
void TestXlsxIsoDates::packedDatesHeldAsNumbers()
{
    const int rows = 500;
    const int columns = 8;
    QByteArray dates;
    QByteArray numbers;
    for (int r = 1; r <= rows; ++r) {
        dates += "<row r=\"" + QByteArray::number(r) + "\">";
        numbers += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < columns; ++c) {
            dates += "<c t=\"d\"><v>2024-01-" + QByteArray::number(10 + c) + "T10:30:00</v></c>";
            numbers += "<c><v>4530" + QByteArray::number(c) + ".4375</v></c>";
        }
        dates += "</row>";
        numbers += "</row>";
    }
    const QString datesPath = m_dir.filePath(QStringLiteral("held-dates.xlsx"));
    const QString numbersPath = m_dir.filePath(QStringLiteral("held-numbers.xlsx"));
    QVERIFY(writeFile(datesPath, sheetWorkbook(dates)) && writeFile(numbersPath, sheetWorkbook(numbers)));
    Document datesDoc(datesPath);
    Document numbersDoc(numbersPath);
    QVERIFY2(datesDoc.load(), qPrintable(datesDoc.errorString()));
    QVERIFY2(numbersDoc.load(), qPrintable(numbersDoc.errorString()));
    QCOMPARE(datesDoc.cellAt(rows, columns)->cellType(), Cell::DateType);
    QCOMPARE(datesDoc.cellAt(rows, columns)->value().toString(), QStringLiteral("2024-01-17T10:30:00"));
    const qint64 cells = qint64(rows) * columns;
    QVERIFY2(datesDoc.heldBytes() <= numbersDoc.heldBytes() + cells,
             qPrintable(QStringLiteral("%1 bytes held for %2 dates, %3 for as many numbers")
                            .arg(datesDoc.heldBytes())
                            .arg(cells)
                            .arg(numbersDoc.heldBytes())));
}

// A date whose text has white space around, a carriage return among it, is
// saved as that text without the string escape (which no reader reads in a
// date): read back by both readers as the date it was, its text as it was.
void TestXlsxIsoDates::savedWithoutTheStringEscape_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("carriage return before")
        << QByteArray("&#13;2024-01-15") << "\r2024-01-15" << QByteArray("&#13;2024-01-15");
    QTest::newRow("carriage return and line feed after") << QByteArray("2024-01-15T10:30:00&#13;&#10;")
                                                         << "2024-01-15T10:30:00\r\n"
                                                         << QByteArray("2024-01-15T10:30:00&#13;\n");
    QTest::newRow("tab and line feed") << QByteArray("\t10:30\n") << "\t10:30\n" << QByteArray("\t10:30\n");
}

void TestXlsxIsoDates::savedWithoutTheStringEscape()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, held);
    QFETCH(QByteArray, saved);
    const QString path = m_dir.filePath(QStringLiteral("spaced.xlsx"));
    QVERIFY(writeFile(path, sheetWorkbook("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>" + written
                                          + "</v></c><c r=\"B1\" t=\"d\"><f>A1</f><v>" + written + "</v></c></row>")));
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.cellAt(1, 1)->value().toString(), held);
    const QVariant date = doc.read(1, 1);
    QVERIFY(date.isValid() && date.userType() != QMetaType::QString);
    // An edit elsewhere makes the save write the sheet's cells anew.
    QVERIFY(doc.write(2, 1, QStringLiteral("备注")));
    const QString after = m_dir.filePath(QStringLiteral("spaced-saved.xlsx"));
    QVERIFY2(doc.saveAs(after), qPrintable(doc.errorString()));
    const QByteArray part = QZipReader(after).fileData(QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY2(part.contains("<c r=\"A1\" t=\"d\"><v>" + saved + "</v></c>"), part.constData());
    QVERIFY2(part.contains("<f>A1</f><v>" + saved + "</v>"), part.constData());
    QVERIFY2(!part.contains("_x"), part.constData());

    Document again(after);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    for (int column = 1; column <= 2; ++column) {
        QCOMPARE(again.cellAt(1, column)->cellType(), Cell::DateType);
        QCOMPARE(again.cellAt(1, column)->value().toString(), held);
        QCOMPARE(again.cellAt(1, column)->readValue(), date);
    }
    Values streamed;
    SheetReader reader;
    QVERIFY2(reader.open(after) && reader.readRows(streamed), qPrintable(reader.errorString()));
    QCOMPARE(streamed.cells.value(qMakePair(1, 1)), date);
    QCOMPARE(streamed.cells.value(qMakePair(1, 2)), date);
}

// Each ISO cell, with and without a date style, reads as the same value as
// the same moment written as a date-formatted number, through every reader:
// the document (byte scanner, XML reader) and the import's streaming reader.
void TestXlsxIsoDates::readAsDatesByBothReaders_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("document") << "document";
    QTest::newRow("document, byte scanner") << "scanner";
    QTest::newRow("document, XML reader") << "xml";
    QTest::newRow("import's reader") << "import";
}

void TestXlsxIsoDates::readAsDatesByBothReaders()
{
    QFETCH(QString, reader);
    const QString path = workbookPath();
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    Values streamed;
    if (reader == QLatin1String("import")) {
        SheetReader sheetReader;
        QVERIFY2(sheetReader.open(path), qPrintable(sheetReader.errorString()));
        QVERIFY2(sheetReader.readRows(streamed), qPrintable(sheetReader.errorString()));
    } else if (reader != QLatin1String("document")) {
        // The sheet part loaded again by the one reader asked for.
        const QByteArray part = QZipReader(path).fileData(QStringLiteral("xl/worksheets/sheet1.xml"));
        QString error;
        QVERIFY2(doc.currentWorksheet()->load(part, &error,
                                              reader == QLatin1String("xml") ? Worksheet::SheetDataReader::XmlReader
                                                                             : Worksheet::SheetDataReader::ByteScanner),
                 qPrintable(error));
    }
    const auto valueAt = [&](int row, int column) {
        return reader == QLatin1String("import") ? streamed.cells.value(qMakePair(row, column)) : doc.read(row, column);
    };
    for (int i = 0; i < isoCases().size(); ++i) {
        const IsoCase& c = isoCases().at(i);
        const int row = i + 1;
        const QVariant expected = c.value.isValid() ? c.value : QVariant(QString::fromUtf8(c.text));
        for (int column = 1; column <= 2; ++column) {
            const QVariant value = valueAt(row, column);
            QVERIFY2(value.userType() == expected.userType() && value == expected,
                     qPrintable(QStringLiteral("%1 in column %2: %3").arg(c.text).arg(column).arg(value.toString())));
            if (reader == QLatin1String("import"))
                continue;
            // The document holds the text as written, as a date only when it is one.
            const auto cell = doc.cellAt(row, column);
            QVERIFY(cell);
            QCOMPARE(cell->value().toString(), QString::fromUtf8(c.text));
            QCOMPARE(cell->cellType(), c.value.isValid() ? Cell::DateType : Cell::StringType);
            QCOMPARE(cell->isDateTime(), c.value.isValid());
        }
        if (!std::isnan(c.serial))
            QCOMPARE(valueAt(row, 3), expected);
    }
    QVERIFY(!valueAt(20, 1).isValid());
}

// The report view's save writes every ISO cell back as the date it is (type
// "d", its text as read, its style): read back by both readers, every cell is
// what the loaded workbook held.
void TestXlsxIsoDates::savedAsDates()
{
    const QString path = workbookPath();
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    const QStringList before = documentCells(doc);
    // An edit elsewhere makes the save write the sheet's cells anew.
    QVERIFY(doc.write(30, 1, QStringLiteral("备注")));
    const QString saved = m_dir.filePath(QStringLiteral("after.xlsx"));
    QVERIFY2(doc.saveAs(saved), qPrintable(doc.errorString()));

    const QByteArray part = QZipReader(saved).fileData(QStringLiteral("xl/worksheets/sheet1.xml"));
    int dates = 0;
    for (const IsoCase& c : isoCases())
        dates += c.value.isValid() ? 2 : 0;
    QCOMPARE(part.count("t=\"d\""), dates);
    QVERIFY2(part.contains("<c r=\"B2\" s=\"1\" t=\"d\"><v>2020-01-02T01:00:00</v></c>"), part.constData());
    QVERIFY2(part.contains("<c r=\"A7\" t=\"d\"><v>2020-01-02T01:00:00+08:00</v></c>"), part.constData());

    Document again(saved);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    QStringList after = documentCells(again);
    QVERIFY(!after.isEmpty());
    QVERIFY(after.last().startsWith(QLatin1String("A30 ")));
    after.removeLast();
    QCOMPARE(after, before);

    Values first;
    Values second;
    SheetReader beforeReader;
    SheetReader afterReader;
    QVERIFY(beforeReader.open(path) && beforeReader.readRows(first));
    QVERIFY(afterReader.open(saved) && afterReader.readRows(second));
    second.cells.remove(qMakePair(30, 1));
    QCOMPARE(second.cells, first.cells);
}

// A block of ISO cells copied elsewhere (as the report view pastes and
// reports fill their templates' rows) stays dates, saved and read back.
void TestXlsxIsoDates::copiedAsDates()
{
    Document doc(workbookPath());
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    CellRangeCopy copy = doc.copyRange(1, 1, 2, 3);
    QVERIFY(doc.writeRange(40, 1, copy));
    const QString saved = m_dir.filePath(QStringLiteral("copied.xlsx"));
    QVERIFY2(doc.saveAs(saved), qPrintable(doc.errorString()));
    Document again(saved);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    for (int row = 1; row <= 2; ++row) {
        for (int column = 1; column <= 3; ++column) {
            const auto original = doc.cellAt(row, column);
            const auto copied = again.cellAt(row + 39, column);
            QVERIFY(original && copied);
            QCOMPARE(copied->cellType(), original->cellType());
            QCOMPARE(copied->styleNumber(), original->styleNumber());
            QCOMPARE(copied->value(), original->value());
            QCOMPARE(again.read(row + 39, column), doc.read(row, column));
        }
    }
    QCOMPARE(again.cellAt(41, 2)->cellType(), Cell::DateType);
}

QTEST_GUILESS_MAIN(TestXlsxIsoDates)
#include "tst_xlsxisodates.moc"
