// Work is counted where it is done and looked at where it is counted:
// parts at what they cost to read, attribute names at their comparisons
// (by the bytes they read), runs of blanks wherever they stand, and bulk
// parts refused by every reader.

#include "xlsxdocumenttestkit.h"

using namespace QXlsx;
using namespace XlsxDocumentTestKit;

class TestXlsxWorkBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void partsCountedAtWhatTheyCost_data();
    void partsCountedAtWhatTheyCost();
    void attributesCountedWithTheirComparisons_data();
    void attributesCountedWithTheirComparisons();
    void longAttributeNamesCountedByTheirBytes_data();
    void longAttributeNamesCountedByTheirBytes();
    void blankRunsCheckedWhereCounted_data();
    void blankRunsCheckedWhereCounted();
    void hostileBulkPartsRefusedByEveryReader_data();
    void hostileBulkPartsRefusedByEveryReader();
    void workAllowedGrowsWithWhatIsHeld();

private:
    QTemporaryDir m_dir;
};

void TestXlsxWorkBounds::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Parts that build nothing the load keeps still cost what reading them
// costs: each shape is refused by the bound of work at its measured cost
// (CPU nanoseconds for each entry of the release build on an office
// machine), so that at the load's own bound it is answered within seconds,
// in both readers: lists of the style part and the workbook part that only
// the XML reader reads, cells that share one formula, which the import
// does not expand, and what a sheet holds beside its rows.
void TestXlsxWorkBounds::partsCountedAtWhatTheyCost_data()
{
    using namespace HostileWorkbooks;
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<qint64>("maxWork"); // the entries times what each costs
    const qint64 entries = 20000;
    QTest::newRow("differential styles") << differentialStyles(entries) << entries * 6900;
    QTest::newRow("empty differential styles") << styleListEntries("dxfs", "<dxf/>", entries) << entries * 470;
    QTest::newRow("cell styles")
        << styleListEntries("cellStyles", "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>", entries)
        << entries * 2600;
    QTest::newRow("formats of cell styles")
        << styleListEntries("cellStyleXfs", "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>",
                            entries)
        << entries * 3200;
    QTest::newRow("defined names") << definedNames(entries) << entries * 3400;
    // Each cell's formula is read (the import) at what reading it costs, and
    // moved to its place (the report view) at what building it costs beside.
    QTest::newRow("rows of cells sharing one formula") << sharedFormulaRows(2) << qint64(2 * 16384) * 150;
    // Parts of a sheet the byte scanner reads outside its rows or passes over.
    QTest::newRow("empty elements after the sheet data") << afterSheetData("<a/>", 10 * entries) << 10 * entries * 92;
    QTest::newRow("column entries") << columnEntries(entries) << entries * 240;
    QTest::newRow("data validations") << dataValidations(entries) << entries * 670;
    QTest::newRow("conditional formats") << conditionalFormats(entries) << entries * 800;
    QTest::newRow("merged ranges") << mergedRanges(entries) << entries * 375;
    // Text of elements of another namespace beside the sheet data, passed
    // over in pieces of megabytes: each read again as its window grows.
    QTest::newRow("text of elements passed over")
        << afterSheetData("<y:x xmlns:y=\"urn:y\">" + QByteArray(4 << 20, 'x') + "</y:x>", 10)
        << qint64(10) * (4 << 20) * 2;
    // Empty comments within one text, which add nothing to it: the byte
    // scanner passes each (the shared strings' table reads a long string
    // again in longer windows), the XML reader reads each as a token.
    QTest::newRow("empty comments in an inline string")
        << commentsInText(10 * entries, false, false) << 10 * entries * 90;
    QTest::newRow("empty comments in a shared string")
        << commentsInText(10 * entries, true, false) << 10 * entries * 120;
    QTest::newRow("empty comments in an inline string, read by the XML reader")
        << commentsInText(10 * entries, false, true) << 10 * entries * 150;
    QTest::newRow("empty comments in a shared string, read by the XML reader")
        << commentsInText(10 * entries, true, true) << 10 * entries * 150;
    // Prefixed elements within nested elements declaring 10,000 prefixes,
    // each compared with the prefix looked up: where the byte scanner finds
    // it last, and where the XML reader does.
    QTest::newRow("prefixes among 10,000 declarations")
        << nestedDeclarations(250, 40, 2000, true) << qint64(2000) * 30000;
    QTest::newRow("prefixes among 10,000 declarations, read by the XML reader")
        << nestedDeclarations(250, 40, 2000, false, true) << qint64(2000) * 25000;
}

void TestXlsxWorkBounds::partsCountedAtWhatTheyCost()
{
    QFETCH(QByteArray, workbook);
    QFETCH(qint64, maxWork);
    const QString path = m_dir.filePath(QStringLiteral("cost.xlsx"));
    QVERIFY(writeAll(path, workbook));
    const QString cause = QStringLiteral("要读取的文字与标记过多，超过一次读取的上限");
    Document::LoadOptions options;
    options.budget.maxWork = maxWork;
    Document doc(path, options);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(cause), qPrintable(doc.errorString()));
    LoadBudget budget;
    budget.maxWork = maxWork;
    SheetReader reader(budget);
    struct None : SheetReader::Rows
    {
        bool row(int, const QVector<SheetReader::CellValue>&, QString*) override { return true; }
        void restart() override { }
    } rows;
    QVERIFY(!(reader.open(path) && reader.readRows(rows)));
    QVERIFY2(reader.errorString().contains(cause), qPrintable(reader.errorString()));
    // Within the load's own bound, each opens.
    Document whole(path);
    QVERIFY2(whole.load() || whole.errorString().contains(QStringLiteral("共享公式展开")), qPrintable(whole.errorString()));
}

// Tags of many attributes cost what their names cost to compare, each with
// every one before it, in both readers: the same number of cells, rows or
// shared strings that opens with three attributes each is refused with 255
// each at a bound of half the comparisons' work, prefixed or not.
void TestXlsxWorkBounds::attributesCountedWithTheirComparisons_data()
{
    using HostileWorkbooks::AttributeTags;
    QTest::addColumn<int>("where");
    QTest::addColumn<bool>("prefixed");
    const struct
    {
        const char* name;
        AttributeTags where;
    } shapes[] = {{"cells", AttributeTags::Cells}, {"rows", AttributeTags::Rows}, {"shared strings", AttributeTags::Strings}};
    for (const auto& shape : shapes) {
        QTest::newRow(shape.name) << int(shape.where) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, prefixed").arg(QLatin1String(shape.name))))
            << int(shape.where) << true;
    }
}

void TestXlsxWorkBounds::attributesCountedWithTheirComparisons()
{
    QFETCH(int, where);
    QFETCH(bool, prefixed);
    using namespace HostileWorkbooks;
    const qint64 tags = 300;
    const qint64 maxWork = tags * LoadBudget::comparisons(255) * LoadBudget::NameCompareWork / 2;
    const QString cause = QStringLiteral("要读取的文字与标记过多，超过一次读取的上限");
    Document::LoadOptions options;
    options.budget.maxWork = maxWork;
    QString error;
    for (const int attributes : {3, 255}) {
        const QString path = m_dir.filePath(QStringLiteral("attributes%1.xlsx").arg(attributes));
        QVERIFY(writeAll(path, manyAttributeTags(AttributeTags(where), tags, attributes, prefixed)));
        QVERIFY2(bothReaders(path, options.budget, attributes == 3 ? QString() : cause, &error), qPrintable(error));
        if (attributes == 3)
            continue;
        // Within the load's own bound, it opens.
        Document whole(path);
        QVERIFY2(whole.load(), qPrintable(whole.errorString()));
    }
}

// A comparison of two attribute names costs the bytes it reads: tags of 255
// attributes whose 1,000-byte names differ only at their end are refused at
// a bound that the same tags pass when each name is of a length of its own
// (so that no two are compared byte by byte), in both readers and by the
// XML reader alone, plain or prefixed.
void TestXlsxWorkBounds::longAttributeNamesCountedByTheirBytes_data()
{
    attributesCountedWithTheirComparisons_data();
}

void TestXlsxWorkBounds::longAttributeNamesCountedByTheirBytes()
{
    QFETCH(int, where);
    QFETCH(bool, prefixed);
    using namespace HostileWorkbooks;
    const qint64 tags = 8;
    const int length = 1000;
    // Half of what one tag's comparisons read, at their rate, for each tag:
    // several times what reading such a tag otherwise costs.
    const qint64 maxWork = tags * LoadBudget::comparedBytesWork(LoadBudget::comparisons(255) * length) / 2;
    const QString cause = QStringLiteral("要读取的文字与标记过多，超过一次读取的上限");
    const bool strings = AttributeTags(where) == AttributeTags::Strings;
    const QString partName
        = strings ? QStringLiteral("xl/sharedStrings.xml") : QStringLiteral("xl/worksheets/sheet1.xml");
    for (const bool lengthsApart : {true, false}) {
        const QString path = m_dir.filePath(QStringLiteral("long-names.xlsx"));
        QVERIFY(writeAll(
            path, attributeTags(AttributeTags(where), tags, longNamedAttributes(255, length, lengthsApart), prefixed)));
        LoadBudget budget;
        budget.maxWork = maxWork;
        QString error;
        QVERIFY2(bothReaders(path, budget, lengthsApart ? QString() : cause, &error), qPrintable(error));
        // The part by the XML reader alone, which reads names of either form
        // alike (so the plain ones only).
        bool readByXml = lengthsApart;
        QString byXml = cause;
        if (!prefixed) {
            const QByteArray part = QZipReader(path).fileData(partName);
            if (strings) {
                Workbook book;
                readByXml = book.loadSharedStrings(part, partName, &byXml, Workbook::PartReader::XmlReader, &budget);
            } else {
                Worksheet sheet(QStringLiteral("S"), nullptr);
                readByXml = sheet.load(part, &byXml, Worksheet::SheetDataReader::XmlReader, nullptr, &budget);
            }
        }
        QCOMPARE(readByXml, lengthsApart);
        QVERIFY2(readByXml || byXml.contains(cause), qPrintable(byXml));
    }
}

// The bound of work is looked at as the bytes are counted, inside a run of
// white space and after the document element alike: a run of 64 MB is
// refused at a bound of 16 M in both readers, in the sheet data, between
// two rows, after the sheet or after the shared strings, plain, prefixed
// or in a form only the XML reader reads, of blanks or of tabs and line
// breaks among them, and the refusal names the part that holds the run; a
// run of 1 MB in its place opens, its cells read as they are.
void TestXlsxWorkBounds::blankRunsCheckedWhereCounted_data()
{
    using HostileWorkbooks::BlankRun;
    QTest::addColumn<int>("where");
    QTest::addColumn<bool>("prefixed");
    QTest::addColumn<bool>("xmlOnly");
    // What the run repeats: blanks, or tabs and line breaks among them.
    QTest::addColumn<QByteArray>("blank");
    const struct
    {
        const char* name;
        BlankRun where;
    } places[] = {{"in the sheet data after its last row", BlankRun::InSheetData},
                  {"between two rows", BlankRun::BetweenRows},
                  {"after the sheet", BlankRun::AfterSheet},
                  {"after the shared strings", BlankRun::AfterStrings}};
    const QByteArray mixed = "\t\r\n ";
    for (const auto& place : places) {
        QTest::newRow(place.name) << int(place.where) << false << false << QByteArray(" ");
        QTest::addRow("%s, prefixed", place.name) << int(place.where) << true << false << QByteArray(" ");
        QTest::addRow("%s, read by the XML reader", place.name) << int(place.where) << false << true << QByteArray(" ");
        QTest::addRow("%s, of tabs and line breaks", place.name) << int(place.where) << false << false << mixed;
        QTest::addRow("%s, of tabs and line breaks, read by the XML reader", place.name)
            << int(place.where) << false << true << mixed;
    }
}

void TestXlsxWorkBounds::blankRunsCheckedWhereCounted()
{
    QFETCH(int, where);
    QFETCH(bool, prefixed);
    QFETCH(bool, xmlOnly);
    QFETCH(QByteArray, blank);
    using namespace HostileWorkbooks;
    const qint64 maxWork = 16 << 20;
    const bool strings = BlankRun(where) == BlankRun::AfterStrings;
    const QString partName
        = strings ? QStringLiteral("xl/sharedStrings.xml") : QStringLiteral("xl/worksheets/sheet1.xml");
    const QString refusal
        = QStringLiteral("文件部件 %1 不予读取：要读取的文字与标记过多，超过一次读取的上限").arg(partName);
    for (const qint64 blanks : {qint64(1) << 20, qint64(64) << 20}) {
        const QString path = m_dir.filePath(QStringLiteral("blanks.xlsx"));
        QVERIFY(writeAll(path, blankRun(BlankRun(where), blanks, prefixed, xmlOnly, blank)));
        Document::LoadOptions options;
        options.budget.maxWork = maxWork;
        Document doc(path, options);
        SheetReader reader(options.budget);
        CellCount rows;
        const bool opened = reader.open(path);
        const bool imported = opened && reader.readRows(rows);
        if (blanks < maxWork) {
            QVERIFY2(doc.load(), qPrintable(doc.errorString()));
            QCOMPARE(doc.read(1, 1).toString(), strings ? QStringLiteral("a") : QStringLiteral("1"));
            QVERIFY2(imported, qPrintable(reader.errorString()));
            QCOMPARE(rows.cells, qint64(2));
            continue;
        }
        QVERIFY(!doc.load());
        QVERIFY2(doc.errorString().contains(refusal), qPrintable(doc.errorString()));
        QVERIFY(!imported);
        QVERIFY2(reader.errorString().contains(refusal), qPrintable(reader.errorString()));
        // Refused in the part that holds the run: the shared strings as the
        // workbook opens, a sheet as it is read (and named).
        QCOMPARE(opened, !strings);
        QCOMPARE(doc.errorString().contains(QStringLiteral("工作表")), !strings);
        QCOMPARE(reader.errorString().contains(QStringLiteral("工作表“S1”")), !strings);
        // Stopped where the bound was passed, not at the run's end.
        if (strings)
            QVERIFY2(reader.budget().work < maxWork + 4 * PartText::Piece,
                     qPrintable(QString::number(reader.budget().work)));
    }
}

// Shared strings and sheet data that the XML reader may not read are refused
// whichever way the part is read: straight from the bytes where it can be,
// or by the XML reader alone. Among them are parts whose table or sheet data
// begins inside a comment, where the bytes that look like its content close
// that comment and declare a document type before the real document element.
void TestXlsxWorkBounds::hostileBulkPartsRefusedByEveryReader_data()
{
    QTest::addColumn<bool>("strings"); // the shared strings, or else a sheet
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QString>("expected"); // what the XML reader says, as a pattern
    const QByteArray laughs = "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    const QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray deep = QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000);
    const QString dtd = QStringLiteral("含有文档类型声明（DTD），不予读取");
    const QString declaration = QStringLiteral("(XML声明无法读取|XML版本不是1\\.0).*不予读取");
    const QList<QPair<const char*, QByteArray>> declarations{
        {"XML 1.1", "<?xml version=\"1.1\"?>"},
        {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"x-bogus\"?>"},
        {"a spaced UTF-7", "<?xml version=\"1.0\" encoding=\" UTF-7 \"?>"}};

    QTest::newRow("strings under a document type") << true << laughs + sst + "<si><t>&b;</t></si></sst>" << dtd;
    QTest::newRow("strings hiding a document type")
        << true
        << QByteArray("<?xml version=\"1.0\"?><!-- <sst><!--><!DOCTYPE sst [<!ENTITY e \"boom\">]><!-- -->"
                      "<si><t>a</t></si></sst> --><sst/>")
        << dtd;
    // Here the bytes after the first ">" are in fact the table's attribute
    // value, which may not hold "<".
    QTest::newRow("strings inside the table's attribute")
        << true << QByteArray("<sst a=\"><si><t>a</t></si></sst>\"/>") << QStringLiteral("格式错误");
    for (const auto& d : declarations)
        QTest::addRow("strings in %s", d.first) << true << d.second + sst + "<si><t>a</t></si></sst>" << declaration;
    QTest::newRow("strings nested deep") << true << sst + "<si><t>a</t>" + deep + "</si></sst>"
                                         << QStringLiteral("元素嵌套超过256层");
    QTest::newRow("strings naming an undeclared entity") << true << sst + "<si><t>&e;</t></si></sst>"
                                                         << QStringLiteral("格式错误");

    const QByteArray row = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>";
    QTest::newRow("sheet under a document type")
        << false << laughs + sheet + "<sheetData><row r=\"1\"><c r=\"A1\"><v>&b;</v></c></row></sheetData></worksheet>"
        << dtd;
    QTest::newRow("sheet hiding a document type")
        << false
        << QByteArray("<?xml version=\"1.0\"?><!-- <sheetData><!--><!DOCTYPE worksheet [<!ENTITY e \"boom\">]>"
                      "<!-- -->")
               + row + "</sheetData> -->" + sheet + "<sheetData/></worksheet>"
        << dtd;
    for (const auto& d : declarations)
        QTest::addRow("sheet in %s", d.first)
            << false << d.second + sheet + "<sheetData>" + row + "</sheetData></worksheet>" << declaration;
    QTest::newRow("sheet nested deep in its data")
        << false << sheet + "<sheetData><row r=\"1\"><c r=\"A1\"><is>" + deep + "</is></c></row></sheetData></worksheet>"
        << QStringLiteral("元素嵌套超过256层");
    QTest::newRow("sheet naming an undeclared entity")
        << false << sheet + "<sheetData><row r=\"1\"><c r=\"A1\"><v>&e;</v></c></row></sheetData></worksheet>"
        << QStringLiteral("格式错误");
}

void TestXlsxWorkBounds::hostileBulkPartsRefusedByEveryReader()
{
    QFETCH(bool, strings);
    QFETCH(QByteArray, part);
    QFETCH(QString, expected);
    // Either way, straight from the bytes only, the XML reader only.
    const Workbook::PartReader stringReaders[]
        = {Workbook::PartReader::Any, Workbook::PartReader::ByteScanner, Workbook::PartReader::XmlReader};
    const Worksheet::SheetDataReader sheetReaders[] = {
        Worksheet::SheetDataReader::Any, Worksheet::SheetDataReader::ByteScanner, Worksheet::SheetDataReader::XmlReader};
    for (int way = 0; way < 3; ++way) {
        const char* name = way == 0 ? "either way" : way == 1 ? "byte scanner" : "XML reader";
        QString error;
        bool loaded = false;
        if (strings) {
            Workbook book;
            loaded = book.loadSharedStrings(part, QStringLiteral("xl/sharedStrings.xml"), &error,
                                            stringReaders[way]);
            QVERIFY2(book.sharedStringCount() == 0 || !loaded, name);
        } else {
            Worksheet sheet(QStringLiteral("S"), nullptr);
            loaded = sheet.load(part, &error, sheetReaders[way]);
            QVERIFY2(!sheet.dimension().isValid() || !loaded, name);
        }
        QVERIFY2(!loaded, name);
        if (way == 1)
            QVERIFY2(!error.isEmpty(), name);
        else
            QVERIFY2(error.contains(QRegularExpression(expected)), qPrintable(QLatin1String(name) + QLatin1String(": ") + error));
    }
}

// A load may read more for what it holds, up to three quarters as much
// again at the bound of memory: at a tenth of the load's own bounds, a run of white space
// past the bound of work is refused in a workbook that holds little, and
// read, with more besides, in one whose shared strings hold 15 MB, in both
// readers.
void TestXlsxWorkBounds::workAllowedGrowsWithWhatIsHeld()
{
    using namespace HostileWorkbooks;
    LoadBudget budget;
    budget.maxBytes = LoadBudget::MaxBytes / 10;
    budget.maxWork = LoadBudget::MaxWork / 10;
    const qint64 blanks = budget.maxWork + budget.maxWork / 8;
    const QString cause = QStringLiteral("文件部件 xl/worksheets/sheet1.xml 不予读取：要读取的文字与标记过多");
    for (const qint64 strings : {qint64(1), qint64(15000)}) {
        const QString path = m_dir.filePath(QStringLiteral("held.xlsx"));
        const RawZip::Entry sheet
            = part(QStringLiteral("xl/worksheets/sheet1.xml"),
                   {{sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>", 1},
                    {" ", blanks},
                    {"</worksheet>", 1}});
        QVERIFY(writeAll(path, package({1}, {sheet, part(QStringLiteral("xl/sharedStrings.xml"),
                                                         {{sharedStringsHead(), 1},
                                                          {"<si><t>" + QByteArray(1000, 'x') + "</t></si>", strings},
                                                          {"</sst>", 1}})})));
        QString error;
        QVERIFY2(bothReaders(path, budget, strings > 1 ? QString() : cause, &error), qPrintable(error));
    }
}

QTEST_MAIN(TestXlsxWorkBounds)
#include "tst_xlsxworkbounds.moc"
