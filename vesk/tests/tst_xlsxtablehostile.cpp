// Workbooks made to build hundreds of megabytes to gigabytes, read by the
// import page's reader and the report view alike: each part counted at what
// it builds before it is built, refused with the part and the bound named
// (those refused at the bound of work: tst_xlsxtableworkbound).

#include "xlsxtablemodeltestkit.h"

using namespace QXlsx;
using namespace XlsxTableModelTestKit;

class TestXlsxTableHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileWorkbooksThroughBothReaders_data();
    void hostileWorkbooksThroughBothReaders();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestXlsxTableHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestXlsxTableHostile::hostileWorkbooksThroughBothReaders_data()
{
    using namespace HostileWorkbooks;
    bothReadersColumns();
    // 49 M shared strings of one character, refused at the bound of work:
    // tst_xlsxtableworkbound.
    QTest::newRow("70,000 cell formats") << styleEntries(70000)
                                         << QStringLiteral("样式部件中的<xf>条目过多（超过65536个）") << false;
    // Long font names are refused at what the style part may build, long
    // before the memory bound.
    QTest::newRow("2,000 fonts, each named by 20,000 characters")
        << longStyleTexts(true, 2000, 20000) << QStringLiteral("样式部件所建的内容过多（超过32 MB）") << false;
    QTest::newRow("64 MB of white space after the sheet data") << blanksAfterSheetData(64 << 20) << QString() << true;
    // White space after the sheet data is left out as it streams by.
    QTest::newRow("900 MB of white space after the sheet data") << blanksAfterSheetData(900 << 20) << QString() << true;
    QTest::newRow("an inline string past the bound of a cell's text")
        << longInlineCell(4 * 1024 * 1024 + 1)
        << QStringLiteral("工作表“S1”：工作表数据错误（第1行第1列）：单元格文字过长（超过4194304个字符）") << false;
    QTest::newRow("a plain formula past the bound of a cell's text")
        << longFormula(4 * 1024 * 1024 + 3)
        << QStringLiteral("工作表“S1”：工作表数据错误（第1行第1列）：单元格文字过长（超过4194304个字符）") << false;
    // Workbooks that are refused only once millions of cells are built (20 M
    // empty cells, 3.77 M numbers, 8 sheets of 2.49 M cells) take minutes
    // under the sanitizers: bench_importexport reads them through both readers,
    // and xlsx_tst_xlsxbuiltbounds counts cells and rows at their cost against a
    // small bound.
    QTest::newRow("one part of 2.49 M empty cells named by 8 sheets")
        << sheetsOfEmptyCells(8, 2490000, true)
        << QStringLiteral("工作表“S1”与工作表“S2”是同一部件：xl/worksheets/sheet1.xml，不予读取") << false;
    // A refusal quotes a short piece of the file, however long (a message
    // box laying out a megabyte froze the page for many seconds), and tells
    // a declaration it cannot read in Chinese, in a sheet or in the
    // workbook's relationships.
    const auto sheet = [](const QByteArray& declaration, const QByteArray& rows) {
        RawZip::Entry entry;
        entry.name = QStringLiteral("xl/worksheets/sheet1.xml");
        entry.content = declaration + sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + rows
                        + "</sheetData></worksheet>";
        return entry;
    };
    QTest::newRow("a 1 MB cell reference in row 3")
        << package({1}, {sheet(QByteArray(), "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\""
                                                   + QByteArray(1 << 20, 'A') + "3\"><v>3</v></c></row>")})
        << QStringLiteral("工作表“S1”：工作表数据错误（第3行）：单元格位置无效：") + QString(MaxQuoted, QLatin1Char('A'))
               + QChar(0x2026)
        << false;
    const QByteArray misspelt = "<?xml versi/n=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    const QString untold = QStringLiteral("XML声明无法读取（有不合XML写法的内容），不予读取");
    QTest::newRow("a misspelt declaration in a sheet") << package({1}, {sheet(misspelt, QByteArray())}) << untold
                                                       << false;
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = misspelt + relationshipsHead() + "<Relationship Id=\"rId1\" Type=\"" + relationshipType()
                   + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    QTest::newRow("a misspelt declaration in the workbook's relationships")
        << package({1}, {rels, sheet(QByteArray(), QByteArray())}) << untold << false;
}

// Workbooks of a few hundred KB at most that would make hundreds of MB to
// GB of strings, style entries, text and cells: each part is counted at
// what it builds before it is built, so each is read, or refused with the
// part and the bound named, by the import page's reader (the active sheet)
// and by the report view (every sheet), which says why in the reader's words.
void TestXlsxTableHostile::hostileWorkbooksThroughBothReaders()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, refusal);
    QFETCH(bool, reportOpens);
    readByBoth(path(QStringLiteral("hostile.xlsx")), workbook, refusal, reportOpens);
}

QTEST_MAIN(TestXlsxTableHostile)
#include "tst_xlsxtablehostile.moc"
