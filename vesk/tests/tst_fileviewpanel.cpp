// The embedded preview panel: pages and files stepped with "<" and ">" and the
// keys, hidden step buttons for one file, unsupported types, the file-name
// button and clean(); damaged and hostile PDF files refused by name while the
// window runs on.

#include <QDate>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include "journal/filelogger.h"
#include "hostilepdfs.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"
#include "vesk/core/pdfpagereader.h"
#include "vesk/desktophooks.h"
#include "vesk/fileviewpanel.h"

using namespace ShellTestKit;

// Qt Test case: each private slot runs as a test, with init before and cleanup after it, and a
// slot with a _data twin runs once for each row that twin adds.
class TestFileViewPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onePdfOfThreePages();
    void pictureAndPdf();
    void onePictureHidesSteps();
    void unsupportedAndUnreadable_data();
    void unsupportedAndUnreadable();
    void emptyListAndClean();
    void secondPdfReplacesTheFirst();
    void cleanDropsAPageOnItsWay();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();

private:
    // Callers use the result unchecked, so every object name passed here must exist among the
    // panel's children.
    QPushButton* button(FileViewPanel& panel, const char* name)
    {
        return panel.findChild<QPushButton*>(QLatin1String(name));
    }
    // This one label carries the drawn picture or page as well as any refusal text, so tests read
    // each outcome from its text and pixmap.
    QLabel* picture(FileViewPanel& panel) { return panel.findChild<QLabel*>(QStringLiteral("imglabel")); }
    int logCount(const QString& path) const;
    void key(FileViewPanel& panel, Qt::Key key);
    // The PDF page now shown, once drawn.
    bool pageShown(FileViewPanel& panel, int page);

    QTemporaryDir tmp;
    QString dir;
    QScopedPointer<FileLogger> logger;
    QList<QUrl> opened;
};

// Builds the fixtures once for all tests under a temporary home: two PDFs, two pictures, an
// unreadable picture, an oversized one, a TIFF and the hostile PDFs.
void TestFileViewPanel::initTestCase()
{
    QVERIFY(tmp.isValid());
    useTemporaryHome(tmp);
    logger.reset(new FileLogger(tmp.path() + QStringLiteral("/log/")));
    // Every fixture path runs through this non-ASCII folder, so log lines, URLs and label texts
    // are compared against it.
    dir = tmp.path() + QStringLiteral("/files/人事/");
    QDir().mkpath(dir);
    // Writes "three.pdf" with three pages and "two.PDF" with two, each page marked with its
    // 1-based number.
    for (const auto& file : {qMakePair(QStringLiteral("three.pdf"), 3), qMakePair(QStringLiteral("two.PDF"), 2)}) {
        QPdfWriter writer(dir + file.first);
        QPainter painter(&writer);
        for (int i = 0; i < file.second; ++i) {
            // newPage only between pages, so each file ends up with exactly file.second pages.
            if (i > 0)
                writer.newPage();
            painter.drawText(300, 600, QString::number(i + 1));
        }
    }
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(dir + QStringLiteral("pic.png"), "PNG"));
    QVERIFY(image.save(dir + QStringLiteral("pic.bmp"), "BMP"));
    QVERIFY(writeFile(dir + QStringLiteral("scan.tif"), "tiff bytes"));
    QVERIFY(writeFile(dir + QStringLiteral("bad.jpg"), "no picture"));
    // Only the header claims this size, which is about 4.3 billion pixels.
    QVERIFY(writeFile(dir + QStringLiteral("huge.jpg"), jpegClaiming(QSize(65500, 65500))));
    QCOMPARE(HostilePdfs::write(dir + QStringLiteral("hostile")).size(), 5);
    // These settings belong to PdfPageReader, not to one panel, so they hold for every panel built
    // in the tests below.
    PdfPageReader::settings().program = programDir() + QStringLiteral("vesk-textworker");
    // The hostile files are given up on sooner than a user's would be.
    PdfPageReader::settings().timeLimitMs = 5000;
    PdfPageReader::settings().memoryMegabytes = 768;
}

void TestFileViewPanel::init()
{
    opened.clear();
    // Records each URL and reports success, so clicking the file-name button opens no real viewer;
    // cleanup resets the hook after every test.
    DesktopHooks::openUrlHook = [this](const QUrl& url) {
        opened.append(url);
        return true;
    };
}

void TestFileViewPanel::cleanup()
{
    DesktopHooks::reset();
}

int TestFileViewPanel::logCount(const QString& path) const
{
    // Reads this month's yyyyMM.log in the folder given to FileLogger. It counts whole lines
    // "reader\tshowFile\t<path>", and the trailing newline keeps a longer path that begins the
    // same way from counting.
    const QString log = QString::fromUtf8(readFile(tmp.path() + QStringLiteral("/log/")
                                                   + QDate::currentDate().toString(QStringLiteral("yyyyMM")) + ".log"));
    return log.count(QStringLiteral("reader\tshowFile\t") + path + QLatin1Char('\n'));
}

void TestFileViewPanel::key(FileViewPanel& panel, Qt::Key key)
{
    // Only a release is sent, with no press, so every step asserted after a call shows the panel
    // acting on the release alone.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&panel, &release);
}

bool TestFileViewPanel::pageShown(FileViewPanel& panel, int page)
{
    // Rendering finishes later, so this polls for up to 30 s while processing events. It waits
    // until the requested page (pdfPage) and the drawn page (shownPage) both equal page and the
    // label holds a pixmap.
    return QTest::qWaitFor(
        [&]() {
            return panel.pdfPage == page && panel.shownPage == page
                   && !picture(panel)->pixmap(Qt::ReturnByValue).isNull();
        },
        30000);
}

void TestFileViewPanel::onePdfOfThreePages()
{
    FileViewPanel panel(QStringLiteral("reader"));
    panel.resize(600, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.setFiles(dir, {QStringLiteral("three.pdf")});
    // Read before showFile, so the first showFile makes it before+1 and the page steps add
    // nothing.
    const int before = logCount(dir + "three.pdf");
    QVERIFY(panel.showFile(0));
    QCOMPARE(button(panel, "filenameLabel")->text(), QStringLiteral("three.pdf"));
    QVERIFY(pageShown(panel, 0));
    QVERIFY(button(panel, "leftpushButton")->isVisible());
    QVERIFY(button(panel, "rightpushButton")->isVisible());
    button(panel, "rightpushButton")->click();
    button(panel, "rightpushButton")->click();
    // pdfPage moves as soon as the clicks land; the drawing arrives later, which pageShown waits
    // for.
    QCOMPARE(panel.pdfPage, 2);
    QVERIFY(pageShown(panel, 2));
    QCOMPARE(logCount(dir + "three.pdf"), before + 1);
    // The last page wraps to the first file of the list, shown anew.
    button(panel, "rightpushButton")->click();
    QVERIFY(pageShown(panel, 0));
    QCOMPARE(panel.currentIndex, 0);
    QCOMPARE(logCount(dir + "three.pdf"), before + 2);

    // Opening the file through the hook writes no showFile line.
    button(panel, "filenameLabel")->click();
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir + "three.pdf")});
    QCOMPARE(logCount(dir + "three.pdf"), before + 2);
}

void TestFileViewPanel::pictureAndPdf()
{
    FileViewPanel panel(QStringLiteral("reader"));
    panel.resize(600, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.setFiles(dir, {QStringLiteral("pic.png"), QStringLiteral("two.PDF")});
    QVERIFY(panel.showFile(0));
    // The picture is enlarged to the area.
    const QSize area = picture(panel)->size();
    // s is the largest scale that still fits both sides; a 580×380 label gives s = min(9.67, 9.5)
    // = 9.5 and an expected 570×380 pixmap.
    const double s = qMin(area.width() / 60.0, area.height() / 40.0);
    QCOMPARE(picture(panel)->pixmap(Qt::ReturnByValue).size(),
             QSize(60, 40).scaled(QSize(int(60 * s), int(40 * s)), Qt::KeepAspectRatio));

    // Right and Down step forward like ">", and Up steps back like "<".
    key(panel, Qt::Key_Right);
    QCOMPARE(panel.currentIndex, 1);
    QVERIFY(pageShown(panel, 0));
    key(panel, Qt::Key_Down);
    QVERIFY(pageShown(panel, 1));
    // From the last page of two.PDF, Right wraps to index 0, the picture.
    key(panel, Qt::Key_Right);
    QCOMPARE(panel.currentIndex, 0);
    // Leaving a PDF for a picture clears its path and page count.
    QCOMPARE(panel.pdfPath, QString());
    QCOMPARE(panel.pdfPages, 0);
    // "<" from the picture opens the PDF at its first page.
    key(panel, Qt::Key_Up);
    QCOMPARE(panel.currentIndex, 1);
    QVERIFY(pageShown(panel, 0));
    // The focus check only binds when the window is active.
    QVERIFY(panel.hasFocus() || !panel.isActiveWindow());
}

void TestFileViewPanel::onePictureHidesSteps()
{
    FileViewPanel panel(QStringLiteral("reader"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.setFiles(dir, {QStringLiteral("pic.bmp")});
    QVERIFY(panel.showFile(0));
    QVERIFY(!button(panel, "leftpushButton")->isVisible());
    QVERIFY(!button(panel, "rightpushButton")->isVisible());
    key(panel, Qt::Key_Left);
    key(panel, Qt::Key_Right);
    // 3 is one showFile plus one reload for each key. It counts from zero because no earlier test
    // shows pic.bmp.
    QCOMPARE(logCount(dir + "pic.bmp"), 3);
    // Several files show the step buttons again.
    panel.setFiles(dir, {QStringLiteral("pic.bmp"), QStringLiteral("pic.png")});
    // setFiles alone updates the buttons' visibility, with no showFile.
    QVERIFY(button(panel, "leftpushButton")->isVisible());
}

void TestFileViewPanel::unsupportedAndUnreadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("logged");
    QTest::newRow("tif") << "scan.tif" << QStringLiteral("不支持显示文件类型") << true;
    QTest::newRow("bad jpeg") << "bad.jpg" << QStringLiteral("加载文件失败") << true;
    // Refused from its header, before gigabytes of pixels are decoded.
    QTest::newRow("picture claiming 65500 x 65500 pixels")
        << "huge.jpg" << QStringLiteral("图片过大（65500×65500像素），无法显示：%1") << true;
    // An empty expected text means the label is left with no text for a missing PDF.
    QTest::newRow("missing pdf") << "gone.pdf" << QString() << true;
    // A name that climbs out of the folder is neither logged nor opened; its click raises the
    // error box checked below.
    QTest::newRow("outside the folder") << "../../secret.png" << QString() << false;
}

void TestFileViewPanel::unsupportedAndUnreadable()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, logged);
    // seen holds each box as "title|text".
    MessageBoxCatcher boxes;
    FileViewPanel panel(QStringLiteral("reader"));
    panel.setFiles(dir, {name});
    QVERIFY(!panel.showFile(0));
    // A text holding %1 expects the full path filled in; the other rows compare the text as it
    // stands.
    QCOMPARE(picture(panel)->text(), text.contains(QLatin1String("%1")) ? text.arg(dir + name) : text);
    QVERIFY(picture(panel)->pixmap(Qt::ReturnByValue).isNull());
    // Each row's file is shown nowhere else, so the log holds either one line or none.
    QCOMPARE(logCount(dir + name), logged ? 1 : 0);
    button(panel, "filenameLabel")->click();
    if (logged) {
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir + name)});
    } else {
        QVERIFY(opened.isEmpty());
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|文件不存在或没有安装查看软件")});
    }
}

void TestFileViewPanel::emptyListAndClean()
{
    FileViewPanel panel(QStringLiteral("reader"));
    // With no files set, showFile fails and the name click opens nothing.
    QVERIFY(!panel.showFile(0));
    button(panel, "filenameLabel")->click();
    QVERIFY(opened.isEmpty());
    panel.setFiles(dir, {});
    // isVisibleTo is used because the panel is never shown. An empty list leaves the step button
    // visible, unlike the single file that hides it.
    QVERIFY(button(panel, "leftpushButton")->isVisibleTo(&panel));
    QVERIFY(!panel.showFile(0));

    panel.resize(400, 300);
    panel.setFiles(dir, {QStringLiteral("pic.png"), QStringLiteral("three.pdf")});
    QVERIFY(panel.showFile(1));
    // An index past the end returns false and keeps currentIndex at 1.
    QVERIFY(!panel.showFile(2));
    QCOMPARE(panel.currentIndex, 1);
    // clean empties the name and picture but keeps currentIndex and pdfPath.
    panel.clean();
    QCOMPARE(button(panel, "filenameLabel")->text(), QString());
    QVERIFY(picture(panel)->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(panel.currentIndex, 1);
    QCOMPARE(panel.pdfPath, dir + QStringLiteral("three.pdf"));
}

void TestFileViewPanel::secondPdfReplacesTheFirst()
{
    FileViewPanel panel(QStringLiteral("reader"));
    panel.resize(400, 300);
    panel.setFiles(dir, {QStringLiteral("three.pdf"), QStringLiteral("two.PDF"), QStringLiteral("pic.png")});
    QVERIFY(panel.showFile(0));
    QVERIFY(panel.showFile(1));
    // pdfPages arrives later; reading 2 shows the second PDF's count has replaced the first one's
    // 3.
    QTRY_COMPARE_WITH_TIMEOUT(panel.pdfPages, 2, 30000);
    QVERIFY(pageShown(panel, 0));
    QVERIFY(panel.showFile(2));
    QCOMPARE(panel.pdfPages, 0);
    QCOMPARE(panel.pdfPath, QString());
    // From the last file the button wraps to index 0, which reopens three.pdf with its 3 pages.
    button(panel, "rightpushButton")->click();
    QCOMPARE(panel.currentIndex, 0);
    QVERIFY(pageShown(panel, 0));
    QCOMPARE(panel.pdfPages, 3);
}

void TestFileViewPanel::cleanDropsAPageOnItsWay()
{
    FileViewPanel panel(QStringLiteral("reader"));
    panel.resize(400, 300);
    panel.setFiles(dir, {QStringLiteral("three.pdf"), QStringLiteral("pic.png")});
    QVERIFY(panel.showFile(0));
    // Called while page 0 is still on its way.
    panel.clean();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.pdfReader->isBusy(), 30000);
    // Once the reader is idle, 50 ms more of events give a late page time to reach the label if it
    // were going to.
    QTest::qWait(50);
    QVERIFY(picture(panel)->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(button(panel, "filenameLabel")->text(), QString());
    // The document stays: its pages step on from where the panel was.
    button(panel, "rightpushButton")->click();
    QVERIFY(pageShown(panel, 1));
}

void TestFileViewPanel::hostileFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    for (const HostilePdfs::Fixture& fixture : HostilePdfs::all())
        QTest::newRow(qPrintable(fixture.name)) << QStringLiteral("hostile/") + fixture.name;
}

void TestFileViewPanel::hostileFilesAreRefused()
{
    QFETCH(QString, name);
    MessageBoxCatcher boxes;
    FileViewPanel panel(QStringLiteral("reader"));
    panel.resize(600, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.setFiles(dir, {name, QStringLiteral("two.PDF")});
    Ticker ticker;
    QVERIFY(panel.showFile(0));
    // Waits up to 60 s, well above the 5000 ms worker limit set in initTestCase.
    QTRY_COMPARE_WITH_TIMEOUT(picture(panel)->text(), QStringLiteral("文件无法显示：") + dir + name, 60000);
    QVERIFY(picture(panel)->pixmap(Qt::ReturnByValue).isNull());
    // The panel ran on while the worker tried, and no box stopped it.
    QVERIFY(ticker.ticks > 0);
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(panel.pdfPages, 0);

    // The next file still shows, the one after wraps back to the refusal.
    button(panel, "rightpushButton")->click();
    QCOMPARE(panel.currentIndex, 1);
    QVERIFY(pageShown(panel, 0));
    key(panel, Qt::Key_Right);
    QVERIFY(pageShown(panel, 1));
    // From the last page of two.PDF, Right wraps to index 0, and the hostile file is refused again
    // with the same text.
    key(panel, Qt::Key_Right);
    QCOMPARE(panel.currentIndex, 0);
    QTRY_COMPARE_WITH_TIMEOUT(picture(panel)->text(), QStringLiteral("文件无法显示：") + dir + name, 60000);
}

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFileViewPanel)
#include "tst_fileviewpanel.moc"
