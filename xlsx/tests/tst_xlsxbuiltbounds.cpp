// What a load builds is counted before and as it is built: the package's
// bounds (shared formulas, the cells of every sheet, a part named twice),
// each part's counted before it is built, shapes at what they cost in
// memory, formulas where they are built, cells without positions, and a
// prefixed sheet at its cells.

#include "xlsxdocumenttestkit.h"

using namespace QXlsx;
using namespace XlsxDocumentTestKit;

class TestXlsxBuiltBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packageBoundsCountWhatIsBuilt_data();
    void packageBoundsCountWhatIsBuilt();
    void partsCountedBeforeBuilt_data();
    void partsCountedBeforeBuilt();
    void shapesMeasuredAsBuilt_data();
    void shapesMeasuredAsBuilt();
    void formulasCountedWhereBuilt_data();
    void formulasCountedWhereBuilt();
    void cellsWithoutPositionsEndAtTheLastColumn_data();
    void cellsWithoutPositionsEndAtTheLastColumn();
    void prefixedSheetCountedAtItsCells();

private:
    QTemporaryDir m_dir;
};

void TestXlsxBuiltBounds::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// What a package may make is counted as it is made, for the whole package:
// the formulas shared formulas give (their references moved, however short
// the master), the cells of every sheet together, and a part named by more
// than one sheet is refused. Bounds small enough for a test stand in for the
// workbook's own where a row says so (0: the workbook's own).
void TestXlsxBuiltBounds::packageBoundsCountWhatIsBuilt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("activeOnly");
    QTest::addColumn<qint64>("maxCells");
    QTest::addColumn<qint64>("maxFormulaText");
    QTest::addColumn<QString>("error"); // a pattern; "" when the workbook loads
    QTest::addColumn<QStringList>("sheets"); // the sheets loaded

    const QList<QPair<QString, QString>> one{{QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml")}};
    const QList<QPair<QString, QString>> two{{QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml")},
                                             {QStringLiteral("rId2"), QStringLiteral("worksheets/sheet2.xml")}};
    const QList<QPair<QString, QString>> sheet1{{QStringLiteral("S"), QStringLiteral("rId1")}};
    const QList<QPair<QString, QString>> sheets12{{QStringLiteral("S1"), QStringLiteral("rId1")},
                                                  {QStringLiteral("S2"), QStringLiteral("rId2")}};

    // One formula of 20,000 references "A1" (59,999 characters) shared by
    // cells of column XFA from row 1,000,000 on: each copy names XFA1000000
    // and the like, 219,999 characters, so the 306th copy passes 64 M
    // characters, where the master's length would allow 1,118.
    QByteArray master = QByteArray("A1+").repeated(20000);
    master.chop(1);
    auto copies = [](int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += "<row r=\"" + QByteArray::number(1000000 + i) + "\"><c r=\"XFA" + QByteArray::number(1000000 + i)
                   + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>";
        return out;
    };
    const QByteArray first = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:XFA1000399\" si=\"0\">" + master
                             + "</f><v>0</v></c></row>";
    const QString tooMuch = QRegularExpression::escape(QStringLiteral("共享公式展开的文字过多（超过67108864个字符）"));
    QTest::newRow("shared formula moved far, past the bound")
        << bookOf(sheet1, one, {{"xl/worksheets/sheet1.xml", sheetOf(first + copies(400))}}) << false << qint64(0)
        << qint64(0) << QRegularExpression::escape(QStringLiteral("工作表“S”：工作表过大（第1000305行第16381列）："))
                            + tooMuch
        << QStringList();
    QTest::newRow("shared formula moved far, its first cell last")
        << bookOf(sheet1, one, {{"xl/worksheets/sheet1.xml", sheetOf(copies(400) + first)}}) << false << qint64(0)
        << qint64(0) << QRegularExpression::escape(QStringLiteral("工作表“S”：工作表过大（第1000305行）：")) + tooMuch
        << QStringList();
    QTest::newRow("shared formula moved far, within the bound")
        << bookOf(sheet1, one, {{"xl/worksheets/sheet1.xml", sheetOf(first + copies(305))}}) << false << qint64(0)
        << qint64(0) << QString() << QStringList{"S"};

    // Shared formulas of two sheets, each within a bound of 100 characters
    // and together past it: "A2" to "A31" are 82 characters, so the second
    // sheet passes the bound at row 10.
    const QByteArray small = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A31\" si=\"0\">A1</f></c></row>";
    QByteArray smallCopies;
    for (int r = 2; r <= 31; ++r)
        smallCopies += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                       + "\"><f t=\"shared\" si=\"0\"/></c></row>";
    const QMap<QString, QByteArray> formulaParts{{"xl/worksheets/sheet1.xml", sheetOf(small + smallCopies)},
                                                 {"xl/worksheets/sheet2.xml", sheetOf(small + smallCopies)}};
    QTest::newRow("shared formulas of two sheets past the bound together")
        << bookOf(sheets12, two, formulaParts) << false << qint64(0) << qint64(100)
        << QRegularExpression::escape(
               QStringLiteral("工作表“S2”：工作表过大（第10行第1列）：共享公式展开的文字过多（超过100个字符）"))
        << QStringList();

    // Cells: two sheets of 600 cells each under a bound of 1,000; the
    // second passes it at its 401st cell.
    const QMap<QString, QByteArray> cellParts{{"xl/worksheets/sheet1.xml", sheetOf(plainRows(6, 100))},
                                              {"xl/worksheets/sheet2.xml", sheetOf(plainRows(6, 100))}};
    QTest::newRow("two sheets each under the cell bound, together past it")
        << bookOf(sheets12, two, cellParts) << false << qint64(1000) << qint64(0)
        << QRegularExpression::escape(
               QStringLiteral("工作表“S2”：工作表过大（第5行第1列）：单元格过多（超过1000个）"))
        << QStringList();
    QTest::newRow("the active sheet alone within the cell bound")
        << bookOf(sheets12, two, cellParts, 1) << true << qint64(1000) << qint64(0) << QString() << QStringList{"S2"};
    // The sheet read alone is not held by what the others would have made
    // (here a sheet that cannot be read at all).
    QTest::newRow("the active sheet alone beside a broken one")
        << bookOf(sheets12, two,
                  {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"},
                   {"xl/worksheets/sheet2.xml", sheetOf(plainRows(6, 100))}},
                  1)
        << true << qint64(0) << qint64(0) << QString() << QStringList{"S2"};

    // One part named by several sheets, through one relationship or through
    // two that spell it apart.
    const QList<QPair<QString, QString>> thrice{{QStringLiteral("S1"), QStringLiteral("rId1")},
                                                {QStringLiteral("S2"), QStringLiteral("rId1")},
                                                {QStringLiteral("S3"), QStringLiteral("rId1")}};
    const QString named = QRegularExpression::escape(
        QStringLiteral("工作表“S1”与工作表“S2”是同一部件：xl/worksheets/sheet1.xml，不予读取"));
    for (bool activeOnly : {false, true})
        QTest::addRow("one part named by three sheets%s", activeOnly ? ", the active one read" : "")
            << bookOf(thrice, one, {{"xl/worksheets/sheet1.xml", sheetOf(plainRows(1, 1))}}) << activeOnly
            << qint64(0) << qint64(0) << named << QStringList();
    QTest::newRow("one part by two relationships spelled apart")
        << bookOf(sheets12,
                  {{QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml")},
                   {QStringLiteral("rId2"), QStringLiteral("/xl/worksheets/../worksheets/./Sheet1.xml")}},
                  {{"xl/worksheets/sheet1.xml", sheetOf(plainRows(1, 1))}})
        << false << qint64(0) << qint64(0)
        << QRegularExpression::escape(
               QStringLiteral("工作表“S1”与工作表“S2”是同一部件：xl/worksheets/Sheet1.xml，不予读取"))
        << QStringList();
}

void TestXlsxBuiltBounds::packageBoundsCountWhatIsBuilt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, activeOnly);
    QFETCH(qint64, maxCells);
    QFETCH(qint64, maxFormulaText);
    QFETCH(QString, error);
    QFETCH(QStringList, sheets);
    const QString path = m_dir.filePath(QStringLiteral("bounds.xlsx"));
    QVERIFY(writeAll(path, bytes));
    Document::LoadOptions options;
    options.activeSheetOnly = activeOnly;
    if (maxCells > 0)
        options.budget.maxCells = maxCells;
    if (maxFormulaText > 0)
        options.budget.maxSharedFormulaText = maxFormulaText;
    resetPeak();
    const double before = peakMegabytes();
    Document doc(path, options);
    // Copies of a shared formula hold its text, not theirs: 305 copies of
    // 219,999 characters would be 134 MB.
    QVERIFY2(peakMegabytes() - before < 40, qPrintable(QString::number(peakMegabytes() - before)));
    if (!error.isEmpty()) {
        QVERIFY(!doc.load());
        QVERIFY2(doc.errorString().contains(QRegularExpression(error)), qPrintable(doc.errorString()));
        QVERIFY(!doc.currentWorksheet());
        return;
    }
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.sheetNames(), sheets);
    QCOMPARE(doc.currentWorksheet()->sheetName(), sheets.last());
    if (doc.cellAt(1000304, 16381)) {
        // The last copy's formula, made when read.
        QString expected = QStringLiteral("XFA1000304+").repeated(20000);
        expected.chop(1);
        QCOMPARE(doc.cellAt(1000304, 16381)->formula().formulaText(), expected);
        QCOMPARE(doc.read(1000304, 16381).toString(), QLatin1Char('=') + expected);
        return;
    }
    QCOMPARE(doc.read(6, 100).toInt(), 1);
    // A workbook of its active sheet alone saves every other part unchanged.
    QVERIFY(doc.write(7, 1, QStringLiteral("x")));
    QTemporaryFile again;
    QVERIFY(again.open());
    again.write(doc.saveToData());
    again.close();
    Document reread(again.fileName(), options);
    QVERIFY2(reread.load(), qPrintable(reread.errorString()));
    QCOMPARE(reread.read(7, 1).toString(), QStringLiteral("x"));
    QCOMPARE(ZipReader(again.fileName()).entries().size(), ZipReader(path).entries().size());
}

void TestXlsxBuiltBounds::partsCountedBeforeBuilt_data()
{
    QTest::addColumn<QString>("kind"); // the part: sheet, strings or styles
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<qint64>("maxBytes"); // the budget's memory bound; 0 for the default
    QTest::addColumn<QString>("expected"); // the cells read, or the refusal as a pattern
    const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray margins = "<pageMargins left=\"0.25\" right=\"0.25\" top=\"1\" bottom=\"1\" header=\"0\" footer=\"0\"/>";
    const QByteArray a1 = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const QByteArray overRun = QByteArray(17 << 20, ' ');
    QTest::newRow("white space after the sheet data, left out")
        << "sheet" << head + "<sheetData>" + a1 + "</sheetData>" + QByteArray(100000, '\n') + margins + "</worksheet>"
        << qint64(0) << "A1=1";
    QTest::newRow("white space after a start tag past a run, left out")
        << "sheet" << head + "<sheetData><row r=\"1\">" + overRun + "<c r=\"A1\"><v>1</v></c></row></sheetData>" + margins
                      + "</worksheet>"
        << qint64(0) << "A1=1";
    QTest::newRow("white space of a text kept")
        << "sheet"
        << head + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + QByteArray(100, ' ')
               + "</t></is></c></row></sheetData>" + margins + "</worksheet>"
        << qint64(0) << "A1=" + QString(100, QLatin1Char(' '));
    QTest::newRow("white space of a text past a run")
        << "sheet"
        << head + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + overRun
               + "</t></is></c></row></sheetData>" + margins + "</worksheet>"
        << qint64(0) << "单元格文字过长（超过4194304个字符）|一段文字或标记超过16777216字节";
    QTest::newRow("a comment past a run")
        << "sheet" << head + "<!--" + QByteArray(17 << 20, 'x') + "--><sheetData>" + a1 + "</sheetData></worksheet>"
        << qint64(0) << "一段文字或标记超过16777216字节";
    // Cells, rows and merged ranges built past a bound of 1 MB: what they
    // take is measured, so the place they stop at depends on the machine.
    QTest::newRow("cells past the bound")
        << "sheet"
        << head + "<sheetData>" + ("<row>" + QByteArray("<c/>").repeated(16000) + "</row>").repeated(4)
               + "</sheetData></worksheet>"
        << qint64(1 << 20) << "工作表过大（第\\d+行第\\d+列）：读取所建的内容超过内存上限（1 MB）";
    QTest::newRow("rows past the bound")
        << "sheet" << head + "<sheetData>" + QByteArray("<row/>").repeated(48000) + "</sheetData></worksheet>"
        << qint64(1 << 20) << "工作表过大（第\\d+行）：读取所建的内容超过内存上限（1 MB）";
    QTest::newRow("merged ranges past the bound")
        << "sheet"
        << head + "<sheetData>" + a1 + "</sheetData><mergeCells>"
               + QByteArray("<mergeCell ref=\"A1:B2\"/>").repeated(88000) + "</mergeCells></worksheet>"
        << qint64(1 << 20) << "读取所建的内容超过内存上限（1 MB）";
    const QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    QTest::newRow("shared strings past the bound")
        << "strings" << sst + QByteArray("<si><t>a</t></si>").repeated(84000) + "</sst>" << qint64(1 << 20)
        << "文件部件 xl/sharedStrings.xml 不予读取：读取所建的内容超过内存上限（1 MB）";
    QTest::newRow("a shared string past the bound of a cell's text")
        << "strings" << sst + "<si><t>" + QByteArray(4 * 1024 * 1024 + 1, 'x') + "</t></si></sst>" << qint64(0)
        << "文件部件 xl/sharedStrings.xml 不予读取：单元格文字过长（超过4194304个字符）";
    QTest::newRow("style entries past their bound")
        << "styles"
        << "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts>"
               + QByteArray("<font/>").repeated(65537) + "</fonts></styleSheet>"
        << qint64(0) << "样式部件中的<font>条目过多（超过65536个）";
}

// Every part a reader builds is counted before it is built, whichever
// reader reads it, and what no reader needs is left out as it streams by.
void TestXlsxBuiltBounds::partsCountedBeforeBuilt()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, part);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, expected);
    const bool refused = expected.contains(QStringLiteral("超过"));
    for (const bool byXml : {false, true}) {
        const char* name = byXml ? "XML reader" : "either way";
        LoadBudget budget;
        if (maxBytes > 0)
            budget.maxBytes = maxBytes;
        QString error;
        bool loaded = false;
        if (kind == QLatin1String("strings")) {
            Workbook book;
            loaded = book.loadSharedStrings(part, QStringLiteral("xl/sharedStrings.xml"), &error,
                                            byXml ? Workbook::PartReader::XmlReader : Workbook::PartReader::Any,
                                            &budget);
            QVERIFY2(!loaded || book.sharedStringCount() > 0, name);
        } else if (kind == QLatin1String("styles")) {
            Styles styles;
            loaded = styles.load(part, {}, &error, nullptr, &budget);
        } else {
            Worksheet sheet(QStringLiteral("S"), nullptr);
            loaded = sheet.load(part, &error,
                                byXml ? Worksheet::SheetDataReader::XmlReader : Worksheet::SheetDataReader::Any,
                                nullptr, &budget);
            if (loaded) {
                QCOMPARE(cellsOf(sheet), expected);
                QCOMPARE(sheet.margins().left(), 0.25);
                // Saved, the parts around the sheet data stay as they were.
                QVERIFY(sheet.write(2, 1, QStringLiteral("x")));
                Worksheet again(QStringLiteral("S"), nullptr);
                QVERIFY2(again.load(sheet.save(part), &error), qPrintable(error));
                QCOMPARE(again.margins().left(), 0.25);
                QCOMPARE(again.read(2, 1).toString(), QStringLiteral("x"));
            }
        }
        QCOMPARE(loaded, !refused);
        if (refused)
            QVERIFY2(error.contains(QRegularExpression(expected)),
                     qPrintable(QLatin1String(name) + QLatin1String(": ") + error));
    }
}

// Shapes that build much without being cells (relationships, sheet entries,
// long font names and format codes, the text of a UTF-16 part) are measured
// as they are built, so each is refused at a small bound, not after it; a
// string's pieces count toward its text as they are read; a tag of very many
// attributes is refused before the reader compares them.
void TestXlsxBuiltBounds::shapesMeasuredAsBuilt_data()
{
    using namespace HostileWorkbooks;
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("refusal"); // a pattern
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const auto book = [&](const QList<Piece>& workbook, const QList<Piece>& rels, const QList<RawZip::Entry>& more) {
        RawZip::Entry sheet = namingSheet(1);
        sheet.content = sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
        return RawZip::build(QList<RawZip::Entry>{part(QStringLiteral("xl/workbook.xml"), workbook),
                                                  part(QStringLiteral("xl/_rels/workbook.xml.rels"), rels), sheet}
                             + more);
    };
    const QList<Piece> oneSheet{{"<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relType.left(relType.size() - 1)
                                     + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                                 1}};
    const QByteArray sheetRel = "<Relationship Id=\"rId1\" Type=\"" + relType
                                + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    const QByteArray relsHead = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const QList<Piece> oneRel{{relsHead + sheetRel + "</Relationships>", 1}};
    const QByteArray fontName(5000, 'F');
    const QString overMemory = QStringLiteral("读取所建的内容超过内存上限（16 MB）");
    QTest::newRow("64 MB of relationships")
        << book(oneSheet,
                {{relsHead + sheetRel, 1},
                 {"<Relationship Id=\"rX\" Type=\"" + relType + "image\" Target=\"../media/image1.png\"/>", 500000},
                 {"</Relationships>", 1}},
                {})
        << overMemory;
    QTest::newRow("24 MB of sheet entries naming one part")
        << book({{"<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relType.left(relType.size() - 1) + "\"><sheets>", 1},
                 {"<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>", 600000},
                 {"</sheets></workbook>", 1}},
                oneRel, {})
        << overMemory;
    RawZip::Entry fonts = part(QStringLiteral("xl/styles.xml"),
                               {{"<styleSheet xmlns=\"" + main + "\"><fonts>", 1},
                                {"<font><name val=\"" + fontName + "\"/></font>", 4000},
                                {"</fonts></styleSheet>", 1}});
    QTest::newRow("fonts of 5,000-character names")
        << book(oneSheet,
                {{relsHead + sheetRel + "<Relationship Id=\"rIdT\" Type=\"" + relType
                      + "styles\" Target=\"styles.xml\"/></Relationships>",
                  1}},
                {fonts})
        << overMemory;
    QTest::newRow("a shared string of pieces past the bound of a text")
        << book(oneSheet,
                {{relsHead + sheetRel + "<Relationship Id=\"rIdS\" Type=\"" + relType
                      + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>",
                  1}},
                {part(QStringLiteral("xl/sharedStrings.xml"),
                      {{"<sst xmlns=\"" + main + "\"><si>", 1},
                       {"<t>" + QByteArray(1 << 20, 'x') + "</t>", 5},
                       {"</si></sst>", 1}})})
        << QStringLiteral("单元格文字过长（超过4194304个字符）");
    QByteArray attributes;
    for (int i = 0; i < 20000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    QTest::newRow("a tag of 20,000 attributes")
        << book({{"<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relType.left(relType.size() - 1) + "\"><workbookPr"
                      + attributes + "/><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                  1}},
                oneRel, {})
        << QStringLiteral("一个标记的属性超过256个");
    // The same in UTF-16, whose bytes the reader is given as they are.
    const QString wide = QStringLiteral("<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\"%2><v>1</v></c>"
                                        "</row></sheetData></worksheet>")
                             .arg(QString::fromLatin1(main), QString::fromLatin1(attributes));
    RawZip::Entry wideSheet = namingSheet(1);
    wideSheet.content = QByteArray("\xFF\xFE", 2)
                        + QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    QTest::newRow("a UTF-16 tag of 20,000 attributes")
        << RawZip::build(QList<RawZip::Entry>{part(QStringLiteral("xl/workbook.xml"), oneSheet),
                                              part(QStringLiteral("xl/_rels/workbook.xml.rels"), oneRel), wideSheet})
        << QStringLiteral("一个标记的属性超过256个");
    const QString text = QStringLiteral("<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                        "<is><t>")
                             .arg(QString::fromLatin1(main));
    RawZip::Entry longText;
    longText.name = QStringLiteral("xl/worksheets/sheet1.xml");
    const auto utf16 = [](const QString& s) {
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    };
    longText = part(QStringLiteral("xl/worksheets/sheet1.xml"),
                    {{QByteArray("\xFF\xFE", 2) + utf16(text), 1},
                     {utf16(QStringLiteral(" ")), 24 << 20},
                     {utf16(QStringLiteral("</t></is></c></row></sheetData></worksheet>")), 1}});
    QTest::newRow("a UTF-16 part of 48 MB of text")
        << RawZip::build(QList<RawZip::Entry>{part(QStringLiteral("xl/workbook.xml"), oneSheet),
                                              part(QStringLiteral("xl/_rels/workbook.xml.rels"), oneRel), longText})
        << overMemory + QStringLiteral("|单元格文字过长");
}

void TestXlsxBuiltBounds::shapesMeasuredAsBuilt()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, refusal);
    const QString path = m_dir.filePath(QStringLiteral("shape.xlsx"));
    QVERIFY(writeAll(path, workbook));
    Document::LoadOptions options;
    options.budget.maxBytes = 16 << 20;
    resetPeak();
    const double before = peakMegabytes();
    Document doc(path, options);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(QRegularExpression(refusal)), qPrintable(doc.errorString()));
    // Refused near the bound, not after building what the shape would make.
    QVERIFY2(peakMegabytes() - before < 160, qPrintable(QString::number(peakMegabytes() - before)));
}

// A formula is counted at what reading it costs where it is passed over
// (the import page's reader) and at what building it costs where it is
// built (the report view): rows of six formulas with their results, plain or
// shared down each column, are imported at a bound that the report view,
// which builds every formula, passes.
void TestXlsxBuiltBounds::formulasCountedWhereBuilt_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("plain formulas") << false;
    QTest::newRow("shared formulas") << true;
}

void TestXlsxBuiltBounds::formulasCountedWhereBuilt()
{
    QFETCH(bool, shared);
    const int rowCount = 2000;
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int row = 1; row <= rowCount; ++row) {
        const QByteArray r = QByteArray::number(row);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>Z" + r + "</t></is></c><c r=\"B" + r
                 + "\"><v>" + r + "</v></c>";
        for (int column = 3; column <= 8; ++column) {
            const QByteArray place = CellReference(row, column).toString().toLatin1();
            const QByteArray text = "B" + r + "*" + QByteArray::number(column);
            QByteArray f = "<f>" + text + "</f>";
            if (shared && row == 1)
                f = "<f t=\"shared\" ref=\"" + place + ":" + CellReference(rowCount, column).toString().toLatin1()
                    + "\" si=\"" + QByteArray::number(column) + "\">" + text + "</f>";
            else if (shared)
                f = "<f t=\"shared\" si=\"" + QByteArray::number(column) + "\"/>";
            sheet += "<c r=\"" + place + "\">" + f + "<v>" + QByteArray::number(row * column) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const QString path = m_dir.filePath(QStringLiteral("formulas.xlsx"));
    QVERIFY(writeAll(path, workbookWith(sheet)));
    const qint64 formulas = qint64(rowCount) * 6;
    Document::LoadOptions options;
    // More than reading a formula costs, less than building one.
    options.budget.maxWork = formulas * 500;
    QVERIFY(LoadBudget::FormulaWork > 500);
    QString error;
    QVERIFY2(importReads(path, options.budget, &error), qPrintable(error));
    Document doc(path, options);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(QStringLiteral("要读取的文字与标记过多")), qPrintable(doc.errorString()));
    Document whole(path);
    QVERIFY2(whole.load(), qPrintable(whole.errorString()));
    QCOMPARE(whole.read(rowCount, 2).toInt(), rowCount);
}

// Cells without positions take the column after the last: a row of them
// ends at the sheet's last column (XFD), and one past it is refused as a
// cell written there is, by each reader (the byte scanner, the XML reader,
// the workbook, the import's rows), at the cell that passes it however
// many follow. A workbook of a full row saves and reads back the same.
void TestXlsxBuiltBounds::cellsWithoutPositionsEndAtTheLastColumn_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<QString>("error");
    const QString beyond = QStringLiteral("工作表数据错误（第2行）：单元格位置无效：XFE2");
    QTest::newRow("16,384 cells") << 16384 << QString();
    QTest::newRow("16,385 cells") << 16385 << beyond;
    QTest::newRow("8,000,000 cells") << 8000000 << beyond;
}

void TestXlsxBuiltBounds::cellsWithoutPositionsEndAtTheLastColumn()
{
    QFETCH(int, cells);
    QFETCH(QString, error);
    // Row 1 names its one cell; row 2 holds the cells without positions, the
    // first few with their column's number, the last with its own.
    QByteArray row = "<c><v>1</v></c><c><v>2</v></c>" + QByteArray("<c/>").repeated(cells - 3) + "<c><v>"
                     + QByteArray::number(cells) + "</v></c>";
    const QByteArray part = sheetPartWith("<row r=\"1\"><c r=\"A1\"><v>0</v></c></row><row r=\"2\">" + row + "</row>");
    row.clear();
    Workbook book;
    QString bookError;
    QVERIFY(book.loadSharedStrings(formsStrings, QStringLiteral("xl/sharedStrings.xml"), &bookError));
    QVERIFY(book.styles.load(formsStyles, {}, &bookError));
    for (const auto reader : {Worksheet::SheetDataReader::ByteScanner, Worksheet::SheetDataReader::XmlReader}) {
        Worksheet sheet(QStringLiteral("S"), &book);
        QString said;
        const bool loaded = sheet.load(part, &said, reader);
        QCOMPARE(said, error);
        QCOMPARE(loaded, error.isEmpty());
        if (loaded) {
            QCOMPARE(sheet.dimension().lastColumn(), MaxColumnCount);
            QCOMPARE(sheet.read(2, 2).toInt(), 2);
            QCOMPARE(sheet.read(2, MaxColumnCount).toInt(), MaxColumnCount);
        }
    }
    const QString path = m_dir.filePath(QStringLiteral("unpositioned.xlsx"));
    QVERIFY(writeAll(path, formsWorkbook(part)));
    // The import's reader: row 2 as it is told, or the same refusal.
    struct LastCell : SheetReader::Rows
    {
        bool row(int row, const QVector<SheetReader::CellValue>& cells, QString*) override
        {
            if (row == 2 && !cells.isEmpty())
                last = QStringLiteral("%1=%2").arg(cells.last().column).arg(cells.last().value.toString());
            return true;
        }
        void restart() override { last.clear(); }
        QString last;
    };
    const QString lastCell = QStringLiteral("%1=%1").arg(MaxColumnCount);
    const QString saved = m_dir.filePath(QStringLiteral("unpositioned saved.xlsx"));
    for (const QString& file : {path, saved}) {
        Document doc(file);
        QCOMPARE(doc.load(), error.isEmpty());
        SheetReader rows;
        QVERIFY2(rows.open(file), qPrintable(rows.errorString()));
        LastCell told;
        QCOMPARE(rows.readRows(told), error.isEmpty());
        if (!error.isEmpty()) {
            QVERIFY2(doc.errorString().endsWith(error), qPrintable(doc.errorString()));
            QCOMPARE(rows.errorString(), QStringLiteral("工作表“S”：") + error);
            return;
        }
        QCOMPARE(told.last, lastCell);
        QCOMPARE(doc.read(2, MaxColumnCount).toInt(), MaxColumnCount);
        if (file == saved) {
            QCOMPARE(doc.read(1, 2).toString(), QStringLiteral("x"));
            break;
        }
        // Saved with an edit: every cell is written with its position.
        QVERIFY(doc.write(1, 2, QStringLiteral("x")));
        QVERIFY2(doc.saveAs(saved), qPrintable(doc.errorString()));
    }
}

// A sheet in a form only the XML reader reads (a prefixed namespace, as some
// honest writers give it) is counted at its cells and tokens, not at the
// rate of the small parts that build nothing: 20,000 such cells open within
// 3,000 units of work a cell in both readers, as 100,000 rows of 20 do
// within the load's own bound.
void TestXlsxBuiltBounds::prefixedSheetCountedAtItsCells()
{
    const QByteArray ns = "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const int rowCount = 1000;
    const int columnCount = 20;
    QByteArray sheet = "<x:worksheet " + ns + "><x:sheetData>";
    for (int row = 1; row <= rowCount; ++row) {
        sheet += "<x:row r=\"" + QByteArray::number(row) + "\">";
        for (int column = 1; column <= columnCount; ++column)
            sheet += "<x:c r=\"" + CellReference(row, column).toString().toLatin1()
                     + "\" t=\"inlineStr\"><x:is><x:t>v" + QByteArray::number(row * 100 + column)
                     + "</x:t></x:is></x:c>";
        sheet += "</x:row>";
    }
    sheet += "</x:sheetData></x:worksheet>";
    const QString path = m_dir.filePath(QStringLiteral("prefixed-bulk.xlsx"));
    QVERIFY(writeAll(path, workbookWith(sheet)));
    const qint64 maxWork = qint64(rowCount) * columnCount * 3000;
    Document::LoadOptions options;
    options.budget.maxWork = maxWork;
    Document doc(path, options);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read(rowCount, columnCount).toString(), QStringLiteral("v%1").arg(rowCount * 100 + columnCount));
    LoadBudget budget;
    budget.maxWork = maxWork;
    SheetReader reader(budget);
    CellCount rows;
    QVERIFY2(reader.open(path) && reader.readRows(rows), qPrintable(reader.errorString()));
    QCOMPARE(rows.cells, qint64(rowCount) * columnCount);
}

QTEST_MAIN(TestXlsxBuiltBounds)
#include "tst_xlsxbuiltbounds.moc"
