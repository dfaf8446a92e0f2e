/*
 * Tests FullTextExtractor, which reads text from txt, PDF and OFD files and falls back to OCR
 * files kept under ocr_output/, and FullTextExtractionPool, which does the same reading in
 * separate worker processes. initTestCase builds every fixture once in one temporary directory,
 * and the tests reach them through path(). The pool's Settings are process-wide: tests change them
 * and cleanup restores them after each test. A pool is fed records with submit (file paths plus
 * OCR paths at the same positions), returns each record's joined text through takeNext in
 * submission order, and can be cancelled. Helpers in the anonymous namespace read /proc to find
 * and watch worker processes.
 */
#include "vesk/core/fulltextextractor.h"
#include "vesk/core/fulltextworker.h"
#include "vesk/fulltextextractionpool.h"

#include "hostilepdfs.h"
#include "ofdpackage.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"
#include "textworkerscript.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

namespace {
// Declared ahead so that initTestCase can write small.pdf; it is defined in the anonymous
// namespace further down.
QByteArray smallPdf(const QByteArray& text);
} // namespace

// Qt Test runs each private slot as a test, feeds it rows from its *_data slot, runs initTestCase
// once before all of them and cleanup after each.
class TestFullTextExtractor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void txtText_data();
    void txtText();
    void pdfText();
    void ofdText();
    void ocrTextName();
    void fileText_data();
    void fileText();
    void indexable();
    void poolKeepsRecordOrder_data();
    void poolKeepsRecordOrder();
    void poolCancelDropsQueued();
    void poolKeepsMemoryFlat();
    void poolReplacesWorkers_data();
    void poolReplacesWorkers();
    void poolLosesOnlyCrashedOrHungFiles();
    void poolKilledWorkerLeavesFileUnreadable();
    void workerEndsWithItsParent_data();
    void workerEndsWithItsParent();
    void poolStartsWorkersAgain_data();
    void poolStartsWorkersAgain();
    void poolCancelStopsWorkers();
    void poolWithoutWorker_data();
    void poolWithoutWorker();
    void workerCheckCancelled();
    void cleanup();

private:
    // Records of one to three fixture files each, by a fixed rotation.
    void poolRecords(QList<QStringList>& paths, QList<QStringList>& ocrPaths);
    // A name may hold subfolders, such as "ocr_output/a/b.pdf.fsi.txt", and it resolves under the
    // temporary directory.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& data);
    void writePdf(const QString& name, const QString& text);

    // Removed together with every fixture when the test object is destroyed; initTestCase checks
    // that it was created.
    QTemporaryDir m_dir;
};

// Writes raw bytes under the temporary directory, creating the parent folders first so that OCR
// files under ocr_output/ and its subfolders can be written; a failed step fails the calling test.
void TestFullTextExtractor::writeFile(const QString& name, const QByteArray& data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(name)).path()));
    QVERIFY(OfdPackage::save(path(name), data));
}

// Renders a two-page PDF with the given text on page one and a fixed second string on page two, so
// page order can be checked. With empty text both pages stay blank, which gives a PDF with no text
// of its own: the case where OCR text is used.
void TestFullTextExtractor::writePdf(const QString& name, const QString& text)
{
    QPdfWriter writer(path(name));
    QPainter painter(&writer);
    QFont font("WenQuanYi Micro Hei");
    font.setPointSize(16);
    painter.setFont(font);
    if (!text.isEmpty())
        painter.drawText(QPointF(300, 300), text);
    writer.newPage();
    if (!text.isEmpty())
        painter.drawText(QPointF(300, 300), "次页");
    // Checking end() makes a failed write fail the setup instead of leaving a broken fixture
    // behind.
    QVERIFY(painter.end());
}

// OCR files holding "不应读到" belong to files whose own text must win, or to files that are gone or
// add nothing, so that string must never reach a result. Other fixtures look like a supported
// format but are something else, and the FIFOs and device links are not regular files at all.
void TestFullTextExtractor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Every pool in these tests starts the worker program built beside the test binary; cleanup
    // sets the same path again.
    FullTextExtractionPool::settings().program = ShellTestKit::programDir() + "vesk-textworker";
    QVERIFY(QFileInfo(FullTextExtractionPool::settings().program).isExecutable());
    // small.pdf is built by hand with a standard font so that each read is cheap; the memory and
    // worker-replacement tests read it many times.
    writeFile("small.pdf", smallPdf("Archive page text"));
    writePdf("text.PDF", "页面文字");
    writePdf("blank.pdf", QString());
    writePdf("blankocr.pdf", QString());
    // blankocr.pdf has no text, so its OCR file is expected to be used; text.PDF has text, so its
    // OCR file must be ignored.
    writeFile("ocr_output/blankocr.pdf.fsi.txt", "扫描识别的文字");
    writeFile("ocr_output/text.PDF.fsi.txt", "不应读到");
    // Only three JPEG start bytes: a JPEG's text comes from its OCR file alone.
    writeFile("scan.JPG", "\xFF\xD8\xFF");
    writeFile("ocr_output/scan.JPG.fsi.txt", "图片识别文字");
    writeFile("noocr.jpg", "\xFF\xD8\xFF");
    // An OCR file whose JPEG was never written: fileText must call the missing file unreadable and
    // not return the OCR text.
    writeFile("ocr_output/gone.jpg.fsi.txt", "不应读到");
    // The explicit length 25 keeps the NUL and what follows it: 12 UTF-8 bytes, one NUL, then 12
    // more.
    writeFile("note.txt", QByteArray("前半部分\0后半部分", 25));
    writeFile("good.ofd", OfdPackage::zipBytes(OfdPackage::standard()));
    writeFile("broken.ofd", "not a package");
    writeFile("ocr_output/broken.ofd.fsi.txt", "版式识别文字");
    // docx and png get no text of their own, and their OCR files must not be read either.
    writeFile("report.docx", "PK");
    writeFile("ocr_output/report.docx.fsi.txt", "不应读到");
    writeFile("photo.png", "png");
    writeFile("ocr_output/photo.png.fsi.txt", "不应读到");
    // A broken PDF in a subfolder, used to check that the OCR name keeps the subfolder.
    writeFile("a/b.pdf", "not a pdf");
    writeFile("junk.pdf", "not a pdf");
    writeFile("junk.ofd", "not a package");
    // Several Chinese pages; a PDF cut in half.
    {
        // Five pages of twenty lines, 250 units apart from y 300. The block destroys the painter
        // and then the writer, so the file is complete before it is read back.
        QPdfWriter writer(path("long.pdf"));
        QPainter painter(&writer);
        painter.setFont(QFont("WenQuanYi Micro Hei", 12));
        for (int p = 0; p < 5; ++p) {
            if (p > 0)
                writer.newPage();
            for (int line = 0; line < 20; ++line)
                painter.drawText(QPointF(200, 300 + line * 250), QString("第%1页第%2行，电子档案全文。").arg(p).arg(line));
        }
    }
    QFile whole(path("long.pdf"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // Keeps the first half of the bytes, giving a truncated PDF that has to fall back to its OCR
    // text.
    writeFile("cut.pdf", whole.read(whole.size() / 2));
    writeFile("ocr_output/cut.pdf.fsi.txt", "残缺文件的识别文字");
    // The middle page's content is not XML. poolKeepsRecordOrder expects the text of the other two
    // pages, joined by a newline, to come through anyway.
    writeFile("three.ofd", OfdPackage::zipBytes({{"OFD.xml", OfdPackage::entryFile()},
                                                {"Doc_0/Document.xml",
                                                 OfdPackage::documentFile({{"P0/Content.xml", "P1/Content.xml"},
                                                                           {"P2/Content.xml"}})},
                                                {"Doc_0/P0/Content.xml", OfdPackage::pageFile({"版式", "文件"})},
                                                {"Doc_0/P1/Content.xml", "<broken"},
                                                {"Doc_0/P2/Content.xml", OfdPackage::pageFile({"第三页"})}}));
    writeFile("ocr_output/a/b.pdf.fsi.txt", "子目录文字");
    writeFile("fifoocr.jpg", "\xFF\xD8\xFF");
    writePdf("blankfifo.pdf", QString());
    writeFile("zeroocr.ofd", "not a package");
    // Named pipes with no writer: opening one for reading blocks, so fileText has to reject files
    // that are not regular before it opens them.
    for (const char* fifo :
         {"fifo.txt", "fifo.pdf", "fifo.ofd", "ocr_output/fifoocr.jpg.fsi.txt", "ocr_output/blankfifo.pdf.fsi.txt"})
        QCOMPARE(::mkfifo(QFile::encodeName(path(fifo)).constData(), 0600), 0);
    // A symbolic link to /dev/zero, which never ends, used here as an OCR file; another link below
    // stands in the place of a document.
    QVERIFY(QFile::link("/dev/zero", path("ocr_output/zeroocr.ofd.fsi.txt")));
    // fifo.ofd itself is a pipe, but its OCR file is an ordinary file, and the expected row says
    // that OCR text is returned.
    writeFile("ocr_output/fifo.ofd.fsi.txt", "版式识别文字");
    QVERIFY(QFile::link("/dev/zero", path("zero.txt")));
    // OFD packages whose first page is refused whole: XML declaring entities,
    // nested 2,000,000 deep, an entry that gives more than it declares.
    const QString firstPage = "Doc_0/Pages/Page_0/Content.xml";
    // Returns the standard package, zipped, with only the first page's content replaced.
    auto withFirstPage = [&firstPage](const QByteArray& page) {
        OfdPackage::Entries e = OfdPackage::standard();
        e[firstPage] = page;
        return OfdPackage::zipBytes(e);
    };
    writeFile("entities.ofd",
              withFirstPage("<!DOCTYPE Page [<!ENTITY a \"电子\">]><Page><TextCode>&a;</TextCode></Page>"));
    // "<a>" repeated 2,000,000 times is 6,000,000 bytes of open elements that are never closed.
    writeFile("deep.ofd", withFirstPage("<Page>" + QByteArray("<a>").repeated(2000000)));
    writeFile("ocr_output/deep.ofd.fsi.txt", "深层文件识别文字");
    {
        // latebad.ofd keeps a good first page and puts the page that declares an entity second, so
        // the refusal comes after some text was already read.
        OfdPackage::Entries e = OfdPackage::standard();
        e["Doc_0/Pages/Page_1/Content.xml"]
            = "<!DOCTYPE Page [<!ENTITY a \"页\">]><Page><TextCode>&a;</TextCode></Page>";
        writeFile("latebad.ofd", OfdPackage::zipBytes(e));
        writeFile("ocr_output/latebad.ofd.fsi.txt", "不应读到");
    }
    // One page of 4 << 20 = 4,194,304 'x' characters, whose entry declares a size of only 1000
    // bytes.
    writeFile("lying.ofd",
              OfdPackage::withDeclaredSize(withFirstPage(OfdPackage::pageFile({QString(4 << 20, QLatin1Char('x'))})),
                                           firstPage, 1000));
    // Pages packed in a form the reader cannot unpack: a compression method
    // it lacks, or flagged encrypted.
    const QByteArray standard = OfdPackage::zipBytes(OfdPackage::standard());
    // Methods 12 and 99 are the ZIP method numbers the row names give, bzip2 and AES; the trailing
    // 1 sets the encrypted flag.
    writeFile("bzip2.ofd", OfdPackage::withMethod(standard, firstPage, 12));
    writeFile("aes.ofd", OfdPackage::withMethod(standard, firstPage, 99, 1));
    writeFile("ocr_output/aes.ofd.fsi.txt", "加密文件识别文字");
    // The second page is flagged encrypted, so reading fails after the first page gave text: the
    // file is unreadable and its OCR file is not used.
    writeFile("encrypted.ofd", OfdPackage::withMethod(standard, "Doc_0/Pages/Page_1/Content.xml", -1, 1));
    writeFile("ocr_output/encrypted.ofd.fsi.txt", "不应读到");
}

// Each row holds the raw bytes of a .txt file and the text expected from it: a NUL ends the text,
// and CR LF becomes LF.
void TestFullTextExtractor::txtText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf8") << QByteArray("档案 text") << "档案 text";
    // 13 bytes: 6 for each two-character half and one NUL. The text stops at the NUL.
    QTest::newRow("nul cuts") << QByteArray("前半\0后半", 13) << "前半";
    QTest::newRow("nul first") << QByteArray("\0rest", 5) << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("line breaks") << QByteArray("一\r\n二\n") << "一\n二\n";
}

void TestFullTextExtractor::txtText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    writeFile("t.txt", content);
    // Every row rewrites the same t.txt, so the rows do not depend on each other.
    QCOMPARE(FullTextExtractor::getTxtText(path("t.txt")), text);
}

void TestFullTextExtractor::pdfText()
{
    // Both pages' text must come out, the first page's before the second's.
    const QString text = FullTextExtractor::getPdfText(path("text.PDF"));
    QVERIFY2(text.contains("页面文字") && text.contains("次页"), qPrintable(text));
    QVERIFY(text.indexOf("页面文字") < text.indexOf("次页"));
    // A PDF without text, a missing file and a file that is not a PDF each give an empty string.
    QCOMPARE(FullTextExtractor::getPdfText(path("blank.pdf")), QString());
    QCOMPARE(FullTextExtractor::getPdfText(path("missing.pdf")), QString());
    QCOMPARE(FullTextExtractor::getPdfText(path("note.txt")), QString());
}

void TestFullTextExtractor::ofdText()
{
    // The two pages of the standard package come out joined by a newline.
    QCOMPARE(FullTextExtractor::getOfdText(path("good.ofd")), QString("电子档案\n第二页"));
    QCOMPARE(FullTextExtractor::getOfdText(path("broken.ofd")), QString());
    QCOMPARE(FullTextExtractor::getOfdText(path("missing.ofd")), QString());
}

void TestFullTextExtractor::ocrTextName()
{
    // The OCR name puts the whole relative path, case kept, under ocr_output/ and adds ".fsi.txt".
    QCOMPARE(FullTextExtractor::ocrTextName("scan.JPG"), QString("ocr_output/scan.JPG.fsi.txt"));
    QCOMPARE(FullTextExtractor::ocrTextName("a/b.pdf"), QString("ocr_output/a/b.pdf.fsi.txt"));
}

// Each row holds a file name relative to the temporary directory, the expected text, and whether
// fileText must report the file unreadable through its flag.
void TestFullTextExtractor::fileText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "*" + text: the text must be contained
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("pdf pages, OCR file not read") << "text.PDF"
                                                  << "*页面文字" << false;
    QTest::newRow("pdf without text, OCR") << "blankocr.pdf"
                                           << "扫描识别的文字" << false;
    QTest::newRow("pdf without text, no OCR") << "blank.pdf"
                                              << "" << false;
    QTest::newRow("unreadable pdf in a folder, OCR") << "a/b.pdf"
                                                     << "子目录文字" << false;
    QTest::newRow("unreadable pdf, no OCR") << "junk.pdf"
                                            << "" << true;
    // A stored file that is gone: its text is missing, not empty.
    QTest::newRow("missing pdf") << "missing.pdf"
                                 << "" << true;
    QTest::newRow("upper-case JPG") << "scan.JPG"
                                    << "图片识别文字" << false;
    QTest::newRow("jpg without OCR") << "noocr.jpg"
                                     << "" << false;
    QTest::newRow("txt cut at NUL") << "note.txt"
                                    << "前半部分" << false;
    QTest::newRow("ofd pages") << "good.ofd"
                               << "电子档案\n第二页" << false;
    QTest::newRow("broken ofd, OCR") << "broken.ofd"
                                     << "版式识别文字" << false;
    QTest::newRow("broken ofd, no OCR") << "junk.ofd"
                                        << "" << true;
    QTest::newRow("ofd page declaring entities") << "entities.ofd"
                                                 << "" << true;
    QTest::newRow("ofd page nested too deep, OCR") << "deep.ofd"
                                                   << "深层文件识别文字" << false;
    QTest::newRow("ofd page lying about its size") << "lying.ofd"
                                                   << "" << true;
    // Refused after a page that gave text: no OCR text stands in for part of a file.
    QTest::newRow("ofd page refused after text") << "latebad.ofd"
                                                 << "" << true;
    QTest::newRow("ofd page in method 12 (bzip2)") << "bzip2.ofd"
                                                   << "" << true;
    QTest::newRow("ofd page in method 99 (AES), OCR") << "aes.ofd"
                                                      << "加密文件识别文字" << false;
    QTest::newRow("ofd page flagged encrypted after text") << "encrypted.ofd"
                                                           << "" << true;
    QTest::newRow("docx adds nothing") << "report.docx"
                                       << "" << false;
    QTest::newRow("png adds nothing") << "photo.png"
                                      << "" << false;
    QTest::newRow("missing txt") << "missing.txt"
                                 << "" << true;
    QTest::newRow("missing jpg beside its OCR text") << "gone.jpg"
                                                     << "" << true;
    QTest::newRow("missing docx") << "missing.docx"
                                  << "" << true;
    // Not regular files: never waited for, never read.
    QTest::newRow("a FIFO named .txt") << "fifo.txt"
                                       << "" << true;
    QTest::newRow("a link to a device named .txt") << "zero.txt"
                                                   << "" << true;
    QTest::newRow("a jpg whose OCR text is a FIFO") << "fifoocr.jpg"
                                                    << "" << true;
    QTest::newRow("a pdf without text whose OCR text is a FIFO") << "blankfifo.pdf"
                                                                 << "" << true;
    QTest::newRow("a broken ofd whose OCR text is a link to a device") << "zeroocr.ofd"
                                                                       << "" << true;
    QTest::newRow("a FIFO named .pdf") << "fifo.pdf"
                                       << "" << true;
    QTest::newRow("a FIFO named .ofd, OCR") << "fifo.ofd"
                                            << "版式识别文字" << false;
}

void TestFullTextExtractor::fileText()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(bool, unreadable);
    // The flag starts at the opposite of the expected value, so the comparison shows that fileText
    // set it either way and did not just leave it alone.
    bool damaged = !unreadable;
    const QString text = FullTextExtractor::fileText(path(name), path(FullTextExtractor::ocrTextName(name)), &damaged);
    QCOMPARE(damaged, unreadable);
    // The overload without the flag must give the same text.
    QCOMPARE(FullTextExtractor::fileText(path(name), path(FullTextExtractor::ocrTextName(name))), text);
    // With a leading "*", the file's own pages may hold more than the expected part, but the text
    // of its OCR file must still be absent.
    if (expected.startsWith('*')) {
        QVERIFY2(text.contains(expected.mid(1)), qPrintable(text));
        QVERIFY(!text.contains("不应读到"));
    } else {
        QCOMPARE(text, expected);
    }
}

void TestFullTextExtractor::indexable()
{
    // The shortest indexable text is two UTF-16 units: one Han character is refused, two are
    // accepted, and so is a single character outside the BMP that takes a surrogate pair.
    QVERIFY(!FullTextExtractor::isIndexable(QString()));
    QVERIFY(!FullTextExtractor::isIndexable("档"));
    QVERIFY(FullTextExtractor::isIndexable("档案"));
    QVERIFY(FullTextExtractor::isIndexable(QString::fromUtf8("𠀀"))); // two UTF-16 units
}

// Builds 26 records that cycle through 1, 2 and 3 files (r % 3 + 1), 51 files in all. File f of
// record r is names[(r*7 + f*3) % 13]; for r = 2 that gives indexes 1, 4 and 7, which are
// blankocr.pdf, good.ofd and blank.pdf.
void TestFullTextExtractor::poolRecords(QList<QStringList>& paths, QList<QStringList>& ocrPaths)
{
    const QStringList names{"text.PDF", "blankocr.pdf", "scan.JPG",    "note.txt",    "good.ofd", "broken.ofd",
                            "long.pdf", "blank.pdf",    "a/b.pdf",     "missing.txt", "cut.pdf",  "three.ofd",
                            "report.docx"};
    for (int r = 0; r < 26; ++r) {
        QStringList files;
        QStringList ocr;
        for (int f = 0; f <= r % 3; ++f) {
            const QString name = names.at((r * 7 + f * 3) % names.size());
            files.append(path(name));
            ocr.append(path(FullTextExtractor::ocrTextName(name)));
        }
        paths.append(files);
        ocrPaths.append(ocr);
    }
}

void TestFullTextExtractor::poolKeepsRecordOrder_data()
{
    // Runs once with a single worker and once with 0, which leaves the worker count to the pool.
    QTest::addColumn<int>("workers");
    QTest::newRow("one worker") << 1;
    QTest::newRow("machine's count") << 0;
}

void TestFullTextExtractor::poolKeepsRecordOrder()
{
    QFETCH(int, workers);
    QList<QStringList> paths;
    QList<QStringList> ocrPaths;
    poolRecords(paths, ocrPaths);
    // The texts read in this process are the reference the pool is compared with.
    QStringList serial;
    for (int r = 0; r < paths.size(); ++r) {
        QString text;
        for (int f = 0; f < paths.at(r).size(); ++f)
            FullTextExtractor::joinText(text, FullTextExtractor::fileText(paths.at(r).at(f), ocrPaths.at(r).at(f)));
        serial.append(text);
    }
    FullTextExtractionPool pool(workers);
    // With 0 the pool takes the ideal thread count bounded to 1..4, so an 8-thread machine gets 4
    // workers.
    QCOMPARE(pool.workers(), workers > 0 ? workers : qBound(1, QThread::idealThreadCount(), 4));
    QString text;
    // On an empty pool a zero timeout returns false at once.
    QVERIFY(!pool.takeNext(&text, 0)); // nothing queued
    for (int r = 0; r < paths.size(); ++r)
        pool.submit(paths.at(r), ocrPaths.at(r));
    // outstanding counts the records submitted and not yet taken: 26 here.
    QCOMPARE(pool.outstanding(), paths.size());
    QStringList parallel;
    while (pool.outstanding() > 0) {
        // Results must come back in submission order even when several workers finish out of
        // order; the list comparison below checks that.
        QVERIFY(pool.takeNext(&text, 10000));
        parallel.append(text);
    }
    // The workers give exactly the texts of the extraction in this process.
    QCOMPARE(parallel, serial);
    QVERIFY(pool.workersStarted() > 0);
    // No file was lost to a worker crash or time limit.
    QCOMPARE(pool.filesLost(), 0);
    // Spot checks that the reference holds OCR text, the last line of long.pdf, the cut PDF's OCR
    // text and three.ofd's readable pages, so two empty lists cannot pass the comparison.
    for (const char* expected : {"图片识别文字", "第4页第19行", "残缺文件的识别文字", "版式文件\n第三页"})
        QVERIFY2(!serial.filter(QString(expected)).isEmpty(), expected);
}

void TestFullTextExtractor::poolCancelDropsQueued()
{
    QList<QStringList> paths;
    QList<QStringList> ocrPaths;
    poolRecords(paths, ocrPaths);
    FullTextExtractionPool pool(3);
    for (int r = 0; r < paths.size(); ++r)
        pool.submit(paths.at(r), ocrPaths.at(r));
    QString text;
    QVERIFY(pool.takeNext(&text, 10000));
    // With one record taken, cancel drops every record still queued or running: nothing is
    // outstanding and nothing is left to take.
    pool.cancel();
    QCOMPARE(pool.outstanding(), 0);
    QVERIFY(!pool.takeNext(&text, 0));
}

void TestFullTextExtractor::cleanup()
{
    // Qt Test calls this after each test function. Restoring the default Settings and the worker
    // path keeps one test's limits, arguments or program from reaching the next.
    FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
    FullTextExtractionPool::settings().program = ShellTestKit::programDir() + "vesk-textworker";
}

namespace {

// The smallest kind of PDF: one page of text in a standard font, nothing
// embedded, so that the PDF library has little to do with it.
QByteArray smallPdf(const QByteArray& text)
{
    // Five objects in order: catalog, page tree, page, content stream and a Type1 Helvetica font.
    // The page refers to the stream as 4 0 R and to the font as 5 0 R. The text goes into the
    // string operand as it is, so it must not hold parentheses or backslashes.
    return HostilePdfs::document(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         HostilePdfs::stream("", "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The child process of this one that has the file open; "" when none.
QString processWithOpenFile(const QString& path)
{
    // Resolving links lets the path match the targets of the /proc/<pid>/fd links.
    const QString target = QFileInfo(path).canonicalFilePath();
    // Only this process's children are searched; each entry under fd is a link to a file the
    // process has open.
    for (const QString& pid : ShellTestKit::childProcesses()) {
        const QDir fds(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == target)
                return pid;
        }
    }
    return QString();
}

// Whether process pid runs (a zombie has ended).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A missing stat file means the process is gone and already reaped.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows ") " after the command name, and lastIndexOf is used because the
    // name itself may hold ')'. For "123 (sh) Z ..." the letter at name + 2 is Z.
    const int name = line.lastIndexOf(')');
    return name > 0 && line.mid(name + 2, 1) != "Z";
}

// The children of process pid.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    // Scans every numeric /proc entry. The fields after the command name start with the state and
    // then the parent pid, so "456 (sh) S 123 ..." gives fields.at(1) = 123.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!entry.at(0).isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children.append(entry.toLongLong());
    }
    return children;
}

// This process's resident memory in kilobytes, read from /proc/self/status, or -1 when it cannot
// be read; a line "VmRSS:    20480 kB" gives 20480.
qint64 residentKilobytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

void TestFullTextExtractor::poolKeepsMemoryFlat()
{
    // The PDF library keeps memory after every text call: read in this
    // process, a thousand PDFs grow it by hundreds of MB.
    FullTextExtractionPool::settings().filesPerWorker = 1000;
    const QStringList one{path("small.pdf")};
    const QStringList ocr{path(FullTextExtractor::ocrTextName("small.pdf"))};
    FullTextExtractionPool pool;
    // Keeps at most 16 records in flight: it submits until 16 are ahead of those taken, then takes
    // one. It returns the count read, fewer if a take times out, or -1 on a wrong text.
    auto extract = [&](int count) {
        int read = 0;
        int next = 0;
        QString text;
        while (read < count) {
            while (next < count && next - read < 16) {
                pool.submit(one, ocr);
                ++next;
            }
            if (!pool.takeNext(&text, 10000))
                return read;
            if (text != "Archive page text")
                return -1;
            ++read;
        }
        return read;
    };
    // A warm-up of 50 files lets the pool and its workers settle before the baseline is taken.
    QCOMPARE(extract(50), 50);
    const qint64 before = residentKilobytes();
    QCOMPARE(extract(1000), 1000);
    const qint64 growth = residentKilobytes() - before;
    // The bound is 6 * 1024 KB, 6 MB of growth over 1000 files.
    QVERIFY2(growth < 6 * 1024, qPrintable(QString("grew by %1 KB").arg(growth)));
}

void TestFullTextExtractor::poolReplacesWorkers_data()
{
    QTest::addColumn<int>("filesPerWorker");
    QTest::addColumn<qint64>("memoryBytes");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("started");
    // At two files per worker, three files need two workers: the first reads files one and two, a
    // fresh one reads the third. The memory bound of 1 << 30 bytes is never reached.
    QTest::newRow("after two files") << 2 << (qint64(1) << 30) << 3 << 2;
    // A bound of 1 byte is passed after the first file, so the second file runs in a new worker;
    // no worker is started after the last file, which gives 2.
    QTest::newRow("past the memory bound") << 100 << qint64(1) << 2 << 2;
}

void TestFullTextExtractor::poolReplacesWorkers()
{
    QFETCH(int, filesPerWorker);
    QFETCH(qint64, memoryBytes);
    QFETCH(int, files);
    QFETCH(int, started);
    FullTextExtractionPool::settings().filesPerWorker = filesPerWorker;
    FullTextExtractionPool::settings().workerMemoryBytes = memoryBytes;
    FullTextExtractionPool pool(1);
    for (int i = 0; i < files; ++i)
        pool.submit({path("small.pdf")}, {QString()});
    QString text;
    for (int i = 0; i < files; ++i) {
        QVERIFY(pool.takeNext(&text, 30000));
        QCOMPARE(text, QString("Archive page text"));
    }
    QCOMPARE(pool.workersStarted(), started);
}

void TestFullTextExtractor::poolLosesOnlyCrashedOrHungFiles()
{
    // Passed so that the worker acts on the abort and hang markers these files hold; the
    // two-second limit per file ends a hang quickly.
    FullTextExtractionPool::settings().arguments = QStringList{"--test-faults"};
    FullTextExtractionPool::settings().fileTimeoutMs = 2000;
    writeFile("crash.pdf", QByteArray(FullTextWorker::abortMarker) + "\n");
    writeFile("ocr_output/crash.pdf.fsi.txt", "崩溃文件的识别文字");
    writeFile("hang.ofd", QByteArray(FullTextWorker::hangMarker) + "\n");
    writeFile("crash.txt", QByteArray(FullTextWorker::abortMarker) + "\n");
    auto record = [&](const QStringList& names) {
        QStringList ocr;
        QStringList paths;
        for (const QString& name : names) {
            paths.append(path(name));
            ocr.append(path(FullTextExtractor::ocrTextName(name)));
        }
        return qMakePair(paths, ocr);
    };
    // A crashed or hung PDF or OFD gives its OCR text, as a damaged one does;
    // one without OCR text, and a crashed text file, could not be read: the
    // record's text lacks it and names it; the other files give their texts.
    struct Case
    {
        QStringList names;
        QString text;
        QStringList unreadable;
    };
    // Seven records in a pool of two. crash.pdf gives its OCR file's text, while hang.ofd has no
    // OCR file and so comes back unreadable with empty text.
    const QList<Case> cases{
        {{"note.txt"}, "前半部分", {}},
        {{"crash.pdf", "good.ofd"}, "崩溃文件的识别文字\n电子档案\n第二页", {}},
        {{"hang.ofd"}, "", {"hang.ofd"}},
        {{"crash.txt", "scan.JPG", "hang.ofd"}, "图片识别文字", {"crash.txt", "hang.ofd"}},
        {{"good.ofd"}, "电子档案\n第二页", {}},
        {{"junk.pdf", "note.txt"}, "前半部分", {"junk.pdf"}},                 // read, but could not be opened
        {{"entities.ofd", "good.ofd"}, "电子档案\n第二页", {"entities.ofd"}}, // a page refused whole
    };
    FullTextExtractionPool pool(2);
    for (const Case& c : cases) {
        const auto files = record(c.names);
        pool.submit(files.first, files.second);
    }
    for (const Case& c : cases) {
        QString text;
        // Starts with a stale entry, so the comparison shows that takeNext replaces the list
        // instead of appending to it.
        QStringList unreadable{"stale"};
        QVERIFY(pool.takeNext(&text, 30000, &unreadable));
        QCOMPARE(text, c.text);
        QStringList expected;
        for (const QString& name : c.unreadable)
            expected.append(path(name));
        QCOMPARE(unreadable, expected);
    }
    // Lost files are those whose worker crashed or hung: crash.pdf, crash.txt and hang.ofd twice.
    // junk.pdf and entities.ofd are unreadable but were read without losing a worker.
    QCOMPARE(pool.filesLost(), 4);
    // One worker plus a fresh one after each of the four lost files makes at least five.
    QVERIFY(pool.workersStarted() >= 5); // a fresh worker after each lost file
}

void TestFullTextExtractor::poolKilledWorkerLeavesFileUnreadable()
{
    // A worker killed from outside in the middle of a file (the system short
    // of memory, an operator) costs that file only, long before its time limit.
    FullTextExtractionPool::settings().arguments = QStringList{"--test-faults"};
    // A one-hour limit, so only the kill can end the stuck file within the test's waits.
    FullTextExtractionPool::settings().fileTimeoutMs = 3600 * 1000;
    writeFile("stuck.pdf", QByteArray(FullTextWorker::hangMarker) + "\n");
    FullTextExtractionPool pool(1);
    pool.submit({path("stuck.pdf")}, {path(FullTextExtractor::ocrTextName("stuck.pdf"))});
    // note.txt is queued behind, to show that the pool goes on after the kill.
    pool.submit({path("note.txt")}, {QString()});
    QString text;
    QStringList unreadable;
    // Killed once it has begun reading the file, where it is stuck: it has
    // the file open.
    QString worker;
    // Polls for up to 60 seconds until a child has stuck.pdf open; the assignment inside the
    // condition keeps the pid it found.
    QTRY_VERIFY_WITH_TIMEOUT(!(worker = processWithOpenFile(path("stuck.pdf"))).isEmpty(), 60000);
    // The record is still pending while its worker is stuck.
    QVERIFY(!pool.takeNext(&text, 0));
    QCOMPARE(::kill(worker.toInt(), SIGKILL), 0);
    QVERIFY(pool.takeNext(&text, 30000, &unreadable));
    // stuck.pdf has no OCR file, so the killed file gives no text and is named unreadable.
    QCOMPARE(text, QString());
    QCOMPARE(unreadable, QStringList{path("stuck.pdf")});
    QVERIFY(pool.takeNext(&text, 30000, &unreadable));
    QCOMPARE(text, QString("前半部分"));
    QCOMPARE(unreadable, QStringList());
    // Only the killed file counts as lost; note.txt was read by a new worker.
    QCOMPARE(pool.filesLost(), 1);
}

void TestFullTextExtractor::workerEndsWithItsParent_data()
{
    // Each row holds extra worker arguments and whether the parent pid passed is the live shell's
    // own.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("parentRuns");
    QTest::newRow("text worker") << QStringList() << true;
    QTest::newRow("drawing worker") << QStringList{"--draw"} << true;
    // The program ended between starting the worker and the worker's watch
    // on it: the worker has another parent and ends at once.
    QTest::newRow("started by a program that has ended") << QStringList() << false;
}

void TestFullTextExtractor::workerEndsWithItsParent()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, parentRuns);
    // A shell stands in for the program: it starts a worker, which waits for
    // requests on the input it shares with the shell, and is killed.
    QProcess shell;
    // In the shell, $$ expands to the shell's own pid; 1 is a pid that is not the worker's parent.
    const QString parent = parentRuns ? QStringLiteral("$$") : QStringLiteral("1");
    // Inside sh -c, $0 is the worker program and $@ holds the row's arguments. The "; exit 0"
    // after the worker keeps the shell alive as its parent, instead of the shell replacing itself
    // with it.
    shell.start("/bin/sh", QStringList{"-c", "\"$0\" \"$@\" --parent-pid " + parent + "; exit 0",
                                       FullTextExtractionPool::settings().program}
                               + arguments);
    QVERIFY(shell.waitForStarted(30000));
    if (!parentRuns) {
        QVERIFY(shell.waitForFinished(60000));
        // Given a parent that is not its own, the worker ends before it writes anything.
        QCOMPARE(shell.readAllStandardOutput(), QByteArray()); // never ready
        return;
    }
    // Its ready marker comes through the shell's output.
    QTRY_VERIFY_WITH_TIMEOUT(shell.bytesAvailable() >= 4, 60000);
    const QList<qint64> workers = childrenOf(shell.processId());
    // Exactly one child: the worker started by the shell.
    QCOMPARE(workers.size(), 1);
    QVERIFY(running(workers.first()));
    // SIGKILL leaves the shell no chance to pass anything on, so the worker has to notice its
    // parent's end by itself.
    QCOMPARE(::kill(pid_t(shell.processId()), SIGKILL), 0);
    QVERIFY(shell.waitForFinished(30000));
    // The worker must end, or be a zombie, within 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!running(workers.first()), 30000);
}

void TestFullTextExtractor::poolStartsWorkersAgain_data()
{
    QTest::addColumn<int>("failedStarts");
    QTest::addColumn<QString>("failure"); // what a failed start does
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<int>("starts"); // of the program
    QTest::addColumn<int>("startTimeoutMs");
    QTest::addColumn<QString>("cause"); // told of a file no worker could be started for
    // The worker program fails its first starts, as under a passing shortage
    // of memory or processes: it is started again and the file is read.
    QTest::newRow("two failed starts") << 2 << "exit 1"
                                       << "前半部分" << false << 3 << FullTextExtractionPool::Settings().startTimeoutMs
                                       << QString();
    // It never comes up: the file could not be read; nothing is read in this
    // process, whose reading could neither be contained nor stopped.
    QTest::newRow("no start succeeds") << 1000 << "exit 1"
                                       << "" << true << 3 << FullTextExtractionPool::Settings().startTimeoutMs
                                       << "启动后即退出";
    // It comes up and never says it is ready: given up at the start's time
    // limit, and not started again to wait as long once more.
    QTest::newRow("silent") << 1000 << "exec sleep 600"
                            << "" << true << 1 << 1000 << "启动后没有应答";
}

void TestFullTextExtractor::poolStartsWorkersAgain()
{
    QFETCH(int, failedStarts);
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(bool, unreadable);
    QFETCH(int, starts);
    QFETCH(int, startTimeoutMs);
    QFETCH(QString, cause);
    // Maps start numbers 0, 1, ... to what the wrapper program does on that start, from the
    // failure column. At most ten entries are made, and the expected starts stay at or below
    // three.
    QMap<int, QString> failures;
    for (int n = 0; n < qMin(failedStarts, 10); ++n)
        failures.insert(n, failure);
    // The pool is pointed at a wrapper script written in the temporary directory around the real
    // worker.
    FullTextExtractionPool::settings().program = TextWorkerScript::write(
        m_dir.path(), "flaky-textworker", FullTextExtractionPool::settings().program, failures);
    FullTextExtractionPool::settings().startTimeoutMs = startTimeoutMs;
    {
        FullTextExtractionPool pool(1);
        pool.submit({path("note.txt")}, {QString()});
        QString read;
        QStringList lost;
        QVERIFY(pool.takeNext(&read, 60000, &lost));
        QCOMPARE(read, text);
        QCOMPARE(lost, unreadable ? QStringList{path("note.txt")} : QStringList());
        // workersStarted counts only workers that came up: one after two failed starts, none when
        // every start fails.
        QCOMPARE(pool.workersStarted(), unreadable ? 0 : 1);
        // The start count is read from the file "starts" in the temporary directory. Three tries
        // are expected when starts exit, but only one when the start hits its time limit.
        QCOMPARE(ShellTestKit::readFile(path("starts")).trimmed(), QByteArray::number(starts));
        // A cause is reported only when no worker could be started.
        QCOMPARE(pool.workerFailure().isEmpty(), cause.isEmpty());
    }
    // Once the pool is destroyed no child may remain, not even the silent script that would sleep
    // 600 seconds.
    QCOMPARE(ShellTestKit::childProcesses(), QStringList());
    if (cause.isEmpty())
        return;
    // Asked apart, a file no worker was started for is no unreadable file:
    // the cause is the worker's, and it is told with the program.
    FullTextExtractionPool pool(1);
    pool.submit({path("note.txt")}, {QString()});
    QString read;
    QStringList lost;
    QStringList large;
    QStringList untried;
    // When lists for large and untried files are passed as well, a file that was never handed to a
    // worker goes to untried instead of lost.
    QVERIFY(pool.takeNext(&read, 60000, &lost, &large, &untried));
    QCOMPARE(lost, QStringList());
    QCOMPARE(untried, QStringList{path("note.txt")});
    // The message is a fixed prefix, then the program path, then the row's cause.
    QCOMPARE(pool.workerFailure(),
             QStringLiteral("全文索引程序") + FullTextExtractionPool::settings().program + cause);
}

void TestFullTextExtractor::poolCancelStopsWorkers()
{
    // A worker that hangs is stopped by the cancel, long before its time limit.
    FullTextExtractionPool::settings().arguments = QStringList{"--test-faults"};
    FullTextExtractionPool::settings().fileTimeoutMs = 3600 * 1000;
    writeFile("hang.pdf", QByteArray(FullTextWorker::hangMarker) + "\n");
    QVERIFY(ShellTestKit::childProcesses().isEmpty());
    {
        // Three records in a pool of two workers.
        FullTextExtractionPool pool(2);
        pool.submit({path("note.txt")}, {QString()});
        pool.submit({path("hang.pdf")}, {path(FullTextExtractor::ocrTextName("hang.pdf"))});
        pool.submit({path("good.ofd")}, {QString()});
        QString text;
        QVERIFY(pool.takeNext(&text, 30000));
        QCOMPARE(text, QString("前半部分"));
        // good.ofd may already be done, but records come out in order, so the hung record ahead of
        // it holds it back.
        QVERIFY(!pool.takeNext(&text, 300)); // the hung file holds its record
        QVERIFY(!ShellTestKit::childProcesses().isEmpty());
        pool.cancel();
        // cancel returns only once every worker is gone: the child list is empty right after it.
        QCOMPARE(ShellTestKit::childProcesses(), QStringList());
        QCOMPARE(pool.outstanding(), 0);
        QVERIFY(!pool.takeNext(&text, 0));
    }
}

void TestFullTextExtractor::poolWithoutWorker_data()
{
    // Each row holds a program path relative to the temporary directory (empty keeps the built
    // worker) and the error prefix expected; the full message is that prefix followed by the
    // program's full path.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("error");
    QTest::newRow("the worker") << QString() << QString();
    QTest::newRow("missing") << "missing/vesk-textworker"
                             << "找不到全文索引程序：";
    QTest::newRow("a folder") << "ocr_output"
                              << "找不到全文索引程序：";
    QTest::newRow("not executable") << "note.txt"
                                    << "找不到全文索引程序：";
    QTest::newRow("ends at once") << "ending-textworker"
                                  << "无法运行全文索引程序：";
    QTest::newRow("never says it is ready") << "silent-textworker"
                                            << "无法运行全文索引程序：";
}

// Without a worker program that runs, the check says so by its path, and a
// pool reads nothing: not in this process either, where a hostile file could
// neither be contained nor stopped. Every file is unreadable.
void TestFullTextExtractor::poolWithoutWorker()
{
    QFETCH(QString, program);
    QFETCH(QString, error);
    // Both scripts are written on every row so that any row can name them.
    writeFile("ending-textworker", "#!/bin/sh\nexit 1\n");
    QVERIFY(QFile::setPermissions(path("ending-textworker"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeFile("silent-textworker", "#!/bin/sh\nexec sleep 600\n");
    QVERIFY(QFile::setPermissions(path("silent-textworker"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A one-second start limit, so the silent script is given up quickly.
    if (program == "silent-textworker")
        FullTextExtractionPool::settings().startTimeoutMs = 1000;
    if (!program.isEmpty())
        FullTextExtractionPool::settings().program = path(program);
    const QString worker = FullTextExtractionPool::settings().program;
    QCOMPARE(FullTextExtractionPool::checkWorker(), error.isEmpty() ? QString() : error + worker);
    // checkWorker starts the program to test it and must leave no process behind, whether it
    // passes or fails.
    QCOMPARE(ShellTestKit::childProcesses(), QStringList());
    FullTextExtractionPool pool(2);
    pool.submit({path("note.txt"), path("good.ofd")}, {QString(), QString()});
    QString text;
    QStringList unreadable;
    QVERIFY(pool.takeNext(&text, 60000, &unreadable));
    if (error.isEmpty()) {
        QCOMPARE(text, QString("前半部分\n电子档案\n第二页"));
        QCOMPARE(unreadable, QStringList());
    } else {
        QCOMPARE(text, QString());
        // Both files are reported unreadable, and neither was read in this process.
        QCOMPARE(unreadable, QStringList({path("note.txt"), path("good.ofd")}));
    }
}

// A check of a worker that never says it is ready ends at the caller's
// cancel, long before the start's time limit, and leaves no process behind.
void TestFullTextExtractor::workerCheckCancelled()
{
    writeFile("silent-textworker", "#!/bin/sh\nexec sleep 600\n");
    QVERIFY(QFile::setPermissions(path("silent-textworker"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    FullTextExtractionPool::settings().program = path("silent-textworker");
    FullTextExtractionPool::settings().startTimeoutMs = 3600 * 1000;
    // Counts the predicate's calls once the program has been seen running.
    int asked = 0;
    bool running = false;
    bool cancelled = false;
    // checkWorker calls the predicate while it waits. When the predicate returns true the check
    // stops, sets cancelled and returns no error.
    const QString error = FullTextExtractionPool::checkWorker(
        [&]() {
            // Cancelled once the program runs and a few more questions were asked.
            running = running || !ShellTestKit::childProcesses().isEmpty();
            // Returns true on the sixth call after the script was first seen running.
            return running && ++asked > 5;
        },
        &cancelled);
    QVERIFY(cancelled);
    QCOMPARE(error, QString());
    // The silent script, which would have slept 600 seconds, has been stopped.
    QCOMPARE(ShellTestKit::childProcesses(), QStringList());
    // Not cancelled: the worker is there.
    FullTextExtractionPool::settings().program = ShellTestKit::programDir() + "vesk-textworker";
    // A predicate that never cancels leaves cancelled false, and the real worker passes the check.
    QCOMPARE(FullTextExtractionPool::checkWorker([]() { return false; }, &cancelled), QString());
    QVERIFY(!cancelled);
}

QTEST_MAIN(TestFullTextExtractor)
#include "tst_fulltextextractor.moc"
