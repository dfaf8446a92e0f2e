// Damaged and odd files: malformed packages and parts, names that are no
// regular file, the zip forms read and the entries refused, sizes declared
// near the limit, XML from outside (entities, depth), refusals quoting a
// short piece, a corrupted entry, and mutated sheets that never crash.

#include "xlsxdocumenttestkit.h"

using namespace QXlsx;
using namespace XlsxDocumentTestKit;

class TestXlsxDamagedFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void malformedFilesAreRefused_data();
    void malformedFilesAreRefused();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void zipForms_data();
    void zipForms();
    void zipEntriesRefused_data();
    void zipEntriesRefused();
    void declaredSizesNearTheLimit_data();
    void declaredSizesNearTheLimit();
    void stylesDeclaringHugeCompressedSizesSave_data();
    void stylesDeclaringHugeCompressedSizesSave();
    void outsideXml_data();
    void outsideXml();
    void refusalsQuoteAShortPiece_data();
    void refusalsQuoteAShortPiece();
    void corruptedEntryIsReported();
    void mutatedSheetsNeverCrash();

private:
    // Gives the fixture's path in the temporary folder; the file is there only after initTestCase
    // has written it, and mutatedSheetsNeverCrash reads it.
    QString fixture() const { return m_dir.filePath(QStringLiteral("standard.xlsx")); }
    // Holds every file the tests write. Several tests reuse one name (bad.xlsx, quoting.xlsx,
    // mutated.xlsx), so each data row writes over the file the row before left there.
    QTemporaryDir m_dir;
};

// Runs before every other slot. If the standard workbook cannot be made, the whole case stops here
// rather than failing later in mutatedSheetsNeverCrash.
void TestXlsxDamagedFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(XlsxFixture::makeStandardWorkbook(fixture()));
}

void TestXlsxDamagedFiles::malformedFilesAreRefused_data()
{
    // The raw bytes written as the workbook file.
    QTest::addColumn<QByteArray>("bytes");
    // A regular expression searched for in the refusal, not a whole message. Rows whose text holds
    // "(", "." or "%" escape it, and plain Chinese words need no escaping.
    QTest::addColumn<QString>("error");
    const QByteArray sheetHead
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // A zero-byte file and a text file both fail before any part is looked for, so both give the
    // same general refusal.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("不是有效的 xlsx 文件");
    QTest::newRow("text file") << QByteArray("题名,年度\n文件,2024\n") << QStringLiteral("不是有效的 xlsx 文件");
    QByteArray good = workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>");
    // Half of a valid package loses its central directory at the end. Only "xlsx" is required, so
    // any wording of the refusal that names the format passes.
    QTest::newRow("truncated zip") << good.left(good.size() / 2) << QStringLiteral("xlsx");
    // A valid zip with no workbook part in it.
    QTest::newRow("no workbook") << zipOf({{QStringLiteral("a.txt"), "x"}}) << QStringLiteral("缺少工作簿部件");
    QTest::newRow("sheet part missing") << workbookWith(QByteArray(), false) << QStringLiteral("缺少部件");
    // The cell is never closed: </row> arrives while <c> is still open, so the XML itself is
    // malformed.
    QTest::newRow("malformed sheet xml") << workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></row>")
                                         << QStringLiteral("格式错误");
    // A row number far past the last row a sheet can have.
    QTest::newRow("row beyond the sheet")
        << workbookWith(sheetHead + "<row r=\"99999999\"><c><v>1</v></c></row></sheetData></worksheet>")
        << QStringLiteral("行号超出范围");
    // XFE is one column past XFD, the last column of the format, so the reference is refused even
    // though it parses.
    QTest::newRow("cell beyond the sheet")
        << workbookWith(sheetHead + "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row></sheetData></worksheet>")
        << QStringLiteral("单元格位置无效");
    // Shared-string index 7 names no string in this workbook.
    QTest::newRow("bad shared string") << workbookWith(
        sheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row></sheetData></worksheet>")
                                       << QStringLiteral("共享字符串索引无效");
    // Rows count from 1, so A0 can never start a merged range.
    QTest::newRow("bad merge") << workbookWith(
        sheetHead + "</sheetData><mergeCells><mergeCell ref=\"A0:B2\"/></mergeCells></worksheet>")
                               << QStringLiteral("合并区域无效");
    // The sheet part is well-formed XML but its root is not a worksheet.
    QTest::newRow("wrong root") << workbookWith("<chartsheet/>") << QStringLiteral("根元素");
    // Data errors name the sheet row, and the column where there is one.
    QTest::newRow("bad shared string in row 5")
        << workbookWith(sheetHead
                        + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"5\"><c r=\"B5\"><v>2</v></c>"
                          "<c r=\"C5\" t=\"s\"><v>7</v></c></row></sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表数据错误（第5行第3列）：共享字符串索引无效"));
    // The cell says row 3 but sits in row 2. The message names row 2 and gives no column, because
    // the reference itself is what is wrong.
    QTest::newRow("cell of another row")
        << workbookWith(sheetHead
                        + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n<row r=\"2\"><c r=\"A3\"><v>1</v>"
                          "</c></row></sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表数据错误（第2行）：单元格位置无效：A3"));
    // A few KB naming one long shared formula in every cell: the copies it
    // gives are bounded (64 M characters, reached at the 1,678th copy of a
    // formula of 40,002), whether its first cell comes first or last.
    const QByteArray longFormula = "\"" + QByteArray(40000, 'x') + "\"";
    // Rows 2 to 2001 each hold one cell that reuses shared formula 0 and carries no text of its
    // own.
    QByteArray copies;
    for (int r = 2; r <= 2001; ++r)
        copies += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                  + "\"><f t=\"shared\" si=\"0\"/></c></row>";
    // The master cell A1 holds the 40,000-character string in quotes, 40,002 characters in all.
    // After 1,677 copies the total is 67,083,354, still within the limit. The 1,678th copy brings
    // it to 67,123,356, which is over. The copies start in row 2, so that copy is in row 1679.
    const QByteArray first = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2001\" si=\"0\">" + longFormula
                             + "</f></c></row>";
    // The parentheses in the message are escaped, since the expected text is used as a pattern.
    const QString tooMuch = QRegularExpression::escape(QStringLiteral("共享公式展开的文字过多（超过67108864个字符）"));
    QTest::newRow("one long shared formula in every cell")
        << workbookWith(sheetHead + first + copies + "</sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表过大（第1679行第1列）：")) + tooMuch;
    // Here the copies come before their master in the file. The expected message still names row
    // 1679, but without a column.
    QTest::newRow("one long shared formula, its first cell last")
        << workbookWith(sheetHead + copies + first + "</sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表过大（第1679行）：")) + tooMuch;
    // Parts that give more than they declare are refused as damaged as soon
    // as they do, whatever they would give (here 2.6 GB of zeros in 2.6 MB).
    for (const char* part : {"xl/workbook.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"})
        QTest::addRow("lying %s", part) << lyingWorkbook(QLatin1String(part))
                                        << QRegularExpression::escape(
                                               QStringLiteral("无法读取文件部件：") + part
                                               + QStringLiteral("（压缩格式不受支持或文件已损坏）"));
    // Document type declarations (entities) and deep nesting, in any part.
    const QByteArray laughs = "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    // lyingWorkbook is given the shared strings content directly: the nested entities followed by
    // one string that uses them.
    QTest::newRow("shared strings declaring entities")
        << lyingWorkbook(QString(), {{"xl/sharedStrings.xml", laughs + "<sst><si><t>&b;</t></si></sst>"}})
        << QRegularExpression::escape(
               QStringLiteral("文件部件 xl/sharedStrings.xml 格式错误：含有文档类型声明（DTD）"));
    // The sheet's declaration names an outside file. It is refused for carrying a document type at
    // all, before anything after it is read.
    QTest::newRow("sheet with a document type")
        << workbookWith("<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">" + sheetHead
                        + "</sheetData></worksheet>")
        << QStringLiteral("sheet1.xml 格式错误：含有文档类型声明");
    // The worksheet, extLst and the 255 <x> elements make 257 levels, one more than the 256
    // allowed.
    QTest::newRow("sheet nested 257 deep")
        << workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData><extLst>"
                        + QByteArray("<x>").repeated(255) + QByteArray("</x>").repeated(255) + "</extLst></worksheet>")
        << QStringLiteral("sheet1.xml 格式错误：元素嵌套超过256层");
    // 100,000 opening tags and none closed. The depth check fires before the missing ends could be
    // noticed, so the message is about nesting.
    QTest::newRow("relationships nested deep")
        << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", QByteArray("<a>").repeated(100000)}})
        << QStringLiteral("workbook.xml.rels 格式错误：元素嵌套超过256层");
    // The five levels from worksheet down to <is>, plus 100,000 <x> elements, far exceed the
    // limit. This refusal begins with "无法读取：" and names the full part path.
    QTest::newRow("sheet nested 100,000 deep in its data")
        << workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><is>" + QByteArray("<x>").repeated(100000)
                        + QByteArray("</x>").repeated(100000) + "</is></c></row></sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("无法读取：文件部件 xl/worksheets/sheet1.xml "
                                                     "格式错误：元素嵌套超过256层，不予读取"));
    // Declarations the reader cannot read are refused before anything after
    // them is (here a document type that would expand), in any part, and
    // the cause is told in Chinese.
    const QList<QPair<const char*, QString>> declarations{
        {"<?xml version=\"1.0\" encoding=\"x-bogus\"?>", QStringLiteral("编码不受支持：x-bogus")},
        {"<?xml version=\"1.1\"?>", QStringLiteral("XML版本不受支持")},
        {"<?xml version=\"1.0\" encoding=\" UTF-7 \"?>", QStringLiteral("编码名称无效： UTF-7 ")},
        {"<?xml versi/n=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", QStringLiteral("有不合XML写法的内容")},
        {"<?xml version=\"1.0\" encoding=UTF-8?>", QStringLiteral("有不合XML写法的内容")}};
    // Each declaration yields three rows: one each for the sheet, the shared strings and the
    // relationships.
    for (const auto& declaration : declarations) {
        // The expanding document type comes right after the unreadable declaration. The expected
        // message is the declaration's own, not the DTD refusal, which shows that nothing after
        // the declaration was looked at.
        const QByteArray head = declaration.first + laughs;
        // Only the cause is escaped. The part names below escape their dots by hand, and the
        // shared strings and relationships patterns are anchored with ^, so those messages must
        // begin with the part name.
        const QString said = QStringLiteral(" 格式错误：XML声明无法读取（")
                             + QRegularExpression::escape(declaration.second) + QStringLiteral("），不予读取");
        QTest::addRow("sheet declared %s", declaration.first)
            << workbookWith(head + sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>")
            << QStringLiteral("无法读取：文件部件 xl/worksheets/sheet1\\.xml") + said;
        QTest::addRow("shared strings declared %s", declaration.first)
            << lyingWorkbook(QString(), {{"xl/sharedStrings.xml", head + "<sst><si><t>&b;</t></si></sst>"}})
            << QStringLiteral("^文件部件 xl/sharedStrings\\.xml") + said;
        QTest::addRow("relationships declared %s", declaration.first)
            << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", head + "<Relationships/>"}})
            << QStringLiteral("^文件部件 xl/_rels/workbook\\.xml\\.rels") + said;
    }
    // The theme and the styles too, which the workbook names here.
    const QByteArray themeAndStyles
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas."
          "openxmlformats.org/officeDocument/2006/relationships/theme\" Target=\"theme/theme1.xml\"/>"
          "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "styles\" Target=\"styles.xml\"/></Relationships>";
    // The relationships name a theme and a styles part, so loading reaches the theme and refuses
    // its entities.
    QTest::newRow("theme declaring entities")
        << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", themeAndStyles},
                                     {"xl/theme/theme1.xml", laughs + "<theme><clrScheme/></theme>"},
                                     {"xl/styles.xml", "<styleSheet/>"}})
        << QRegularExpression::escape(
               QStringLiteral("文件部件 xl/theme/theme1.xml 格式错误：含有文档类型声明（DTD），不予读取"));
    // The cause is matched as .*x-bogus.*, so any wording around the encoding name passes.
    QTest::newRow("styles in an unknown encoding")
        << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", themeAndStyles},
                                     {"xl/theme/theme1.xml", "<theme><clrScheme/></theme>"},
                                     {"xl/styles.xml", "<?xml version=\"1.0\" encoding=\"x-bogus\"?>" + laughs
                                                           + "<styleSheet/>"}})
        << QStringLiteral("^文件部件 xl/styles\\.xml 格式错误：XML声明无法读取（.*x-bogus.*），不予读取");
    // Part names are the file's own: one holding "%2" is named as it is.
    const QByteArray packageRels
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "relationships/officeDocument\" Target=\"xl/book%2.xml\"/></Relationships>";
    // The package relationships point at a workbook whose name holds "%2", and that workbook is
    // cut short. The refusal must quote the name with "%2" kept as it is, not replaced by another
    // value of the message.
    QTest::newRow("part name holding %2")
        << zipOf(
               {{QStringLiteral("_rels/.rels"), packageRels}, {QStringLiteral("xl/book%2.xml"), "<workbook><sheets>"}})
        << QRegularExpression::escape(QStringLiteral("文件部件 xl/book%2.xml 格式错误（第1行）"));
}

// Each malformed file must be refused, and must leave the document empty.
void TestXlsxDamagedFiles::malformedFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // The same bad.xlsx is rewritten for every row.
    const QString path = m_dir.filePath(QStringLiteral("bad.xlsx"));
    QVERIFY(writeAll(path, bytes));
    Document doc(path);
    QVERIFY(!doc.load());
    // The error column is used as a pattern, hence the QRegularExpression.
    QVERIFY2(doc.errorString().contains(QRegularExpression(error)), qPrintable(doc.errorString()));
    // After a refused load the document has no sheets, no current sheet, and no write or save
    // succeeds. A failed load never turns into an empty workbook that could then be saved.
    QVERIFY(doc.sheetNames().isEmpty());
    QVERIFY(!doc.currentWorksheet());
    QVERIFY(!doc.write(1, 1, 1));
    QVERIFY(!doc.saveAs(m_dir.filePath(QStringLiteral("never.xlsx"))));
}

// A FIFO, a device or a folder named as a workbook is refused at once, by the
// descriptor it was opened on: a FIFO without a writer would hang the reading
// for good, /dev/zero give bytes without end.
void TestXlsxDamagedFiles::onlyRegularFilesAreRead_data()
{
    // Which kind of non-regular file to put under the .xlsx name.
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    // A symbolic link whose target is a FIFO, so the check must judge what the link leads to.
    QTest::newRow("link to a FIFO") << "link to fifo";
    // A link to a character device that gives zeros without end.
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("folder") << "folder";
}

void TestXlsxDamagedFiles::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    const QString path = m_dir.filePath(kind + QStringLiteral(".xlsx"));
    // mkfifo with mode 0600 makes a pipe only the owner can read and write. Nothing ever writes to
    // it, so any read would block.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("link to fifo"))
        QVERIFY(mkfifo(QFile::encodeName(path + QStringLiteral(".fifo")).constData(), 0600) == 0
                && QFile::link(path + QStringLiteral(".fifo"), path));
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QDir().mkpath(path));
    // The refusal gives its reason and the full path.
    Document doc(path);
    QVERIFY(!doc.load());
    QCOMPARE(doc.errorString(), QStringLiteral("不是有效的 xlsx 文件（不是普通文件）：") + path);
    // The zip reader opened on the path refuses it too, so the check is made in both layers, not
    // only in Document.
    const ZipReader zip(path);
    QVERIFY(!zip.isOpen());
}

// What writers put in a package: stored and deflated entries, sizes in data
// descriptors after the data, zip64 fields, names beginning "/" or "./",
// folder entries. The reader gives every part as written, and the workbook loads.
void TestXlsxDamagedFiles::zipForms_data()
{
    // 8 is deflate and 0 is stored, the two zip methods the reader accepts.
    QTest::addColumn<quint16>("method");
    // Bit 3 (value 8) of the zip flags moves the sizes into a data descriptor after each entry's
    // data.
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<bool>("zip64");
    // Put before every entry name. Reads still use the plain names, so the reader must drop a
    // leading "/" or "./".
    QTest::addColumn<QString>("prefix");
    QTest::newRow("deflated") << quint16(8) << quint16(0) << false << QString();
    QTest::newRow("stored") << quint16(0) << quint16(0) << false << QString();
    QTest::newRow("data descriptors, deflated") << quint16(8) << quint16(8) << false << QString();
    QTest::newRow("data descriptors, stored") << quint16(0) << quint16(8) << false << QString();
    QTest::newRow("zip64 fields") << quint16(8) << quint16(0) << true << QString();
    QTest::newRow("zip64 fields and data descriptors") << quint16(8) << quint16(8) << true << QString();
    QTest::newRow("names beginning /") << quint16(8) << quint16(0) << false << QStringLiteral("/");
    QTest::newRow("names beginning ./") << quint16(8) << quint16(0) << false << QStringLiteral("./");
}

void TestXlsxDamagedFiles::zipForms()
{
    QFETCH(quint16, method);
    QFETCH(quint16, flags);
    QFETCH(bool, zip64);
    QFETCH(QString, prefix);
    // The sheet is padded with 100,000 spaces, making it the largest part. The zero-length
    // empty.bin checks that an entry with no data reads as empty. QMap iterates in key order, so
    // the parts are written sorted by name.
    const QMap<QString, QByteArray> parts{
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
         "<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"
             + QByteArray(100000, ' ') + "</sheetData></worksheet>"},
        {QStringLiteral("xl/empty.bin"), QByteArray()},
    };
    QList<RawZip::Entry> entries;
    // A folder entry, stored with no content and written first. It must be listed but not be
    // reported as a file.
    RawZip::Entry folder;
    folder.name = prefix + QStringLiteral("xl/");
    folder.method = 0;
    entries.append(folder);
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        RawZip::Entry entry;
        entry.name = prefix + it.key();
        entry.content = it.value();
        entry.method = method;
        entry.flags = flags;
        entries.append(entry);
    }
    // The second argument asks the builder for zip64 fields.
    const QByteArray bytes = RawZip::build(entries, zip64);

    const ZipReader zip(bytes);
    QVERIFY(zip.isValid());
    // One more than the parts, counting the folder entry.
    QCOMPARE(zip.entries().size(), parts.size() + 1);
    QVERIFY(!zip.entries().first().isFile);
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        QByteArray read;
        // A limit of exactly the part's size is enough.
        QCOMPARE(zip.read(it.key(), &read, it.value().size()), ZipReader::Read);
        QCOMPARE(read, it.value());
    }
    const QString path = m_dir.filePath(QStringLiteral("forms.xlsx"));
    QVERIFY(writeAll(path, bytes));
    // The same bytes, read back from the file rather than from memory, under a 1 MiB (1 << 20)
    // limit.
    const ZipReader onDisk(path);
    QByteArray read;
    QCOMPARE(onDisk.read(QStringLiteral("xl/worksheets/sheet1.xml"), &read, 1 << 20), ZipReader::Read);
    QCOMPARE(read, parts.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    // The full load also goes through each form, and A1 must read back as 42.
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read(1, 1).toInt(), 42);
}

// Entries that cannot be read whole: refused when they declare more than the
// call allows; damaged as soon as they give more than they declare, in
// bounded memory whatever they would give; damaged, encrypted or otherwise
// packed data as unreadable.
void TestXlsxDamagedFiles::zipEntriesRefused_data()
{
    // A package holding one entry, named part.xml unless a row names it otherwise.
    QTest::addColumn<QByteArray>("zip");
    // The most bytes the read may give.
    QTest::addColumn<qint64>("limit");
    // The ZipReader result expected, stored as int.
    QTest::addColumn<int>("result");
    // Each copy is 33 bytes in UTF-8, so the text is 99,000 bytes, far more than the 1000 the
    // entry declares below.
    const QByteArray text = QByteArray("<sst><si><t>文本</t></si></sst>").repeated(3000);
    // Builds a package holding just the one entry.
    auto one = [](const RawZip::Entry& entry) { return RawZip::build({entry}); };
    RawZip::Entry e;
    e.name = QStringLiteral("part.xml");
    e.content = text;
    e.declaredSize = 1000;
    QTest::newRow("deflated, gives more than it declares") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    // The rows below change e a little at a time, so each keeps every field set before it unless
    // it resets one.
    e.method = 0;
    QTest::newRow("stored, longer than it declares") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.method = 8;
    e.declaredSize = -1;
    // The 1000-byte limit is below what the entry holds, so it is refused as too large before any
    // inflating.
    QTest::newRow("declares more than allowed") << one(e) << qint64(1000) << int(ZipReader::TooLarge);
    e.declaredSize = 1000;
    e.data = RawZip::zeros(2496);
    QTest::newRow("2.6 GB of zeros declaring 1000 bytes") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    // The same stream of zeros, with its sizes moved into a data descriptor after the data.
    e.flags = 8;
    QTest::newRow("the same with a data descriptor") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.flags = 0;
    // 2496 << 20 is 2,617,245,696 bytes, above the 1 GiB (1,073,741,824) limit, so this is refused
    // as too large rather than inflated.
    e.declaredSize = 2496ll << 20;
    QTest::newRow("2.6 GB of zeros declared") << one(e) << (qint64(1) << 30) << int(ZipReader::TooLarge);
    e.declaredSize = -1;
    // The first 200 bytes of the deflated text: the stream ends before its last block.
    e.data = RawZip::deflated(text).left(200);
    QTest::newRow("cut short") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    // 200 bytes of 0xFF, which are not a valid deflate stream.
    e.data = QByteArray(200, char(0xFF));
    QTest::newRow("damaged stream") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.data = QByteArray();
    // Bit 0 of the zip flags marks the entry as encrypted.
    e.flags = 1;
    QTest::newRow("encrypted") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.flags = 0;
    // A method number other than stored (0) or deflated (8).
    e.method = 12;
    e.data = text;
    QTest::newRow("another method") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.method = 8;
    e.data = QByteArray();
    // The package now holds other.xml, while the test asks for part.xml.
    e.name = QStringLiteral("other.xml");
    QTest::newRow("missing") << one(e) << (qint64(1) << 30) << int(ZipReader::Missing);
}

void TestXlsxDamagedFiles::zipEntriesRefused()
{
    QFETCH(QByteArray, zip);
    QFETCH(qint64, limit);
    QFETCH(int, result);
    const ZipReader reader(zip);
    QVERIFY(reader.isValid());
    // Starts as "old" so the test can see that every failing read leaves it empty.
    QByteArray read("old");
    // The peak is reset so that the growth measured below belongs to this read alone. Staying
    // under 64 MB shows that even the 2.6 GB rows are not inflated into memory.
    resetPeak();
    const double before = peakMegabytes();
    QCOMPARE(int(reader.read(QStringLiteral("part.xml"), &read, limit)), result);
    QVERIFY(read.isEmpty());
    const double growth = peakMegabytes() - before;
    QVERIFY2(growth < 64, qPrintable(QStringLiteral("peak memory grew by %1 MB").arg(growth)));
}

// The check of outside XML: document type declarations and more than 256
// nested elements are refused; what only looks like them is not.
void TestXlsxDamagedFiles::outsideXml_data()
{
    // The bytes of one outside XML document.
    QTest::addColumn<QByteArray>("xml");
    // The refusal expected; an empty string means the document is accepted.
    QTest::addColumn<QString>("refusal");
    const QString dtd = QStringLiteral("含有文档类型声明（DTD），不予读取");
    const QString deep = QStringLiteral("元素嵌套超过256层，不予读取");
    // Builds depth opening tags written as given, then as many </e>. Each open tag must therefore
    // name e.
    auto nested
        = [](int depth, const QByteArray& open) { return open.repeated(depth) + QByteArray("</e>").repeated(depth); };
    QTest::newRow("plain") << QByteArray("<?xml version=\"1.0\"?><a><b x=\"1\"/><c>t</c></a>") << QString();
    // 256 levels is the most accepted; one more is refused.
    QTest::newRow("256 deep") << nested(256, "<e>") << QString();
    QTest::newRow("257 deep") << nested(257, "<e>") << deep;
    // Self-closing elements add no depth: 1000 of them inside <a> stay 2 deep.
    QTest::newRow("empty elements do not nest") << "<a>" + QByteArray("<e/>").repeated(1000) + "</a>" << QString();
    // A "/>" inside an attribute value must not be taken as closing the element, so the 257 levels
    // still count.
    QTest::newRow("\"/>\" in a value does not end the element") << nested(257, "<e a=\"/>\">") << deep;
    // A ">" inside a value must not end the tag early. If it did, each "/>" would be lost and the
    // 300 elements would count as 300 open levels.
    QTest::newRow("\">\" in a value of an empty element")
        << "<a>" + QByteArray("<e a=\">\"/>").repeated(300) + "</a>" << QString();
    QTest::newRow("document type") << QByteArray("<!DOCTYPE a><a/>") << dtd;
    QTest::newRow("entities") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>")
                              << dtd;
    // Inside a comment or a CDATA section, DOCTYPE and tags are text, not markup.
    QTest::newRow("a document type in a comment")
        << QByteArray("<!-- <!DOCTYPE a> <e><e> --><a><![CDATA[<!DOCTYPE <e><e>]]></a>") << QString();
    // The same holds for the contents of a processing instruction.
    QTest::newRow("a processing instruction") << QByteArray("<?pi <!DOCTYPE a> <e>?><a/>") << QString();
    // The "UTF-16" codec writes a byte-order mark before the text, so the check must decode the
    // text rather than look for the byte "<".
    QTest::newRow("UTF-16") << QTextCodec::codecForName("UTF-16")->fromUnicode(QStringLiteral("<a><b/></a>"))
                            << QString();
    QTest::newRow("UTF-16 entities") << QTextCodec::codecForName("UTF-16")->fromUnicode(
        QStringLiteral("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"))
                                     << dtd;
    // Encodings that write "<" other than as the byte "<" are read as the
    // parser will decode them.
    QTest::newRow("UTF-7 entities") << QByteArray("<?xml version='1.0' encoding='UTF-7'?>+ADw-!DOCTYPE a +AFs-+ADw-"
                                                  "!ENTITY e 'x'+AD4-+AF0-+AD4-+ADw-a+AD4-+ACY-e;+ADw-/a+AD4-")
                                    << dtd;
    // No byte-order mark and a leading space, so the encoding must be found from the layout of the
    // bytes.
    QTest::newRow("UTF-16 without a mark, after white space")
        << QTextCodec::codecForName("UTF-16LE")
               ->fromUnicode(QStringLiteral(" <!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"))
        << dtd;
    // In GBK, the multi-byte character must neither hide the declaration nor be taken as markup.
    QTest::newRow("GBK entities") << QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><!DOCTYPE a [<!ENTITY x \"文\">]><a>&x;</a>"))
                                  << dtd;
    QTest::newRow("GBK plain") << QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><a b=\"文\"><c/></a>"))
                               << QString();
    // The nesting check applies after decoding as well, here on 257 levels in UTF-16.
    QTest::newRow("UTF-16 257 deep") << QTextCodec::codecForName("UTF-16")->fromUnicode(QString::fromLatin1(
        nested(257, "<e>"))) << deep;
}

// xmlRefusal gives the refusal text, or an empty string when the XML is accepted.
void TestXlsxDamagedFiles::outsideXml()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, refusal);
    QCOMPARE(xmlRefusal(xml), refusal);
}

// Sizes and offsets a zip64 directory declares near 2^63 (and the zip64 end
// records' own): each is checked before any arithmetic on it, whether the
// entry is read whole or streamed, from bytes or from a file. A compressed
// size past the file's end reads what the file holds; an uncompressed size
// no entry gives is refused whole and found wrong at the stream's end.
void TestXlsxDamagedFiles::declaredSizesNearTheLimit_data()
{
    // A zip64 package holding one entry, with some of its declared values overridden.
    QTest::addColumn<QByteArray>("zip");
    // The result of reading the entry whole under a 1 GiB limit.
    QTest::addColumn<int>("whole");
    // The result of streaming the entry to its end.
    QTest::addColumn<int>("streamed");
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // Builds a zip64 package of one entry. Each row passes -1 for the values it leaves alone.
    const auto one = [](qint64 compressed, qint64 size, qint64 offset, quint16 method) {
        RawZip::Entry e;
        e.name = QStringLiteral("part.xml");
        e.content = QByteArray("<sst><si><t>文本</t></si></sst>").repeated(3000);
        e.method = method;
        e.declaredCompressedSize = compressed;
        e.declaredSize = size;
        e.declaredOffset = offset;
        return RawZip::build({e}, true);
    };
    // Both methods are tried for every declared value.
    for (const quint16 method : {quint16(8), quint16(0)}) {
        const bool deflated = method == 8;
        const char* how = deflated ? "deflated" : "stored";
        // Stored data longer than the entry declares: damaged.
        const int pastFile = deflated ? int(ZipReader::Read) : int(ZipReader::Unreadable);
        // 1 << 59 is 576,460,752,303,423,488: far past the file's end, yet small enough that
        // adding it to an offset does not overflow.
        QTest::addRow("%s, compressed size 2^59", how) << one(qint64(1) << 59, -1, -1, method) << pastFile << pastFile;
        QTest::addRow("%s, compressed size 2^63 - 1", how) << one(most, -1, -1, method) << pastFile << pastFile;
        // Read whole, the declared size is above the 1 GiB limit. Streamed with no limit, the
        // entry ends after 99,000 bytes and so is found wrong at the end.
        QTest::addRow("%s, uncompressed size 2^63 - 1", how)
            << one(-1, most, -1, method) << int(ZipReader::TooLarge) << int(ZipReader::Unreadable);
        QTest::addRow("%s, both sizes 2^63 - 1", how)
            << one(most, most, -1, method) << int(ZipReader::TooLarge) << int(ZipReader::Unreadable);
        // An offset no local header can have, so neither way of reading finds the data.
        QTest::addRow("%s, offset 2^63 - 1", how)
            << one(-1, -1, most, method) << int(ZipReader::Unreadable) << int(ZipReader::Unreadable);
    }
    // The zip64 end records: no directory is found.
    const QByteArray honest = one(-1, -1, -1, 8);
    // Writes a 64-bit little-endian value at the given offset past the last place the signature
    // appears, so an earlier match in the data is not hit.
    const auto patched = [&honest](const char* signature, int at, quint64 value) {
        QByteArray bytes = honest;
        qToLittleEndian<quint64>(value, bytes.data() + bytes.lastIndexOf(signature) + at);
        return bytes;
    };
    // ~0 is 2^64 - 1, which reads as -1 if treated as signed.
    for (const quint64 value : {quint64(most), ~quint64(0)}) {
        const char* near = value == quint64(most) ? "2^63 - 1" : "2^64 - 1";
        // In the zip64 end record, the directory's size starts at byte 40 and its offset at byte
        // 48. In the zip64 locator, the end record's own position starts at byte 8.
        QTest::addRow("directory size %s", near)
            << patched("PK\x06\x06", 40, value) << int(ZipReader::Missing) << int(ZipReader::Missing);
        QTest::addRow("directory offset %s", near)
            << patched("PK\x06\x06", 48, value) << int(ZipReader::Missing) << int(ZipReader::Missing);
        QTest::addRow("zip64 end record at %s", near)
            << patched("PK\x06\x07", 8, value) << int(ZipReader::Missing) << int(ZipReader::Missing);
    }
}

void TestXlsxDamagedFiles::declaredSizesNearTheLimit()
{
    QFETCH(QByteArray, zip);
    QFETCH(int, whole);
    QFETCH(int, streamed);
    // The same text every row puts in part.xml.
    const QByteArray content = QByteArray("<sst><si><t>文本</t></si></sst>").repeated(3000);
    const QString path = m_dir.filePath(QStringLiteral("declared.zip"));
    QVERIFY(writeAll(path, zip));
    // The same package read from memory and from the file, since the two may take different paths
    // to the entry.
    const ZipReader fromBytes(zip);
    const ZipReader fromFile(path);
    for (const ZipReader* reader : {&fromBytes, &fromFile}) {
        // The package counts as valid in every row except those where no directory is found.
        QCOMPARE(reader->isValid(), whole != ZipReader::Missing);
        QByteArray read("old");
        QCOMPARE(int(reader->read(QStringLiteral("part.xml"), &read, qint64(1) << 30)), whole);
        // A failed read leaves read empty, not holding "old".
        QCOMPARE(read, whole == ZipReader::Read ? content : QByteArray());
        // Even the rows where no directory is found open a stream here, so its result can be
        // checked as well.
        std::unique_ptr<EntryStream> stream
            = reader->openEntry(reader->indexOf(QStringLiteral("part.xml")), std::numeric_limits<qint64>::max());
        QByteArray given;
        // The entry is drained in 64 KiB pieces until a read gives 0 or less.
        char piece[65536];
        for (qint64 n; (n = stream->read(piece, sizeof piece)) > 0;)
            given.append(piece, int(n));
        // The stream must be at its end whatever its result.
        QVERIFY(stream->atEnd());
        QCOMPARE(int(stream->result()), streamed);
        if (streamed == ZipReader::Read)
            QCOMPARE(given, content);
    }
}

// A workbook whose styles' zip64 entry declares a huge compressed size: the
// styles stream by when it loads, and a save that adds a style reads them
// whole (as the file holds them) and writes them with the new one.
void TestXlsxDamagedFiles::stylesDeclaringHugeCompressedSizesSave_data()
{
    // The compressed size declared for the styles entry.
    QTest::addColumn<qint64>("compressed");
    QTest::newRow("2^59") << (qint64(1) << 59);
    QTest::newRow("2^63 - 1") << std::numeric_limits<qint64>::max();
}

void TestXlsxDamagedFiles::stylesDeclaringHugeCompressedSizesSave()
{
    QFETCH(qint64, compressed);
    QList<RawZip::Entry> entries;
    // A1 holds serial 45000 with style 1. It reads as a date only through that style, so the date
    // shows the styles were read.
    for (const auto& part : formsParts(sheetPartWith("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c></row>"))) {
        RawZip::Entry entry;
        entry.name = part.first;
        entry.content = part.second;
        // Only the styles entry declares the huge compressed size; every other entry declares its
        // true one.
        if (part.first == QLatin1String("xl/styles.xml"))
            entry.declaredCompressedSize = compressed;
        entries.append(entry);
    }
    const QString path = m_dir.filePath(QStringLiteral("styles declared.xlsx"));
    // zip64 is needed to carry a 64-bit declared size.
    QVERIFY(writeAll(path, RawZip::build(entries, true)));
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read(1, 1).toDate(), QDate(2023, 3, 15));
    Format bold;
    bold.setFontBold(true);
    // Adding a bold format creates a new style, so the save has to read the existing styles whole
    // and write them back out with the new one.
    QVERIFY(doc.write(2, 1, QStringLiteral("粗体"), bold));
    const QString saved = m_dir.filePath(QStringLiteral("styles declared saved.xlsx"));
    QVERIFY2(doc.saveAs(saved), qPrintable(doc.errorString()));
    // Reloading shows both the old date style and the new bold style survived the save.
    Document back(saved);
    QVERIFY2(back.load(), qPrintable(back.errorString()));
    QCOMPARE(back.read(1, 1).toDate(), QDate(2023, 3, 15));
    QCOMPARE(back.read(2, 1).toString(), QStringLiteral("粗体"));
    QVERIFY(back.cellAt(2, 1)->format().fontBold());
}

// A refusal quotes at most a short piece of what the file holds, however
// long (a message box laying out a megabyte of text freezes the window for
// many seconds): a cell reference, a merged range, a sheet name, a part
// name, an encoding name; in both readers.
void TestXlsxDamagedFiles::refusalsQuoteAShortPiece_data()
{
    // The workbook bytes whose refusal is checked.
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("quote"); // the piece quoted, cut
    const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>";
    // One MiB of "A", used as the long value to be quoted.
    const QByteArray mega(1 << 20, 'A');
    // What a quote cut to MaxQuoted characters looks like: that many "A" followed by an ellipsis
    // (U+2026).
    const QString cut = QString(MaxQuoted, QLatin1Char('A')) + QChar(0x2026);
    // A reference made of 1 MiB of letters followed by 3, placed in row 3.
    QTest::newRow("1 MB cell reference in row 3")
        << workbookWith(head + rows + "<row r=\"3\"><c r=\"" + mega + "3\"><v>3</v></c></row></sheetData></worksheet>")
        << "单元格位置无效：" + cut;
    QTest::newRow("1 MB merged range")
        << workbookWith(head + rows + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"" + mega
                        + "\"/></mergeCells></worksheet>")
        << "合并区域无效：" + cut;
    // The start of a relationship pointing at a sheet, ending inside its Target value.
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                            "relationships/worksheet\" Target=\"";
    const QByteArray name(100000, 'A');
    // The sheet uses shared string 9, and the package has no shared strings part. The refusal
    // therefore names the sheet, whose 100,000-character name must be cut inside the quotes.
    QTest::newRow("100 KB sheet name")
        << zipOf({{QStringLiteral("xl/workbook.xml"),
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
                   "name=\"" + name + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "worksheets/sheet1.xml\"/></Relationships>"},
                  {QStringLiteral("xl/worksheets/sheet1.xml"), head + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c>"
                                                                      "</row></sheetData></worksheet>"}})
        << "工作表“" + cut + "”";
    // The sheet's target is 100,000 letters under xl/, and no such part exists. The quote is "xl/"
    // plus MaxQuoted - 3 letters, so the "xl/" counts toward the cut length.
    QTest::newRow("100 KB part name")
        << zipOf({{QStringLiteral("xl/workbook.xml"),
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
                   "name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), rels + name + "\"/></Relationships>"}})
        << "xl/" + QString(MaxQuoted - 3, QLatin1Char('A')) + QChar(0x2026);
    // An encoding name of 3000 letters.
    QTest::newRow("long encoding name")
        << workbookWith("<?xml version=\"1.0\" encoding=\"" + QByteArray(3000, 'A') + "\"?>" + head + rows
                        + "</sheetData></worksheet>")
        << "编码不受支持：" + cut;
}

// The same file is given to both Document and SheetReader. Each must quote the cut piece and keep
// its whole message under 400 characters.
void TestXlsxDamagedFiles::refusalsQuoteAShortPiece()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, quote);
    const QString path = m_dir.filePath(QStringLiteral("quoting.xlsx"));
    QVERIFY(writeAll(path, workbook));
    Document doc(path);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(quote), qPrintable(doc.errorString()));
    QVERIFY2(doc.errorString().size() < 400, qPrintable(doc.errorString().left(1000)));
    SheetReader reader;
    // Rows that keep nothing, since only the refusal matters here.
    struct None : SheetReader::Rows
    {
        bool row(int, const QVector<SheetReader::CellValue>&, QString*) override { return true; }
        void restart() override { }
    } rows;
    // The refusal may come from either opening or reading, so both steps are tried together.
    const bool read = reader.open(path) && reader.readRows(rows);
    QVERIFY(!read);
    QVERIFY2(reader.errorString().contains(quote), qPrintable(reader.errorString()));
    QVERIFY2(reader.errorString().size() < 400, qPrintable(reader.errorString().left(1000)));
}

void TestXlsxDamagedFiles::corruptedEntryIsReported()
{
    QByteArray bytes = workbookWith("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                    "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>");
    // Spoil the deflated data of the last entry (the sheet).
    const int at = bytes.lastIndexOf("xl/worksheets/sheet1.xml", bytes.indexOf("PK\x01\x02") - 1);
    QVERIFY(at > 0);
    // The name is 24 bytes long, so at + 24 is the first data byte (the header has no extra
    // field). Sixteen bytes of 0xFF are written over the start of the deflated data.
    for (int i = at + 24; i < at + 40 && i < bytes.size(); ++i)
        bytes[i] = char(0xFF);
    const QString path = m_dir.filePath(QStringLiteral("corrupt.xlsx"));
    QVERIFY(writeAll(path, bytes));
    Document doc(path);
    QVERIFY(!doc.load());
    // Either message is accepted: the spoiled stream may fail to inflate, or it may inflate into
    // XML that is malformed.
    QVERIFY2(doc.errorString().contains(QRegularExpression(QStringLiteral("无法读取|格式错误"))),
             qPrintable(doc.errorString()));
}

// Damaged parts, made by changing and cutting the fixture's parts (mostly its
// sheet) at random places: each either loads or is refused; none may crash.
void TestXlsxDamagedFiles::mutatedSheetsNeverCrash()
{
    // The fixture is read whole into memory and split into its parts with QZipReader, so each
    // round can rebuild the package with one part changed.
    QFile source(fixture());
    QVERIFY(source.open(QIODevice::ReadOnly));
    QBuffer sourceBuffer;
    sourceBuffer.setData(source.readAll());
    sourceBuffer.open(QIODevice::ReadOnly);
    QZipReader reader(&sourceBuffer);
    QList<QPair<QString, QByteArray>> parts;
    for (const QZipReader::FileInfo& info : reader.fileInfoList())
        parts.append({info.filePath, reader.fileData(info.filePath)});
    // The position of the sheet part among the parts; most rounds change it.
    int sheetIndex = -1;
    for (int i = 0; i < parts.size(); ++i)
        if (parts.at(i).first == QLatin1String("xl/worksheets/sheet1.xml"))
            sheetIndex = i;
    QVERIFY(sheetIndex >= 0);
    // Characters that shape XML markup, plus a NUL, a non-ASCII byte and some ordinary letters and
    // digits.
    const char replacements[] = {'<', '>', '&', '"', '/', ' ', 'x', '\0', '\xE4', '=', ';', '#', 'r', '9'};
    // A fixed seed makes every run produce the same 300 files, so a crash repeats.
    QRandomGenerator random(20240115);
    const QString path = m_dir.filePath(QStringLiteral("mutated.xlsx"));
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        // Every third round (0, 3, 6, ...) damages a part chosen at random; the other rounds
        // damage the sheet.
        const int target = round % 3 == 0 ? random.bounded(parts.size()) : sheetIndex;
        QByteArray mutated = parts.at(target).second;
        // An empty part cannot be damaged, and bounded(0) is not a valid range, so the round is
        // skipped.
        if (mutated.isEmpty())
            continue;
        // One round in five (4, 9, 14, ...) cuts the part short instead. Round 9, for example,
        // both picks a random part and cuts it.
        if (round % 5 == 4) {
            // bounded(size) gives 0 to size - 1, so the cut always removes at least the last byte.
            mutated.truncate(random.bounded(mutated.size()));
        } else {
            // One to three bytes are replaced, each at a random position.
            const int changes = 1 + random.bounded(3);
            for (int i = 0; i < changes; ++i)
                mutated[random.bounded(mutated.size())] = replacements[random.bounded(int(sizeof(replacements)))];
        }
        QList<QPair<QString, QByteArray>> damaged = parts;
        damaged[target].second = mutated;
        QVERIFY(writeAll(path, zipOf(damaged)));
        Document doc(path);
        // A refusal must come with a message.
        if (!doc.load()) {
            QVERIFY(!doc.errorString().isEmpty());
            continue;
        }
        ++loaded;
        // Reads at most 51 rows (firstRow to firstRow + 50) by 21 columns of whatever range the
        // damaged sheet reports. isValid guards against an empty range.
        const CellRange used = doc.dimension();
        for (int r = used.firstRow(); used.isValid() && r <= qMin(used.lastRow(), used.firstRow() + 50); ++r)
            for (int c = used.firstColumn(); c <= qMin(used.lastColumn(), used.firstColumn() + 20); ++c)
                doc.read(r, c);
        // The write's result is not checked; the save to memory that follows must still give
        // bytes.
        doc.write(1, 1, QStringLiteral("x"));
        QVERIFY(!doc.saveToData().isEmpty());
    }
    // At least one damaged file must have loaded; otherwise the reads, the write and the save
    // above were never tried.
    QVERIFY(loaded > 0);
}

QTEST_MAIN(TestXlsxDamagedFiles)
#include "tst_xlsxdamagedfiles.moc"
