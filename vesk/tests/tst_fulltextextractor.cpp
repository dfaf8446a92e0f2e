#include "vesk/core/fulltextextractor.h"
#include "vesk/fulltextextractionpool.h"

#include "ofdpackage.h"
#include "qtpdfleaks.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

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

private:
    // Records of one to three fixture files each, by a fixed rotation.
    void poolRecords(QList<QStringList>& paths, QList<QStringList>& ocrPaths);
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& data);
    void writePdf(const QString& name, const QString& text);

    QTemporaryDir m_dir;
};

void TestFullTextExtractor::writeFile(const QString& name, const QByteArray& data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(name)).path()));
    QVERIFY(OfdPackage::save(path(name), data));
}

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
    QVERIFY(painter.end());
}

void TestFullTextExtractor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    writePdf("text.PDF", "页面文字");
    writePdf("blank.pdf", QString());
    writePdf("blankocr.pdf", QString());
    writeFile("ocr_output/blankocr.pdf.fsi.txt", "扫描识别的文字");
    writeFile("ocr_output/text.PDF.fsi.txt", "不应读到");
    writeFile("scan.JPG", "\xFF\xD8\xFF");
    writeFile("ocr_output/scan.JPG.fsi.txt", "图片识别文字");
    writeFile("noocr.jpg", "\xFF\xD8\xFF");
    writeFile("note.txt", QByteArray("前半部分\0后半部分", 25));
    writeFile("good.ofd", OfdPackage::zipBytes(OfdPackage::standard()));
    writeFile("broken.ofd", "not a package");
    writeFile("ocr_output/broken.ofd.fsi.txt", "版式识别文字");
    writeFile("report.docx", "PK");
    writeFile("ocr_output/report.docx.fsi.txt", "不应读到");
    writeFile("photo.png", "png");
    writeFile("ocr_output/photo.png.fsi.txt", "不应读到");
    writeFile("a/b.pdf", "not a pdf");
    writeFile("ocr_output/a/b.pdf.fsi.txt", "子目录文字");
}

void TestFullTextExtractor::txtText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf8") << QByteArray("档案 text") << "档案 text";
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
    QCOMPARE(FullTextExtractor::getTxtText(path("t.txt")), text);
}

void TestFullTextExtractor::pdfText()
{
    const QString text = FullTextExtractor::getPdfText(path("text.PDF"));
    QVERIFY2(text.contains("页面文字") && text.contains("次页"), qPrintable(text));
    QVERIFY(text.indexOf("页面文字") < text.indexOf("次页"));
    QCOMPARE(FullTextExtractor::getPdfText(path("blank.pdf")), QString());
    QCOMPARE(FullTextExtractor::getPdfText(path("missing.pdf")), QString());
    QCOMPARE(FullTextExtractor::getPdfText(path("note.txt")), QString());
}

void TestFullTextExtractor::ofdText()
{
    QCOMPARE(FullTextExtractor::getOfdText(path("good.ofd")), QString("电子档案第二页"));
    QCOMPARE(FullTextExtractor::getOfdText(path("broken.ofd")), QString());
    QCOMPARE(FullTextExtractor::getOfdText(path("missing.ofd")), QString());
}

void TestFullTextExtractor::ocrTextName()
{
    QCOMPARE(FullTextExtractor::ocrTextName("scan.JPG"), QString("ocr_output/scan.JPG.fsi.txt"));
    QCOMPARE(FullTextExtractor::ocrTextName("a/b.pdf"), QString("ocr_output/a/b.pdf.fsi.txt"));
}

void TestFullTextExtractor::fileText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "*" + text: the text must be contained
    QTest::newRow("pdf pages, OCR file not read") << "text.PDF"
                                                  << "*页面文字";
    QTest::newRow("pdf without text, OCR") << "blankocr.pdf"
                                           << "扫描识别的文字";
    QTest::newRow("pdf without text, no OCR") << "blank.pdf"
                                              << "";
    QTest::newRow("unreadable pdf in a folder, OCR") << "a/b.pdf"
                                                     << "子目录文字";
    QTest::newRow("upper-case JPG") << "scan.JPG"
                                    << "图片识别文字";
    QTest::newRow("jpg without OCR") << "noocr.jpg"
                                     << "";
    QTest::newRow("txt cut at NUL") << "note.txt"
                                    << "前半部分";
    QTest::newRow("ofd pages") << "good.ofd"
                               << "电子档案第二页";
    QTest::newRow("broken ofd, OCR") << "broken.ofd"
                                     << "版式识别文字";
    QTest::newRow("docx adds nothing") << "report.docx"
                                       << "";
    QTest::newRow("png adds nothing") << "photo.png"
                                      << "";
    QTest::newRow("missing txt") << "missing.txt"
                                 << "";
}

void TestFullTextExtractor::fileText()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString text = FullTextExtractor::fileText(path(name), path(FullTextExtractor::ocrTextName(name)));
    if (expected.startsWith('*')) {
        QVERIFY2(text.contains(expected.mid(1)), qPrintable(text));
        QVERIFY(!text.contains("不应读到"));
    } else {
        QCOMPARE(text, expected);
    }
}

void TestFullTextExtractor::indexable()
{
    QVERIFY(!FullTextExtractor::isIndexable(QString()));
    QVERIFY(!FullTextExtractor::isIndexable("档"));
    QVERIFY(FullTextExtractor::isIndexable("档案"));
    QVERIFY(FullTextExtractor::isIndexable(QString::fromUtf8("𠀀"))); // two UTF-16 units
}

void TestFullTextExtractor::poolRecords(QList<QStringList>& paths, QList<QStringList>& ocrPaths)
{
    const QStringList names{"text.PDF",   "blankocr.pdf", "scan.JPG", "note.txt",    "good.ofd",
                            "broken.ofd", "blank.pdf",    "a/b.pdf",  "missing.txt", "report.docx"};
    for (int r = 0; r < 60; ++r) {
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
    QTest::addColumn<int>("workers");
    QTest::newRow("one worker") << 1;
    QTest::newRow("four workers") << 4;
    QTest::newRow("machine's count") << 0;
}

void TestFullTextExtractor::poolKeepsRecordOrder()
{
    QFETCH(int, workers);
    QList<QStringList> paths;
    QList<QStringList> ocrPaths;
    poolRecords(paths, ocrPaths);
    QStringList serial;
    for (int r = 0; r < paths.size(); ++r) {
        QString text;
        for (int f = 0; f < paths.at(r).size(); ++f)
            text += FullTextExtractor::fileText(paths.at(r).at(f), ocrPaths.at(r).at(f));
        serial.append(text);
    }
    FullTextExtractionPool pool(workers);
    QCOMPARE(pool.workers(), workers > 0 ? workers : qBound(1, QThread::idealThreadCount(), 4));
    QString text;
    QVERIFY(!pool.takeNext(&text, 0)); // nothing queued
    for (int r = 0; r < paths.size(); ++r)
        pool.submit(paths.at(r), ocrPaths.at(r));
    QCOMPARE(pool.outstanding(), paths.size());
    QStringList parallel;
    while (pool.outstanding() > 0) {
        QVERIFY(pool.takeNext(&text, 10000));
        parallel.append(text);
    }
    QCOMPARE(parallel, serial);
    QVERIFY(serial.contains(QString("图片识别文字")));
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
    pool.cancel();
    QCOMPARE(pool.outstanding(), 0);
    QVERIFY(!pool.takeNext(&text, 0));
}

QTEST_MAIN(TestFullTextExtractor)
#include "tst_fulltextextractor.moc"
