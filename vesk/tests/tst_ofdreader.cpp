/*
 * Tests ofdReader against OFD zip packages that OfdPackage builds in memory and writes into a
 * fresh temporary directory for each test. Each test builds a reader on a path and calls open(),
 * which returns an empty string on success or the error text to show. It then checks pageCount()
 * and pageText(), whose optional second argument receives why a page gave no text. The data-driven
 * pairs feed one zip and its expected message per row. They group failures by stage: the package,
 * OFD.xml, the document file, single pages, file kinds, zip64 fields and the page limit.
 */
#include "vesk/core/ofdreader.h"

#include "ofdpackage.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <sys/stat.h>

using OfdPackage::Entries;

// One object whose private slots Qt Test runs in turn, with init before each; every test builds
// its own reader, so the only state shared between tests is the temporary directory.
class TestOfdReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, so each test writes into an empty directory
    // and fixed names such as doc.ofd never meet an earlier test's file.
    void init();
    void prefixedPackage();
    void unprefixedNames();
    void twoPagesElements();
    void missingPageEntry();
    void documentAtPackageRoot();
    void pageIndexOutOfRange();
    void errors_data();
    void errors();
    void missingFile_data();
    void missingFile();
    void notAZip();
    void zip64Read();
    void zip64SizesNearTheLimit_data();
    void zip64SizesNearTheLimit();
    void oversizedPageSkipped();
    void refusedPages_data();
    void refusedPages();
    void pageOfAChangedFile();
    void reopenStartsAfresh();
    void pageLimit_data();
    void pageLimit();

private:
    // Returns the path even when saving fails, so such a failure shows later as a wrong open()
    // result rather than stopping here.
    QString write(const QByteArray& bytes, const QString& name = "doc.ofd");
    // Resetting it deletes the previous QTemporaryDir, which removes that directory and its files.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestOfdReader::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestOfdReader::write(const QByteArray& bytes, const QString& name)
{
    const QString path = m_dir->filePath(name);
    if (!OfdPackage::save(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestOfdReader::prefixedPackage()
{
    // The standard package has two pages, whose texts are checked in order.
    ofdReader reader(write(OfdPackage::zipBytes(OfdPackage::standard())));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 2);
    QCOMPARE(reader.pageText(0), QString("电子档案"));
    QCOMPARE(reader.pageText(1), QString("第二页"));
}

void TestOfdReader::unprefixedNames()
{
    Entries e = OfdPackage::standard();
    for (auto it = e.begin(); it != e.end(); ++it) {
        QString xml = QString::fromUtf8(it.value());
        // Removes the ofd: prefix and its namespace declaration from every entry, so the reader
        // has to match elements by local name and still find the same first page.
        xml.replace("ofd:", "").replace(" xmlns:ofd=\"http://www.ofdspec.org/2016\"", "");
        it.value() = xml.toUtf8();
    }
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(0), QString("电子档案"));
}

void TestOfdReader::twoPagesElements()
{
    Entries e = OfdPackage::standard();
    // Two Pages elements: the first lists Page_1, the second lists Page_0, an empty location and
    // Page_1. Three pages are left, so texts run Page_1, Page_0, Page_1.
    e["Doc_0/Document.xml"] = OfdPackage::documentFile(
        {{"Pages/Page_1/Content.xml"}, {"Pages/Page_0/Content.xml", "", "Pages/Page_1/Content.xml"}});
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 3); // the child without BaseLoc is skipped
    QCOMPARE(reader.pageText(0), QString("第二页"));
    QCOMPARE(reader.pageText(1), QString("电子档案"));
    QCOMPARE(reader.pageText(2), QString("第二页"));
}

void TestOfdReader::missingPageEntry()
{
    Entries e = OfdPackage::standard();
    // Open still succeeds: the page count comes from the document file, and the missing page only
    // reads as empty text.
    e.remove("Doc_0/Pages/Page_0/Content.xml");
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 2);
    QCOMPARE(reader.pageText(0), QString());
    QCOMPARE(reader.pageText(1), QString("第二页"));
}

void TestOfdReader::documentAtPackageRoot()
{
    Entries e;
    // DocRoot names a file with no directory, so the page location is taken relative to the
    // package root; in the standard package the same form resolves under Doc_0/.
    e["OFD.xml"] = OfdPackage::entryFile("Document.xml");
    e["Document.xml"] = OfdPackage::documentFile({{"Pages/P0.xml"}});
    e["Pages/P0.xml"] = OfdPackage::pageFile({"根目录"});
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(0), QString("根目录"));
}

void TestOfdReader::pageIndexOutOfRange()
{
    ofdReader reader(write(OfdPackage::zipBytes(OfdPackage::standard())));
    // Before open() the reader holds no pages, so any index gives empty text.
    QCOMPARE(reader.pageText(0), QString()); // not opened yet
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(-1), QString());
    // Index pageCount() is one past the last page and, like -1, gives empty text rather than
    // failing.
    QCOMPARE(reader.pageText(reader.pageCount()), QString());
}

void TestOfdReader::errors_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("error");

    // A null QByteArray removes the entry, while an empty but non-null one keeps it with no bytes;
    // the first two rows rely on this difference.
    auto with = [](const QString& name, const QByteArray& data) {
        Entries e = OfdPackage::standard();
        if (data.isNull())
            e.remove(name);
        else
            e[name] = data;
        return OfdPackage::zipBytes(e);
    };
    const QString doc = "Doc_0/Document.xml";
    QTest::newRow("no OFD.xml") << with("OFD.xml", QByteArray()) << "非法OFD文件1";
    QTest::newRow("empty OFD.xml") << with("OFD.xml", QByteArray("")) << "非法OFD文件1";
    // Declaring an uncompressed size near 2^31 makes OFD.xml count as unreadable, with the same
    // message as a missing entry, without its data being read.
    QTest::newRow("OFD.xml too large") << OfdPackage::withDeclaredSize(OfdPackage::zipBytes(OfdPackage::standard()),
                                                                       "OFD.xml", 0x7FFFFFF0u)
                                       << "非法OFD文件1";
    QTest::newRow("malformed OFD.xml") << with("OFD.xml", "<ofd:OFD DocType=\"OFD\">") << "非法OFD文件2";
    QTest::newRow("no DocType") << with("OFD.xml", "<OFD><DocRoot>Doc_0/Document.xml</DocRoot></OFD>")
                                << "非法OFD文件3";
    // The DocType value is given in lower case, and the check is case-sensitive, so this fails at
    // a later stage than having no DocType at all.
    QTest::newRow("lower-case DocType") << with("OFD.xml", OfdPackage::entryFile(doc, "ofd")) << "非法OFD文件4";
    QTest::newRow("no DocRoot") << with("OFD.xml", "<OFD DocType=\"OFD\"><DocBody/></OFD>") << "非法OFD文件5";
    QTest::newRow("empty DocRoot") << with("OFD.xml", OfdPackage::entryFile("")) << "非法OFD文件6";
    QTest::newRow("no document") << with(doc, QByteArray()) << "非法OFD文件7";
    QTest::newRow("document too large") << OfdPackage::withDeclaredSize(OfdPackage::zipBytes(OfdPackage::standard()),
                                                                        doc, 0x7FFFFFF0u)
                                        << "非法OFD文件7";
    QTest::newRow("malformed document") << with(doc, "<Document><Pages>") << "非法OFD文件8";
    QTest::newRow("no Pages") << with(doc, "<Document><CommonData/></Document>") << "非法OFD文件10";
    // One Pages element whose two Page children lack BaseLoc leaves zero pages, which is reported
    // just like an empty Pages element.
    QTest::newRow("no BaseLoc") << with(doc, OfdPackage::documentFile({{"", ""}})) << "非法OFD文件11";
    QTest::newRow("empty Pages") << with(doc, OfdPackage::documentFile({{}})) << "非法OFD文件11";
    // Entries that give more than they declare count as unreadable, and XML
    // with a document type (entities) or nested too deeply as malformed.
    const QByteArray big = OfdPackage::entryFile() + QByteArray(4 << 20, ' ');
    QTest::newRow("OFD.xml lying about its size")
        << OfdPackage::withDeclaredSize(with("OFD.xml", big), "OFD.xml", 1000) << "非法OFD文件1";
    QTest::newRow("document lying about its size") << OfdPackage::withDeclaredSize(
        with(doc, OfdPackage::documentFile({{"Pages/Page_0/Content.xml"}}) + QByteArray(4 << 20, ' ')), doc, 1000)
                                                   << "非法OFD文件7";
    QTest::newRow("OFD.xml declaring entities") << with("OFD.xml", "<!DOCTYPE OFD [<!ENTITY d \"Doc_0/Document.xml\">]>"
                                                                   "<OFD DocType=\"OFD\"><DocRoot>&d;</DocRoot></OFD>")
                                                << "非法OFD文件2";
    // The two million <a> tags are never closed; the row expects this to be reported as malformed.
    QTest::newRow("OFD.xml nested 2,000,000 deep")
        << with("OFD.xml", "<OFD DocType=\"OFD\">" + QByteArray("<a>").repeated(2000000)) << "非法OFD文件2";
    // Three hundred levels of well-formed nesting are still refused as malformed. The depth limit
    // thus lies below 300; the page messages further down name 256.
    QTest::newRow("document nested 300 deep") << with(doc, "<Document>" + QByteArray("<Pages>").repeated(300)
                                                               + QByteArray("</Pages>").repeated(300) + "</Document>")
                                              << "非法OFD文件8";
    QTest::newRow("document nested 100,000 deep")
        << with(doc, "<Document>" + QByteArray("<Pages>").repeated(100000) + QByteArray("</Pages>").repeated(100000)
                         + "</Document>")
        << "非法OFD文件8";
    // Declarations the reader cannot read are refused, whatever follows them
    // (here a document type whose entity would name the document file).
    const QByteArray entities = "<!DOCTYPE OFD [<!ENTITY d \"Doc_0/Document.xml\">]>"
                                "<OFD DocType=\"OFD\"><DocRoot>&d;</DocRoot></OFD>";
    // An unknown encoding, XML 1.1 and an encoding name padded with spaces. Each goes before a DTD
    // whose entity would name the document, so the row shows the refusal happens at the
    // declaration.
    for (const char* declaration : {"<?xml version=\"1.0\" encoding=\"x-bogus\"?>", "<?xml version=\"1.1\"?>",
                                    "<?xml version=\"1.0\" encoding=\" UTF-7 \"?>"}) {
        QTest::addRow("OFD.xml declared %s", declaration) << with("OFD.xml", declaration + entities) << "非法OFD文件2";
        QByteArray document = OfdPackage::documentFile({{"Pages/Page_0/Content.xml"}});
        // documentFile writes a standard UTF-8 declaration, which is swapped for the one under
        // test.
        document.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", declaration);
        QTest::addRow("document declared %s", declaration) << with(doc, document) << "非法OFD文件8";
    }
    // "非法OFD文件9" (a document file without document element) cannot occur:
    // the XML parser refuses such a file, which gives "非法OFD文件8".
}

void TestOfdReader::errors()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, error);
    ofdReader reader(write(zip));
    // After any failed open the reader holds no pages, so the count is 0 and page 0 is empty.
    QCOMPARE(reader.open(), error);
    QCOMPARE(reader.pageCount(), 0);
    QCOMPARE(reader.pageText(0), QString());
}

// What is not a regular file is not read, and a FIFO without a writer or a
// device is refused at once.
void TestOfdReader::missingFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
}

void TestOfdReader::missingFile()
{
    QFETCH(QString, kind);
    // The file is never written for the missing kind. The other kinds put a FIFO or a symbolic
    // link to /dev/zero at the path, and all three must give the same message without blocking.
    const QString path = m_dir->filePath("none.ofd");
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link("/dev/zero", path));
    ofdReader reader(path);
    QCOMPARE(reader.open(), QString("文件不存在或不可读"));
    QCOMPARE(reader.pageCount(), 0);
}

void TestOfdReader::notAZip()
{
    ofdReader reader(write("this is not a zip package at all", "text.ofd"));
    QCOMPARE(reader.open(), QString("非法OFD文件1"));
    // An empty file fails the same way as text that is not a zip package.
    ofdReader empty(write(QByteArray(), "empty.ofd"));
    QCOMPARE(empty.open(), QString("非法OFD文件1"));
}

// A package with zip64 end records is read through them.
void TestOfdReader::zip64Read()
{
    // The same package with zip64 end records added must read exactly as the plain one does.
    const QByteArray zip64 = OfdPackage::withZip64Records(OfdPackage::zipBytes(OfdPackage::standard()));
    ofdReader reader(write(zip64));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 2);
    QCOMPARE(reader.pageText(1), QString("第二页"));
}

// Sizes a zip64 field declares near 2^63 for the entry file, which the
// text extraction reads whole from outside files: a compressed size past
// the file's end reads what the file holds; an uncompressed size no entry
// gives is refused as too large.
void TestOfdReader::zip64SizesNearTheLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("compressed");
    QTest::addColumn<QString>("error");
    // most is 2^63 - 1. A value of -1 keeps the entry's true size, as the true sizes row shows.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    QTest::newRow("true sizes") << qint64(-1) << qint64(-1) << QString();
    QTest::newRow("compressed size 2^59") << qint64(-1) << (qint64(1) << 59) << QString();
    QTest::newRow("compressed size 2^63 - 1") << qint64(-1) << most << QString();
    QTest::newRow("uncompressed size 2^63 - 1") << most << qint64(-1) << QString("非法OFD文件1");
    QTest::newRow("both sizes 2^63 - 1") << most << most << QString("非法OFD文件1");
}

void TestOfdReader::zip64SizesNearTheLimit()
{
    QFETCH(qint64, size);
    QFETCH(qint64, compressed);
    QFETCH(QString, error);
    const QByteArray zip = OfdPackage::zipBytes(OfdPackage::standard());
    ofdReader reader(write(OfdPackage::withZip64Sizes(zip, "OFD.xml", size, compressed)));
    QCOMPARE(reader.open(), error);
    // On success both standard pages are present; on failure the reader holds none.
    QCOMPARE(reader.pageCount(), error.isEmpty() ? 2 : 0);
    QCOMPARE(reader.pageText(1), error.isEmpty() ? QString("第二页") : QString());
}

void TestOfdReader::oversizedPageSkipped()
{
    // Only page 0 declares about 2 GiB. Pages are read when asked for, so open() succeeds and the
    // damage shows only at pageText(0).
    const QByteArray zip = OfdPackage::withDeclaredSize(OfdPackage::zipBytes(OfdPackage::standard()),
                                                        "Doc_0/Pages/Page_0/Content.xml", 0x7FFFFFF0u);
    ofdReader reader(write(zip));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(0), QString());
    QCOMPARE(reader.pageText(1), QString("第二页"));
    QString error;
    // Called without an error pointer the page just gives empty text; with one, the message names
    // the oversized entry.
    QCOMPARE(reader.pageText(0, &error), QString());
    QCOMPARE(error, QString("文件部件过大：Doc_0/Pages/Page_0/Content.xml"));
}

// Pages refused as a whole give no text and say why (the caller counts the
// document unreadable); pages that are only missing or malformed say nothing.
void TestOfdReader::refusedPages_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("error");
    const QString page = "Doc_0/Pages/Page_0/Content.xml";
    auto with = [&page](const QByteArray& data) {
        Entries e = OfdPackage::standard();
        e[page] = data;
        return OfdPackage::zipBytes(e);
    };
    // Giving more than it declares, the page is damaged.
    QTest::newRow("page lying about its size")
        << OfdPackage::withDeclaredSize(with(OfdPackage::pageFile({QString(4 << 20, 'x')})), page, 1000)
        << "无法读取文件部件：" + page + "（压缩格式不受支持或文件已损坏）";
    // Packed in a form the reader cannot unpack: told as damaged pages are,
    // never read as a page without text.
    const QByteArray standard = OfdPackage::zipBytes(OfdPackage::standard());
    const QString cannot = "无法读取文件部件：" + page + "（压缩格式不受支持或文件已损坏）";
    // withMethod changes the compression method recorded for the page. The rows below pass a
    // fourth argument of 1 to mark the entry encrypted, and a method of -1 when only that mark
    // changes.
    QTest::newRow("page in method 12 (bzip2)") << OfdPackage::withMethod(standard, page, 12) << cannot;
    QTest::newRow("page in method 14 (LZMA)") << OfdPackage::withMethod(standard, page, 14) << cannot;
    QTest::newRow("page in method 99 (AES)") << OfdPackage::withMethod(standard, page, 99, 1) << cannot;
    QTest::newRow("page flagged encrypted") << OfdPackage::withMethod(standard, page, -1, 1) << cannot;
    // The page is first set to method 0 (stored) and then marked encrypted, so even uncompressed
    // data is refused when the entry is marked encrypted.
    QTest::newRow("page stored, flagged encrypted")
        << OfdPackage::withMethod(OfdPackage::withMethod(standard, page, 0), page, -1, 1) << cannot;
    // Entity b expands to ten copies of a; the page is refused for having a DTD, before any
    // expansion.
    QTest::newRow("page declaring entities")
        << with("<!DOCTYPE Page [<!ENTITY a \"电子\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                "<Page><TextCode>&b;</TextCode></Page>")
        << "文件部件 " + page + " 格式错误：含有文档类型声明（DTD），不予读取";
    QTest::newRow("page nested 2,000,000 deep")
        << with("<Page>" + QByteArray("<a>").repeated(2000000) + "<TextCode>深</TextCode>")
        << "文件部件 " + page + " 格式错误：元素嵌套超过256层，不予读取";
    QTest::newRow("page nested 100,000 deep")
        << with("<Page>" + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</Page>")
        << "文件部件 " + page + " 格式错误：元素嵌套超过256层，不予读取";
    // A declaration the reader cannot read: the page is not read at all, so
    // its document type never expands.
    const QByteArray entities = "<!DOCTYPE Page [<!ENTITY a \"电子\">]><Page><TextCode>&a;</TextCode></Page>";
    QTest::newRow("page in an unknown encoding")
        << with("<?xml version=\"1.0\" encoding=\"x-bogus\"?>" + entities)
        << "文件部件 " + page + " 格式错误：XML声明无法读取（编码不受支持：x-bogus），不予读取";
    QTest::newRow("page of XML 1.1") << with("<?xml version=\"1.1\"?>" + entities)
                                     << "文件部件 " + page + " 格式错误：XML声明无法读取（XML版本不受支持），不予读取";
    QTest::newRow("page in spaced UTF-7")
        << with("<?xml version=\"1.0\" encoding=\" UTF-7 \"?>" + entities)
        << "文件部件 " + page + " 格式错误：XML声明无法读取（编码名称无效： UTF-7 ），不予读取";
    // The page is in UTF-7, so its DTD can only be seen after decoding; the expected message shows
    // it is still found.
    QTest::newRow("page in UTF-7 declaring entities")
        << with("<?xml version='1.0' encoding='UTF-7'?>+ADw-!DOCTYPE Page +AFs-+ADw-!ENTITY a 'x'+AD4-+AF0-+AD4-"
                "+ADw-Page+AD4-+ADw-TextCode+AD4-+ACY-a;+ADw-/TextCode+AD4-+ADw-/Page+AD4-")
        << "文件部件 " + page + " 格式错误：含有文档类型声明（DTD），不予读取";
    // An unclosed page is only malformed: it gives empty text and an empty message, unlike the
    // refused pages above.
    QTest::newRow("malformed page") << with("<Page><TextCode>半") << QString();
}

void TestOfdReader::refusedPages()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, error);
    ofdReader reader(write(zip));
    QCOMPARE(reader.open(), QString());
    // Preset so the check below proves pageText sets the message even when it is empty.
    QString said("unset");
    QCOMPARE(reader.pageText(0, &said), QString());
    QCOMPARE(said, error);
    // A readable page clears the message left by the page before.
    QCOMPARE(reader.pageText(1, &said), QString("第二页"));
    QCOMPARE(said, QString());
}

// A package rewritten in place after it was opened: its pages are not read
// as the opened package's, nor as pages without text.
void TestOfdReader::pageOfAChangedFile()
{
    const QString path = write(OfdPackage::zipBytes(OfdPackage::standard()));
    ofdReader reader(path);
    QCOMPARE(reader.open(), QString());
    Entries e = OfdPackage::standard();
    e["Doc_0/Pages/Page_0/Content.xml"] = OfdPackage::pageFile({"改写后的文字"});
    QFile file(path);
    // ReadWrite opens without truncating, so the new bytes overwrite the same file in place. The
    // reader must see that the file changed since open() and name the page it cannot read.
    QVERIFY(file.open(QIODevice::ReadWrite)); // the same file, not one renamed over it
    const QByteArray rewritten = OfdPackage::zipBytes(e);
    QCOMPARE(file.write(rewritten), qint64(rewritten.size()));
    file.close();
    QString said;
    QCOMPARE(reader.pageText(0, &said), QString());
    QCOMPARE(said, QString("文件在打开后已被改动，无法读取文件部件：Doc_0/Pages/Page_0/Content.xml"));
}

void TestOfdReader::reopenStartsAfresh()
{
    ofdReader reader(write(OfdPackage::zipBytes(OfdPackage::standard())));
    QCOMPARE(reader.open(), QString());
    // A second open() starts again rather than adding to the first, so the count stays 2, not 4.
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 2);
}

// A document listing more pages than any document has is damaged, as a PDF of
// more pages is; at the limit it is read.
void TestOfdReader::pageLimit_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("error");
    // ofdReader::maxPages is read exactly; one more makes open() fail with the page-limit message.
    QTest::newRow("100,000 pages") << ofdReader::maxPages << QString();
    QTest::newRow("100,001 pages") << ofdReader::maxPages + 1 << QString("非法OFD文件：页数超过100000页");
}

void TestOfdReader::pageLimit()
{
    QFETCH(int, pages);
    QFETCH(QString, error);
    // All pages name one entry, split over two Pages elements.
    Entries e = OfdPackage::standard();
    // For 100,001 pages the halves are 50,000 and 50,001, so the limit applies to the total across
    // Pages elements. Every page names Page_1, which keeps the package small.
    const QStringList first = QVector<QString>(pages / 2, "Pages/Page_1/Content.xml").toList();
    const QStringList second = QVector<QString>(pages - pages / 2, "Pages/Page_1/Content.xml").toList();
    e["Doc_0/Document.xml"] = OfdPackage::documentFile({first, second});
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), error);
    QCOMPARE(reader.pageCount(), error.isEmpty() ? pages : 0);
    if (error.isEmpty())
        QCOMPARE(reader.pageText(pages - 1), QString("第二页"));
}

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestOfdReader)
#include "tst_ofdreader.moc"
