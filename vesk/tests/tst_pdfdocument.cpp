/*
 * Checks PdfDocument against a three-page A5 PDF that initTestCase writes into a temporary
 * directory; every test loads that file, so initTestCase must run first. Page text is extracted
 * per page, page sizes are in points, and rendering at a scale yields an image of page size times
 * scale on white. Out-of-range pages, a zero scale, non-PDF or missing files give null or empty
 * results, and load or close replaces the current document.
 */
#include "vesk/core/pdfdocument.h"

#include "qtpdfleaks.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

class TestPdfDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threePages();
    void renderOntoWhite();
    void pagesOutOfRange();
    void notAPdf_data();
    void notAPdf();
    void reloadReplaces();

private:
    // Holds every PDF the tests write; it is removed when the test object goes away.
    QTemporaryDir m_dir;
    QString m_pdf;
};

// Writes a PDF with one line of text per page.
static bool writePdf(const QString& path, const QStringList& pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // 300 dpi, so drawText coordinates below are device pixels at that resolution.
    writer.setResolution(300);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // A font with CJK glyphs, so the Chinese page text can be drawn and later extracted.
    QFont font("WenQuanYi Micro Hei");
    font.setPointSize(20);
    painter.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        // A new page before every page except the first, giving pages.size() pages.
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(200, 400), pages[i]);
    }
    // Success depends on end() finishing the file.
    return painter.end();
}

void TestPdfDocument::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_pdf = m_dir.filePath("three.pdf");
    QVERIFY(writePdf(m_pdf, {"第一页档案", "第二页文书", "第三页 Page"}));
}

void TestPdfDocument::threePages()
{
    PdfDocument pdf;
    QVERIFY(pdf.load(m_pdf));
    QVERIFY(pdf.isValid());
    QCOMPARE(pdf.pageCount(), 3);
    QVERIFY2(pdf.pageText(0).contains("第一页档案"), qPrintable(pdf.pageText(0)));
    QVERIFY(pdf.pageText(1).contains("第二页文书"));
    QVERIFY(pdf.pageText(2).contains("Page"));
    QVERIFY(!pdf.pageText(0).contains("第二页"));
    const QSizeF size = pdf.pageSize(0);
    // A5 is 148 mm wide, and 148 / 25.4 × 72 ≈ 419.5 points.
    QVERIFY(size.width() > 400 && size.width() < 430); // A5 in points
}

void TestPdfDocument::renderOntoWhite()
{
    PdfDocument pdf;
    QVERIFY(pdf.load(m_pdf));
    for (int page = 0; page < 3; ++page) {
        const QImage image = pdf.render(page, 1.0);
        QVERIFY(!image.isNull());
        // At scale 1.0, one pixel per point.
        QCOMPARE(image.size(), pdf.pageSize(page).toSize());
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
    }
    const QImage large = pdf.render(0, 3.0);
    QCOMPARE(large.size(), (pdf.pageSize(0) * 3.0).toSize());
    // Some of the text is drawn dark.
    int dark = 0;
    // Samples every second pixel, counting those with a gray value below 128.
    for (int y = 0; y < large.height(); y += 2)
        for (int x = 0; x < large.width(); x += 2)
            dark += qGray(large.pixel(x, y)) < 128;
    QVERIFY(dark > 10);
}

void TestPdfDocument::pagesOutOfRange()
{
    PdfDocument pdf;
    QVERIFY(pdf.load(m_pdf));
    // -1 and 3 lie just outside the valid pages 0 to 2.
    for (int page : {-1, 3}) {
        QVERIFY(pdf.render(page, 1.0).isNull());
        QCOMPARE(pdf.pageText(page), QString());
        QVERIFY(pdf.pageSize(page).isEmpty());
    }
    QVERIFY(pdf.render(0, 0).isNull());
}

void TestPdfDocument::notAPdf_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("plain text, not a PDF");
    QTest::newRow("empty") << QByteArray();
    // A PDF header with an unfinished object.
    QTest::newRow("truncated") << QByteArray("%PDF-1.4\n1 0 obj\n<<");
}

void TestPdfDocument::notAPdf()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath("bad.pdf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    PdfDocument pdf;
    QVERIFY(!pdf.load(path));
    QVERIFY(!pdf.isValid());
    QCOMPARE(pdf.pageCount(), 0);
    QVERIFY(pdf.render(0, 1.0).isNull());
    QCOMPARE(pdf.pageText(0), QString());
    // A missing path must fail as well.
    QVERIFY(!pdf.load(m_dir.filePath("missing.pdf")));
}

void TestPdfDocument::reloadReplaces()
{
    const QString one = m_dir.filePath("one.pdf");
    QVERIFY(writePdf(one, {"单页"}));
    PdfDocument pdf;
    QVERIFY(pdf.load(m_pdf));
    // Loading a second file replaces the first document; its page count is 1, not 3.
    QVERIFY(pdf.load(one));
    QCOMPARE(pdf.pageCount(), 1);
    pdf.close();
    QCOMPARE(pdf.pageCount(), 0);
}

QTEST_MAIN(TestPdfDocument)
#include "tst_pdfdocument.moc"
