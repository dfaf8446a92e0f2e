// The attachment viewer: attachment and help modes, paging and stepping by
// keys, the desktop's application, saving and printing of selected files, and
// one log line per action; damaged and hostile PDF files refused by name while
// the window runs on, a worker killed in the middle of a page, a page slow to
// draw left behind for the next one.

#include <QDate>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

#include "journal/filelogger.h"
#include "hostilepdfs.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/core/pdfpagereader.h"
#include "vesk/desktophooks.h"
#include "vesk/filesviewdialog.h"
#include "vesk/mainwindow.h"

using namespace ShellTestKit;

class TestFilesViewDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyListEndsAtOnce();
    void listShowsNamesAndFirstFile();
    void pagingAndSteppingByKeys();
    void picturesFitTheArea();
    void missingUnsupportedAndEscapingFiles_data();
    void missingUnsupportedAndEscapingFiles();
    void doubleClickOpensOutside();
    void saveSelectedFiles_data();
    void saveSelectedFiles();
    void saveFailureNamesTheFile();
    void savedAndPrintedNeverThroughALink_data();
    void savedAndPrintedNeverThroughALink();
    void printRefusals_data();
    void printRefusals();
    void printJpegFilesToPaper();
    void printCancelled();
    void printNamesDamagedFiles();
    void printOfNoPictureKeepsAnEarlierFile();
    void helpModeMissingFile();
    void shippedHelpDocument();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void workerKilledInTheMiddleOfAPage();
    void pagingPastABadPage();

private:
    static void writePdf(const QString& path, int pages);
    static void writeJpeg(const QString& path, const QSize& size, const QColor& color);
    QString logFile() const;
    QString logText() const;
    int logCount(const QString& action, const QString& path) const;
    void selectRows(FilesViewDialog& dialog, const QList<int>& rows);
    QListWidget* list(FilesViewDialog& dialog) { return dialog.findChild<QListWidget*>("file_listWidget"); }
    void releaseKey(QWidget* target, Qt::Key key);
    // Shows the dialog and waits until its first file is shown.
    bool showSettled(FilesViewDialog& dialog);
    // The PDF page now shown, once drawn.
    bool pageShown(FilesViewDialog& dialog, int page);
    QLabel* picture(FilesViewDialog& dialog) { return dialog.findChild<QLabel*>("image_label"); }

    QTemporaryDir tmp;
    QString filesDir; // the category folder, ends with "/"
    QScopedPointer<FileLogger> logger;
    QList<QUrl> opened;
    bool openResult = true;
    int logStart = 0;
    PdfPageReader::Settings readerSettings;
};

void TestFilesViewDialog::writePdf(const QString& path, int pages)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 20));
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(300, 600, QStringLiteral("第%1页").arg(i + 1));
    }
}

void TestFilesViewDialog::writeJpeg(const QString& path, const QSize& size, const QColor& color)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path, "JPG"));
}

void TestFilesViewDialog::initTestCase()
{
    QVERIFY(tmp.isValid());
    useTemporaryHome(tmp);
    logger.reset(new FileLogger(tmp.path() + QStringLiteral("/log/")));
    filesDir = tmp.path() + QStringLiteral("/files/文书档案/");
    writeJpeg(filesDir + QStringLiteral("a.jpg"), QSize(40, 30), Qt::red);
    writeJpeg(filesDir + QStringLiteral("sub/b.JPG"), QSize(400, 300), Qt::blue);
    writeJpeg(filesDir + QStringLiteral("c.jpeg"), QSize(40, 30), Qt::green);
    writePdf(filesDir + QStringLiteral("five.pdf"), 5);
    writePdf(filesDir + QStringLiteral("one.PDF"), 1);
    QVERIFY(writeFile(filesDir + QStringLiteral("letter.docx"), "not a picture"));
    QVERIFY(writeFile(filesDir + QStringLiteral("broken.jpg"), "not a picture either"));
    QVERIFY(writeFile(filesDir + QStringLiteral("huge.jpg"), jpegClaiming(QSize(65500, 65500))));
    writeJpeg(tmp.path() + QStringLiteral("/files/secret.jpg"), QSize(10, 10), Qt::black);
    QCOMPARE(HostilePdfs::write(filesDir + QStringLiteral("hostile")).size(), 5);
    QVERIFY(writeFile(filesDir + QStringLiteral("slow.pdf"), HostilePdfs::slowSecondPage()));
    PdfPageReader::settings().program = programDir() + QStringLiteral("vesk-textworker");
    // The hostile files are given up on sooner than a user's would be.
    PdfPageReader::settings().timeLimitMs = 5000;
    PdfPageReader::settings().memoryMegabytes = 768;
    readerSettings = PdfPageReader::settings();
}

void TestFilesViewDialog::init()
{
    opened.clear();
    openResult = true;
    DesktopHooks::openUrlHook = [this](const QUrl& url) {
        opened.append(url);
        return openResult;
    };
    // The logger keeps its file open: each test reads what it added.
    logStart = readFile(logFile()).size();
}

void TestFilesViewDialog::cleanup()
{
    DesktopHooks::reset();
    PdfPageReader::settings() = readerSettings;
}

QString TestFilesViewDialog::logFile() const
{
    return tmp.path() + QStringLiteral("/log/") + QDate::currentDate().toString(QStringLiteral("yyyyMM")) + ".log";
}

QString TestFilesViewDialog::logText() const
{
    return QString::fromUtf8(readFile(logFile()).mid(logStart));
}

int TestFilesViewDialog::logCount(const QString& action, const QString& path) const
{
    return logText().count(QStringLiteral("user1\t") + action + QLatin1Char('\t') + path + QLatin1Char('\n'));
}

void TestFilesViewDialog::selectRows(FilesViewDialog& dialog, const QList<int>& rows)
{
    QListWidget* files = list(dialog);
    files->clearSelection();
    for (int row : rows)
        files->item(row)->setSelected(true);
}

void TestFilesViewDialog::releaseKey(QWidget* target, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

bool TestFilesViewDialog::showSettled(FilesViewDialog& dialog)
{
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    QTest::qWait(100);
    return QTest::qWaitFor([&]() { return !dialog.reshowTimer.isActive(); });
}

bool TestFilesViewDialog::pageShown(FilesViewDialog& dialog, int page)
{
    return QTest::qWaitFor(
        [&]() {
            return dialog.pdfPage == page && dialog.shownPage == page
                   && !picture(dialog)->pixmap(Qt::ReturnByValue).isNull();
        },
        30000);
}

void TestFilesViewDialog::emptyListEndsAtOnce()
{
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names;
    dialog.init(filesDir, names);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(dialog.exec(), 0);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(logText(), QString());
}

void TestFilesViewDialog::listShowsNamesAndFirstFile()
{
    FilesViewDialog dialog(QStringLiteral("user1"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("查看电子文件"));
    QCOMPARE(dialog.size(), QSize(919, 679));
    QCOMPARE(dialog.findChild<QToolButton*>("save_toolButton")->text(), QStringLiteral("保存"));
    QCOMPARE(dialog.findChild<QToolButton*>("print_toolButton")->text(), QStringLiteral("打印"));
    QCOMPARE(dialog.findChild<QToolButton*>("close_toolButton")->text(), QStringLiteral("退出"));
    QCOMPARE(dialog.findChild<QLabel*>("label_doubleClickTip")->text(), QStringLiteral("系统程序打开：Ctrl+鼠标双击"));
    QCOMPARE(list(dialog)->selectionMode(), QAbstractItemView::ExtendedSelection);

    QStringList names{QStringLiteral("sub/b.JPG"), QStringLiteral("five.pdf")};
    dialog.init(filesDir, names);
    QCOMPARE(list(dialog)->count(), 2);
    QCOMPARE(list(dialog)->item(0)->text(), QStringLiteral("b.JPG"));
    QCOMPARE(dialog.currentFile, QString());

    QVERIFY(showSettled(dialog));
    QTRY_COMPARE(dialog.currentFile, filesDir + QStringLiteral("sub/b.JPG"));
    QVERIFY(dialog.isMaximized());
    // The viewer takes no grab of the program's keyboard.
    QCOMPARE(QWidget::keyboardGrabber(), nullptr);
    QCOMPARE(logCount("showFile", filesDir + QStringLiteral("sub/b.JPG")), 1);
    QVERIFY(!dialog.findChild<QPushButton*>("nextpushButton")->isVisible());

    // The window settles once more at another size, as when a busy machine
    // splits the burst of resizes in two: the first file, still shown, is
    // fitted to the area as it is now and not shown (nor logged) again.
    dialog.showNormal();
    dialog.resize(700, 500);
    QTest::qWait(100);
    QVERIFY(QTest::qWaitFor([&]() { return !dialog.reshowTimer.isActive(); }));
    QLabel* image = picture(dialog);
    const QSize area = image->size();
    const double s = qMin(double(area.width()) / 400, double(area.height()) / 300);
    QCOMPARE(image->pixmap(Qt::ReturnByValue).size(),
             QSize(400, 300).scaled(QSize(int(400 * s), int(300 * s)), Qt::KeepAspectRatio));
    QCOMPARE(logCount("showFile", filesDir + QStringLiteral("sub/b.JPG")), 1);
}

void TestFilesViewDialog::pagingAndSteppingByKeys()
{
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("five.pdf"), QStringLiteral("a.jpg"), QStringLiteral("one.PDF")};
    dialog.init(filesDir, names);
    QVERIFY(showSettled(dialog));
    QVERIFY(pageShown(dialog, 0));
    QVERIFY(dialog.findChild<QPushButton*>("previouspushButton")->isVisible());
    QVERIFY(dialog.findChild<QPushButton*>("nextpushButton")->isVisible());

    // Keys act on release wherever the focus is: here the list.
    QWidget* focus = list(dialog);
    for (int i = 0; i < 3; ++i)
        releaseKey(focus, Qt::Key_Right);
    QCOMPARE(dialog.pdfPage, 3);
    QVERIFY(pageShown(dialog, 3));
    QCOMPARE(list(dialog)->currentRow(), 0);
    releaseKey(focus, Qt::Key_Right);
    releaseKey(focus, Qt::Key_Right);
    QCOMPARE(dialog.pdfPage, 4);
    releaseKey(focus, Qt::Key_Left);
    QCOMPARE(dialog.pdfPage, 3);
    QVERIFY(pageShown(dialog, 3));

    // Up on the first row goes to the last, Down on the last back to the first.
    releaseKey(focus, Qt::Key_Up);
    QCOMPARE(list(dialog)->currentRow(), 2);
    QCOMPARE(dialog.currentFile, filesDir + QStringLiteral("one.PDF"));
    QVERIFY(pageShown(dialog, 0));
    QVERIFY(!dialog.findChild<QPushButton*>("nextpushButton")->isVisible());
    releaseKey(focus, Qt::Key_Down);
    QCOMPARE(list(dialog)->currentRow(), 0);
    QVERIFY(pageShown(dialog, 0));
    releaseKey(focus, Qt::Key_Down);
    QCOMPARE(list(dialog)->currentRow(), 1);
    QCOMPARE(dialog.pdfPage, -1);

    // Escape does nothing; a resize returns to the first file's first page.
    releaseKey(focus, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    dialog.showNormal();
    dialog.resize(700, 500);
    QTRY_COMPARE(list(dialog)->currentRow(), 0);
    QVERIFY(pageShown(dialog, 0));

    const int shows = logCount("showFile", filesDir + QStringLiteral("five.pdf"));
    QVERIFY(shows >= 3);
    QCOMPARE(logCount("showFile", filesDir + QStringLiteral("one.PDF")), 1);
    QCOMPARE(logCount("showFile", filesDir + QStringLiteral("a.jpg")), 1);
}

void TestFilesViewDialog::picturesFitTheArea()
{
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("a.jpg")};
    dialog.init(filesDir, names);
    QVERIFY(showSettled(dialog));
    QLabel* image = dialog.findChild<QLabel*>("image_label");
    QTRY_VERIFY(!image->pixmap(Qt::ReturnByValue).isNull());
    // A 40 x 30 picture is enlarged to the area, keeping its proportions.
    const QSize area = image->size();
    const double s = qMin(double(area.width()) / 40, double(area.height()) / 30);
    QCOMPARE(image->pixmap(Qt::ReturnByValue).size(),
             QSize(40, 30).scaled(QSize(int(40 * s), int(30 * s)), Qt::KeepAspectRatio));
}

void TestFilesViewDialog::missingUnsupportedAndEscapingFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("opensOutside");

    QTest::newRow("missing jpeg") << "gone.jpg" << QStringLiteral("错误|加载文件失败\n%1gone.jpg") << true;
    QTest::newRow("unreadable jpeg") << "broken.jpg" << QStringLiteral("错误|加载文件失败\n%1broken.jpg") << true;
    // Refused from its header, before gigabytes of pixels are decoded.
    QTest::newRow("picture claiming 65500 x 65500 pixels")
        << "huge.jpg" << QStringLiteral("错误|图片过大（65500×65500像素），无法显示\n%1huge.jpg") << true;
    QTest::newRow("unsupported") << "letter.docx" << QString() << true;
    QTest::newRow("leaves the folder") << "../secret.jpg" << QString() << false;
    QTest::newRow("leaves the folder inside a name") << "sub/../../secret.jpg" << QString() << false;
}

void TestFilesViewDialog::missingUnsupportedAndEscapingFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, box);
    QFETCH(bool, opensOutside);
    MessageBoxCatcher boxes;
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("one.PDF"), name};
    dialog.init(filesDir, names);
    QVERIFY(showSettled(dialog));
    list(dialog)->setCurrentRow(1);
    QTRY_COMPARE(boxes.seen, box.isEmpty() ? QStringList() : QStringList{box.arg(filesDir)});
    QLabel* image = dialog.findChild<QLabel*>("image_label");
    QVERIFY(image->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(dialog.pdfPage, -1);
    QVERIFY(!logText().contains(QFileInfo(name).fileName()));

    // A double-click hands what the viewer cannot show to the desktop, never
    // a file outside the category folder.
    emit list(dialog)->doubleClicked(list(dialog)->model()->index(1, 0));
    QCOMPARE(opened.size(), opensOutside ? 1 : 0);
    if (opensOutside) {
        QCOMPARE(opened.first(), QUrl::fromLocalFile(filesDir + name));
        QCOMPARE(logCount("showFile", filesDir + name), 1);
    }
    QVERIFY(!logText().contains(QStringLiteral("secret")));
}

void TestFilesViewDialog::doubleClickOpensOutside()
{
    MessageBoxCatcher boxes;
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("a.jpg"), QStringLiteral("letter.docx")};
    dialog.init(filesDir, names);
    QVERIFY(showSettled(dialog));
    QTRY_COMPARE(logCount("showFile", filesDir + "a.jpg"), 1);

    // Without Ctrl a picture is shown in the dialog.
    emit list(dialog)->doubleClicked(list(dialog)->model()->index(0, 0));
    QVERIFY(opened.isEmpty());
    QCOMPARE(logCount("showFile", filesDir + "a.jpg"), 2);

    // With Ctrl held it goes to the desktop's application.
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(list(dialog), &ctrl);
    emit list(dialog)->doubleClicked(list(dialog)->model()->index(0, 0));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(filesDir + "a.jpg")});
    QCOMPARE(logCount("showFile", filesDir + "a.jpg"), 3);
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(list(dialog), &ctrlUp);
    QVERIFY(!dialog.ctrlDown);

    // The desktop cannot open the file.
    openResult = false;
    emit list(dialog)->doubleClicked(list(dialog)->model()->index(1, 0));
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("错误|文件不存在或没有安装查看软件")});
    QCOMPARE(logCount("showFile", filesDir + "letter.docx"), 0);
}

void TestFilesViewDialog::saveSelectedFiles_data()
{
    // Rows a.jpg, five.pdf and sub/b.JPG are selected; "existing" already lies in
    // the chosen folder.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QStringList>("copied");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("folder"); // the chosen folder below the scratch folder, "" for itself
    QTest::newRow("none exists") << QString() << QStringList{"a.jpg", "five.pdf", "b.JPG"}
                                 << QStringLiteral("提示|成功保存文件份数：3") << QString();
    // A folder whose name holds a backslash, beside a folder path of the same
    // letters: the files go into the folder chosen.
    QTest::newRow("a folder named with a backslash")
        << QString() << QStringList{"a.jpg", "five.pdf", "b.JPG"} << QStringLiteral("提示|成功保存文件份数：3")
        << QStringLiteral("保存\\到");
    // The existing file is kept, the message names it, the action ends there and
    // no count is shown; the copy made before stays.
    QTest::newRow("the second exists") << QStringLiteral("five.pdf") << QStringList{"a.jpg"}
                                       << QStringLiteral("错误|保存文件失败\n{target}/five.pdf") << QString();
    QTest::newRow("the first exists") << QStringLiteral("a.jpg") << QStringList()
                                      << QStringLiteral("错误|保存文件失败\n{target}/a.jpg") << QString();
}

void TestFilesViewDialog::saveSelectedFiles()
{
    QFETCH(QString, existing);
    QFETCH(QStringList, copied);
    QFETCH(QString, box);
    QFETCH(QString, folder);
    MessageBoxCatcher boxes;
    QTemporaryDir scratch;
    const QString chosen = folder.isEmpty() ? scratch.path() : scratch.path() + QLatin1Char('/') + folder;
    QVERIFY(QDir().mkpath(chosen));
    if (!folder.isEmpty())
        QVERIFY(QDir().mkpath(scratch.path() + QLatin1Char('/') + QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    if (!existing.isEmpty())
        QVERIFY(writeFile(chosen + QLatin1Char('/') + existing, "older"));
    QStringList asked;
    DesktopHooks::existingDirectoryHook = [&](QWidget*, const QString& caption, const QString&) {
        asked.append(caption);
        return chosen;
    };
    QStringList questions;
    DesktopHooks::askHook = [&](const QString&, const QString& text) {
        questions.append(text);
        return true;
    };
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("a.jpg"), QStringLiteral("five.pdf"), QStringLiteral("sub/b.JPG")};
    dialog.init(filesDir, names);
    selectRows(dialog, {0, 1, 2});
    dialog.findChild<QToolButton*>("save_toolButton")->click();

    QCOMPARE(asked, QStringList{QStringLiteral("保存到")});
    QCOMPARE(MainWindow::m_currentQFileDialogDir, chosen);
    QCOMPARE(questions, QStringList());
    QCOMPARE(boxes.seen, QStringList{box.replace(QLatin1String("{target}"), chosen)});
    for (const QString& name : names) {
        const QString file = QFileInfo(name).fileName();
        const QString saved = chosen + QLatin1Char('/') + file;
        if (file == existing)
            QCOMPARE(readFile(saved), QByteArray("older"));
        else if (copied.contains(file))
            QCOMPARE(readFile(saved), readFile(filesDir + name));
        else
            QVERIFY2(!QFileInfo::exists(saved), qPrintable(saved));
        QCOMPARE(logCount("downloadFile", filesDir + name), copied.contains(file) ? 1 : 0);
    }
    // No scratch file of a copy stays behind.
    QStringList expected = copied;
    if (!existing.isEmpty())
        expected.append(existing);
    expected.sort();
    QCOMPARE(QDir(chosen).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void TestFilesViewDialog::saveFailureNamesTheFile()
{
    MessageBoxCatcher boxes;
    QTemporaryDir target;
    DesktopHooks::existingDirectoryHook = [&](QWidget*, const QString&, const QString&) { return target.path(); };
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("a.jpg"), QStringLiteral("gone.pdf"), QStringLiteral("../secret.jpg"),
                      QStringLiteral("c.jpeg")};
    dialog.init(filesDir, names);

    // A missing source stops the action with its target named; copies made stay.
    selectRows(dialog, {0, 1, 3});
    dialog.findChild<QToolButton*>("save_toolButton")->click();
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|保存文件失败\n") + target.path() + "/gone.pdf"});
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.jpg")});

    // A name that leaves the category folder is never copied.
    boxes.seen.clear();
    selectRows(dialog, {2});
    dialog.findChild<QToolButton*>("save_toolButton")->click();
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|保存文件失败\n") + target.path() + "/secret.jpg"});
    QVERIFY(!QFileInfo::exists(target.path() + "/secret.jpg"));

    // Cancelling the folder dialog does nothing and keeps the remembered folder.
    MainWindow::m_currentQFileDialogDir = QStringLiteral("/somewhere");
    DesktopHooks::existingDirectoryHook = [](QWidget*, const QString&, const QString&) { return QString(); };
    boxes.seen.clear();
    dialog.findChild<QToolButton*>("save_toolButton")->click();
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(MainWindow::m_currentQFileDialogDir, QStringLiteral("/somewhere"));
}

void TestFilesViewDialog::savedAndPrintedNeverThroughALink_data()
{
    QTest::addColumn<QString>("name"); // below the category's folder
    QTest::addColumn<bool>("print");
    QTest::newRow("save, a file that is a link") << QStringLiteral("linked.jpg") << false;
    QTest::newRow("save, a file in a folder that is a link") << QStringLiteral("linked-folder/b.jpg") << false;
    QTest::newRow("print, a file that is a link") << QStringLiteral("linked.jpg") << true;
    QTest::newRow("print, a file in a folder that is a link") << QStringLiteral("linked-folder/b.jpg") << true;
}

// A file of the category's folder that is a link, or lies in a folder that
// is one, is neither saved nor printed: what it leads to is no file of the
// category. The failure names the file, as for one that is missing.
void TestFilesViewDialog::savedAndPrintedNeverThroughALink()
{
    QFETCH(QString, name);
    QFETCH(bool, print);
    QTemporaryDir outside;
    writeJpeg(outside.path() + QStringLiteral("/b.jpg"), QSize(10, 10), Qt::black);
    const QString link = filesDir + name.section(QLatin1Char('/'), 0, 0);
    QVERIFY(QFile::link(name.contains(QLatin1Char('/')) ? outside.path() : outside.path() + QStringLiteral("/b.jpg"),
                        link));
    auto removeLink = qScopeGuard([&link]() { QFile::remove(link); });
    MessageBoxCatcher boxes;
    QTemporaryDir target;
    DesktopHooks::existingDirectoryHook = [&](QWidget*, const QString&, const QString&) { return target.path(); };
    bool printed = false;
    DesktopHooks::printDialogHook = [&](QPrinter*, QWidget*) {
        printed = true;
        return false;
    };
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{name};
    dialog.init(filesDir, names);
    selectRows(dialog, {0});
    dialog.findChild<QToolButton*>(QLatin1String(print ? "print_toolButton" : "save_toolButton"))->click();
    if (print) {
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("提示|文件不存在：") + filesDir + name});
        QVERIFY(!printed);
    } else {
        QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|保存文件失败\n") + target.path() + QStringLiteral("/")
                                         + QFileInfo(name).fileName()});
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    QCOMPARE(logCount(print ? "printFile" : "downloadFile", filesDir + name), 0);
}

void TestFilesViewDialog::printRefusals_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("box");
    QTest::newRow("jpg and jpeg") << QStringList{"a.jpg", "c.jpeg"} << QStringLiteral("提示|只能打印JPG文件！");
    QTest::newRow("pdf") << QStringList{"five.pdf"} << QStringLiteral("提示|只能打印JPG文件！");
    QTest::newRow("missing") << QStringList{"a.jpg", "gone.jpg"} << QStringLiteral("提示|文件不存在：%1gone.jpg");
    QTest::newRow("outside") << QStringList{"../secret.jpg"} << QStringLiteral("提示|文件不存在：../secret.jpg");
}

void TestFilesViewDialog::printRefusals()
{
    QFETCH(QStringList, names);
    QFETCH(QString, box);
    MessageBoxCatcher boxes;
    bool dialogShown = false;
    DesktopHooks::printDialogHook = [&](QPrinter*, QWidget*) {
        dialogShown = true;
        return false;
    };
    FilesViewDialog dialog(QStringLiteral("user1"));
    dialog.init(filesDir, names);
    QList<int> rows;
    for (int i = 0; i < names.size(); ++i)
        rows.append(i);
    selectRows(dialog, rows);
    dialog.findChild<QToolButton*>("print_toolButton")->click();
    QCOMPARE(boxes.seen, QStringList{box.contains("%1") ? box.arg(filesDir) : box});
    QVERIFY(!dialogShown);
    QVERIFY(!logText().contains(QStringLiteral("printFile")));
}

void TestFilesViewDialog::printJpegFilesToPaper()
{
    MessageBoxCatcher boxes;
    const QString pdf = tmp.path() + QStringLiteral("/printed.pdf");
    DesktopHooks::printDialogHook = [&](QPrinter* printer, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    FilesViewDialog dialog(QStringLiteral("user1"));
    // A picture too large to decode is named and skipped; the others print.
    QStringList names{QStringLiteral("a.jpg"), QStringLiteral("huge.jpg"), QStringLiteral("sub/b.JPG")};
    dialog.init(filesDir, names);
    selectRows(dialog, {0, 1, 2});
    dialog.findChild<QToolButton*>("print_toolButton")->click();
    QCOMPARE(boxes.seen,
             (QStringList{QStringLiteral("提示|图片过大（65500×65500像素），无法打印：") + filesDir + "huge.jpg",
                          QStringLiteral("提示|成功打印文件份数：2")}));
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    QCOMPARE(paper.pageCount(), 2);
    // The second picture fills the width of its page too.
    const QImage second = paper.render(1, 0.5);
    QCOMPARE(second.pixelColor(second.width() / 2, second.width() / 4).blue() > 150, true);
    QCOMPARE(logCount("printFile", filesDir + "a.jpg"), 1);
    QCOMPARE(logCount("printFile", filesDir + "sub/b.JPG"), 1);
    QCOMPARE(logCount("printFile", filesDir + "huge.jpg"), 1);
}

void TestFilesViewDialog::printCancelled()
{
    MessageBoxCatcher boxes;
    DesktopHooks::printDialogHook = [](QPrinter*, QWidget*) { return false; };
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("a.jpg")};
    dialog.init(filesDir, names);
    selectRows(dialog, {0});
    dialog.findChild<QToolButton*>("print_toolButton")->click();
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("提示|成功打印文件份数：0")});
    QVERIFY(!logText().contains(QStringLiteral("printFile")));
}

void TestFilesViewDialog::helpModeMissingFile()
{
    MessageBoxCatcher boxes;
    FilesViewDialog dialog(QStringLiteral("admin"));
    QString path = tmp.path() + QStringLiteral("/help.pdf");
    dialog.init(path);
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|文件不存-") + path});
    QCOMPARE(dialog.currentFile, QString());
    dialog.showfile();
    QCOMPARE(dialog.pdfPage, -1);
    QCOMPARE(dialog.pdfReader, nullptr);
    QVERIFY(dialog.findChild<QListWidget*>("file_listWidget")->isHidden());
}

void TestFilesViewDialog::shippedHelpDocument()
{
    // The program directory holds the generated guide, which the help viewer shows.
    QString path = programDir() + QStringLiteral("help.pdf");
    PdfDocument help;
    QVERIFY(help.load(path));
    QVERIFY(help.pageCount() >= 1);
    const QString text = help.pageText(0).remove(QRegularExpression(QStringLiteral("\\s")));
    QVERIFY2(text.contains(QStringLiteral("电子档案管理系统使用帮助")), qPrintable(text.left(80)));
    QVERIFY(text.contains(QStringLiteral("档案收集")));

    FilesViewDialog dialog(QStringLiteral("admin"));
    dialog.init(path);
    dialog.setWindowTitle(QStringLiteral("帮助"));
    dialog.resize(900, 700);
    dialog.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.showfile();
    QVERIFY(pageShown(dialog, 0));
    QCOMPARE(logText().count(QStringLiteral("admin\tshowFile\t") + path + QLatin1Char('\n')), 1);
}

void TestFilesViewDialog::printNamesDamagedFiles()
{
    MessageBoxCatcher boxes;
    const QString pdf = tmp.path() + QStringLiteral("/printed-damaged.pdf");
    DesktopHooks::printDialogHook = [&](QPrinter* printer, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    // A picture that is no picture and a hostile PDF under a picture's name
    // among good pictures: each bad one is named, the good ones print.
    QVERIFY(writeFile(filesDir + QStringLiteral("bomb.jpg"), HostilePdfs::flateBomb()));
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("broken.jpg"), QStringLiteral("a.jpg"), QStringLiteral("bomb.jpg"),
                      QStringLiteral("sub/b.JPG")};
    dialog.init(filesDir, names);
    selectRows(dialog, {0, 1, 2, 3});
    dialog.findChild<QToolButton*>("print_toolButton")->click();
    QCOMPARE(boxes.seen, (QStringList{QStringLiteral("提示|打印失败:") + filesDir + "broken.jpg",
                                      QStringLiteral("提示|打印失败:") + filesDir + "bomb.jpg",
                                      QStringLiteral("提示|成功打印文件份数：2")}));
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    QCOMPARE(paper.pageCount(), 2);
    for (const QString& name : names)
        QCOMPARE(logCount("printFile", filesDir + name), 1);
}

// Printed to a file over an earlier print, pictures that all fail print
// nothing: the earlier file stays byte for byte, no scratch file is left
// beside it, and the user is told that nothing was printed to it.
void TestFilesViewDialog::printOfNoPictureKeepsAnEarlierFile()
{
    MessageBoxCatcher boxes;
    const QString folder = tmp.path() + QStringLiteral("/earlier-print");
    QVERIFY(QDir().mkpath(folder));
    const QString pdf = folder + QStringLiteral("/printed.pdf");
    const QByteArray before = "%PDF-1.4\n% an earlier print\n%%EOF\n";
    QVERIFY(writeFile(pdf, before));
    DesktopHooks::printDialogHook = [&](QPrinter* printer, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("huge.jpg"), QStringLiteral("broken.jpg")};
    dialog.init(filesDir, names);
    selectRows(dialog, {0, 1});
    dialog.findChild<QToolButton*>("print_toolButton")->click();
    QCOMPARE(boxes.seen,
             (QStringList{QStringLiteral("提示|图片过大（65500×65500像素），无法打印：") + filesDir + "huge.jpg",
                          QStringLiteral("提示|打印失败:") + filesDir + "broken.jpg",
                          QStringLiteral("提示|打印失败，没有打印到文件：\n%1\n原因：没有可打印的内容\n"
                                         "原有的同名文件保持不变。")
                              .arg(pdf)}));
    QCOMPARE(readFile(pdf), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("printed.pdf")});
}

void TestFilesViewDialog::hostileFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    for (const HostilePdfs::Fixture& fixture : HostilePdfs::all())
        QTest::newRow(qPrintable(fixture.name)) << QStringLiteral("hostile/") + fixture.name;
}

void TestFilesViewDialog::hostileFilesAreRefused()
{
    QFETCH(QString, name);
    MessageBoxCatcher boxes;
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{name, QStringLiteral("five.pdf"), QStringLiteral("a.jpg")};
    dialog.init(filesDir, names);
    Ticker ticker;
    QVERIFY(showSettled(dialog));
    QTRY_COMPARE_WITH_TIMEOUT(picture(dialog)->text(), QStringLiteral("文件无法显示：\n") + filesDir + name, 60000);
    QVERIFY(picture(dialog)->pixmap(Qt::ReturnByValue).isNull());
    // The window ran on while the worker tried, and no box stopped it.
    QVERIFY(ticker.ticks > 0);
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(dialog.pdfPage, -1);
    QVERIFY(!dialog.findChild<QPushButton*>("nextpushButton")->isVisible());
    QCOMPARE(logCount("showFile", filesDir + name), 0);

    // The other files of the record still show.
    QWidget* focus = list(dialog);
    releaseKey(focus, Qt::Key_Down);
    QVERIFY(pageShown(dialog, 0));
    QCOMPARE(picture(dialog)->text(), QString());
    releaseKey(focus, Qt::Key_Right);
    QVERIFY(pageShown(dialog, 1));
    releaseKey(focus, Qt::Key_Down);
    QTRY_VERIFY(!picture(dialog)->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(logCount("showFile", filesDir + "five.pdf"), 1);
    QCOMPARE(logCount("showFile", filesDir + "a.jpg"), 1);
}

void TestFilesViewDialog::workerKilledInTheMiddleOfAPage()
{
    MessageBoxCatcher boxes;
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("slow.pdf"), QStringLiteral("one.PDF")};
    dialog.init(filesDir, names);
    QVERIFY(showSettled(dialog));
    QVERIFY(pageShown(dialog, 0));

    // The second page keeps the worker drawing; it is killed from outside.
    // The first page stays in view meanwhile.
    QWidget* focus = list(dialog);
    releaseKey(focus, Qt::Key_Right);
    const qint64 pid = dialog.pdfReader->workerPid();
    QVERIFY(pid > 0);
    QTest::qWait(200);
    QCOMPARE(dialog.shownPage, 0);
    QVERIFY(!picture(dialog)->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    const QString path = filesDir + QStringLiteral("slow.pdf");
    QTRY_COMPARE_WITH_TIMEOUT(picture(dialog)->text(), QStringLiteral("第2页无法显示：\n") + path, 30000);
    QCOMPARE(dialog.shownPage, 1);

    // The next page comes from a fresh worker; stepping goes on.
    releaseKey(focus, Qt::Key_Right);
    QVERIFY(pageShown(dialog, 2));
    QVERIFY(dialog.pdfReader->workerPid() != pid);
    releaseKey(focus, Qt::Key_Down);
    QVERIFY(pageShown(dialog, 0));
    QCOMPARE(dialog.currentFile, filesDir + QStringLiteral("one.PDF"));
    QCOMPARE(boxes.seen, QStringList());
}

void TestFilesViewDialog::pagingPastABadPage()
{
    // The second page keeps a worker drawing, its memory growing, far beyond
    // the time limit and the test's waits.
    const int capMegabytes = 1536;
    PdfPageReader::settings().timeLimitMs = 600000;
    PdfPageReader::settings().memoryMegabytes = capMegabytes;
    MessageBoxCatcher boxes;
    FilesViewDialog dialog(QStringLiteral("user1"));
    QStringList names{QStringLiteral("slow.pdf")};
    dialog.init(filesDir, names);
    QVERIFY(showSettled(dialog));
    QVERIFY(pageShown(dialog, 0));
    QWidget* focus = list(dialog);
    // ">" twice from the first page shows the third; "<" twice from there
    // the first. Each time the worker on the second page is replaced soon,
    // long before its memory reaches the cap.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left}) {
        const int from = dialog.pdfPage;
        const qint64 pid = dialog.pdfReader->workerPid();
        releaseKey(focus, key);
        releaseKey(focus, key);
        QCOMPARE(dialog.pdfPage, 2 - from);
        QVERIFY(pageShown(dialog, 2 - from));
        QCOMPARE(picture(dialog)->text(), QString());
        QVERIFY(dialog.pdfReader->workerPid() != pid);
        QVERIFY2(dialog.pdfReader->workerPeakKilobytes() < capMegabytes * 1024 / 2,
                 qPrintable(QStringLiteral("worker peak %1 KB").arg(dialog.pdfReader->workerPeakKilobytes())));
    }
    QCOMPARE(boxes.seen, QStringList());
}

QTEST_MAIN(TestFilesViewDialog)
#include "tst_filesviewdialog.moc"
