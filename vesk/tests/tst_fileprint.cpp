// Prints to a file where the file's folder does not take a scratch file or a
// rename (a folder the user may not write, a shared folder with the sticky
// bit), over a file of a shared group, and to a name that is no regular file.
// The rows that need an ordinary user run again in a child as nobody when the
// test runs as root.

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include "shelltestkit.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/desktophooks.h"
#include "vesk/fileprint.h"
#include "vesk/fileprintdialog.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ShellTestKit;

namespace {

const char* const kChild = "VESK_TST_FILEPRINT_CHILD";
const char* const kFolder = "VESK_TST_FILEPRINT_FOLDER";
const uid_t kNobody = 65534;
const gid_t kUsers = 100;
constexpr int Pages = 5;

const QByteArray earlierPrint = "%PDF-1.4\n% an earlier print\n%%EOF\n";

// Paints Pages pages, each with its number, or stops before the third when
// cancel is set.
FilePrint::Outcome paintPages(QPrinter* paper, bool cancel)
{
    QPainter painter;
    if (!painter.begin(paper))
        return FilePrint::Outcome::Failed;
    for (int page = 0; page < Pages; ++page) {
        if (cancel && page == 2)
            return FilePrint::Outcome::Cancelled;
        if (page > 0 && !paper->newPage())
            return FilePrint::Outcome::Failed;
        painter.drawText(100, 100, QStringLiteral("第%1页").arg(page + 1));
    }
    return painter.end() ? FilePrint::Outcome::Whole : FilePrint::Outcome::Failed;
}

// Prints to path; "" when the print went whole, else what was told.
QString printTo(const QString& path, bool cancel = false)
{
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QString told;
    const bool whole = FilePrint::print(
        &printer, [cancel](QPrinter* paper) { return paintPages(paper, cancel); }, &told);
    return whole ? QString() : (told.isEmpty() ? QStringLiteral("not whole, nothing told") : told);
}

struct stat statusOf(const QString& path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool chown(const QString& path, uid_t owner, gid_t group)
{
    return ::chown(QFile::encodeName(path).constData(), owner, group) == 0;
}

bool chmod(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestFilePrint : public QObject
{
    Q_OBJECT

private slots:
    void writableFileInAFolderThatTakesNoScratch_data();
    void writableFileInAFolderThatTakesNoScratch();
    void replacedFileKeepsGroupAndMode_data();
    void replacedFileKeepsGroupAndMode();
    void noRegularFileRefusedAtOnce_data();
    void noRegularFileRefusedAtOnce();

private:
    // Runs the current row again in a child as nobody, without root's groups,
    // with folder in its environment: "" when the child passed the row, else
    // what it said.
    QString asNobody(const QString& folder);
};

QString TestFilePrint::asNobody(const QString& folder)
{
    const QString row = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('(')
                        + QString::fromUtf8(QTest::currentDataTag()) + QLatin1Char(')');
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kFolder), folder);
    // The child's own temporary folder, which it may write.
    environment.insert(QStringLiteral("TMPDIR"), folder + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("HOME"), folder + QStringLiteral("/tmp"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':')
                     + QString::fromUtf8(QTest::currentDataTag())});
    if (!child.waitForStarted(60000))
        return QStringLiteral("setpriv cannot be started: ") + child.errorString();
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished(10000);
        return QStringLiteral("the child did not end:\n") + QString::fromUtf8(child.readAll());
    }
    const QString said = QString::fromUtf8(child.readAll());
    return said.contains(QStringLiteral("PASS   : TestFilePrint::") + row) ? QString() : said;
}

void TestFilePrint::writableFileInAFolderThatTakesNoScratch_data()
{
    QTest::addColumn<bool>("sticky"); // a shared folder with the sticky bit, else one the user may not write
    QTest::addColumn<bool>("cancel");
    QTest::newRow("folder not writable") << false << false;
    QTest::newRow("folder not writable, cancelled") << false << true;
    QTest::newRow("sticky shared folder, file of another owner") << true << false;
    QTest::newRow("sticky shared folder, cancelled") << true << true;
}

// A file the user may write, in a folder that takes no scratch file beside
// it or no rename over it: the whole print is copied into the file, which
// stays the same file with its owner, group and mode; a cancel leaves it byte
// for byte and nothing behind in the temporary folder.
void TestFilePrint::writableFileInAFolderThatTakesNoScratch()
{
    QFETCH(bool, sticky);
    QFETCH(bool, cancel);
    if (qEnvironmentVariableIsSet(kChild)) {
        const QString folder = qEnvironmentVariable(kFolder);
        const QString told = printTo(folder + QStringLiteral("/shared/目录.pdf"), cancel);
        if (cancel)
            QCOMPARE(told, QStringLiteral("打印已取消，没有打印到文件：\n%1/shared/目录.pdf\n原有的同名文件保持不变。")
                               .arg(folder));
        else
            QCOMPARE(told, QString());
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root to run the print as another user");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.path();
    const QString shared = folder + QStringLiteral("/shared");
    const QString file = shared + QStringLiteral("/目录.pdf");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/tmp")));
    QVERIFY(chmod(folder, 0755));
    QVERIFY(chown(folder + QStringLiteral("/tmp"), kNobody, kNobody));
    QVERIFY(writeFile(file, earlierPrint));
    // Root's folder: nobody may not write it, or may write it only for its own files.
    QVERIFY(chmod(shared, sticky ? 01777 : 0755));
    // Root's file, which the group or everyone may write.
    QVERIFY(chown(file, 0, kUsers));
    QVERIFY(chmod(file, 0666));
    const struct stat before = statusOf(file);

    const QString said = asNobody(folder);
    QVERIFY2(said.isEmpty(), qPrintable(said));

    const struct stat after = statusOf(file);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t(0));
    QCOMPARE(after.st_gid, kUsers);
    QCOMPARE(after.st_mode & 07777, mode_t(0666));
    if (cancel) {
        QCOMPARE(readFile(file), earlierPrint);
    } else {
        PdfDocument printed;
        QVERIFY(printed.load(file));
        QCOMPARE(printed.pageCount(), Pages);
    }
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("目录.pdf")});
    QCOMPARE(QDir(folder + QStringLiteral("/tmp")).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList());
}

void TestFilePrint::replacedFileKeepsGroupAndMode_data()
{
    QTest::addColumn<bool>("otherOwner"); // the file belongs to nobody, else to the user
    QTest::addColumn<int>("mode");
    QTest::newRow("group users, 660") << false << 0660;
    QTest::newRow("group users, 640") << false << 0640;
    QTest::newRow("another owner, group users, 664") << true << 0664;
}

// A print over a file of a shared folder replaces it with a file of the same
// group, mode and, where the system allows it, owner: the group's members
// read it as before.
void TestFilePrint::replacedFileKeepsGroupAndMode()
{
    QFETCH(bool, otherOwner);
    QFETCH(int, mode);
    const gid_t group = ::geteuid() == 0 ? kUsers : ::getegid();
    if (::geteuid() != 0 && otherOwner)
        QSKIP("needs root to give the file another owner");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("目录.pdf"));
    QVERIFY(writeFile(file, earlierPrint));
    QVERIFY(chown(file, otherOwner ? kNobody : ::geteuid(), group));
    QVERIFY(chmod(file, mode_t(mode)));
    const struct stat before = statusOf(file);

    QCOMPARE(printTo(file), QString());
    const struct stat after = statusOf(file);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, group);
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    PdfDocument printed;
    QVERIFY(printed.load(file));
    QCOMPARE(printed.pageCount(), Pages);
}

void TestFilePrint::noRegularFileRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");  // "fifo", "folder", "device"
    QTest::addColumn<bool>("linked");   // chosen through a link
    QTest::addColumn<bool>("dialog");   // in the print dialog, else by the print itself
    QTest::addColumn<QString>("cause");
    const QString notRegular = QStringLiteral("不是普通文件");
    QTest::newRow("FIFO, dialog") << "fifo" << false << true << notRegular;
    QTest::newRow("FIFO through a link, dialog") << "fifo" << true << true << notRegular;
    QTest::newRow("FIFO, print") << "fifo" << false << false << notRegular;
    QTest::newRow("FIFO through a link, print") << "fifo" << true << false << notRegular;
    QTest::newRow("device, dialog") << "device" << false << true << notRegular;
    QTest::newRow("folder, dialog") << "folder" << false << true << QStringLiteral("目标位置已有同名的文件夹");
}

// A chosen output file that is no regular file is refused before anything
// opens it: a FIFO without a reader keeps nothing waiting. Should the test
// wait on the FIFO all the same, a reader comes after two minutes and the row
// fails instead of hanging.
void TestFilePrint::noRegularFileRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, linked);
    QFETCH(bool, dialog);
    QFETCH(QString, cause);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString target = folder.filePath(QStringLiteral("管道"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0666), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(target));
    else
        target = QStringLiteral("/dev/null");
    QString chosen = target;
    if (linked) {
        chosen = folder.filePath(QStringLiteral("链接.pdf"));
        QVERIFY(QFile::link(target, chosen));
    }

    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    QThread* reader = QThread::create([&]() {
        for (int waited = 0; waited < 1200 && !done; ++waited)
            QThread::msleep(100);
        if (!done && kind == QLatin1String("fifo")) {
            released = true;
            const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
            QThread::msleep(2000);
            if (fd >= 0)
                ::close(fd);
        }
    });
    reader->start();

    QStringList told;
    DesktopHooks::messageHook = [&told](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) {
        told.append(title + QLatin1Char('|') + text);
        return QMessageBox::Ok;
    };
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(chosen);
    QString printed;
    int result = -1;
    bool fieldGiven = false;
    if (dialog) {
        FilePrintDialog box(&printer);
        // The dialog gives its fields as it shows.
        box.show();
        const auto* field = box.findChild<QLineEdit*>(QStringLiteral("filename"));
        fieldGiven = field && field->isEnabled() && field->text() == chosen;
        auto* buttons = box.findChild<QDialogButtonBox*>();
        QPushButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
        fieldGiven = fieldGiven && ok;
        if (ok)
            ok->click();
        result = box.isVisible() ? -1 : box.result();
    } else {
        printed = printTo(chosen);
    }
    DesktopHooks::messageHook = nullptr;
    done = true;
    reader->wait();
    delete reader;

    QVERIFY2(!released, "the print waited on the FIFO");
    if (dialog) {
        QVERIFY2(fieldGiven, "the dialog does not show the chosen file or its print button");
        // Still open for another name.
        QCOMPARE(result, -1);
        QCOMPARE(told, QStringList{QStringLiteral("提示|不能打印到此文件：\n%1\n原因：%2\n请选择其他文件名。")
                                       .arg(chosen, cause)});
    } else {
        QCOMPARE(printed, QStringLiteral("打印失败，没有打印到文件：\n%1\n原因：%2\n原有的同名文件保持不变。")
                              .arg(chosen, cause));
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
             (kind == QLatin1String("device") ? 0 : 1) + (linked ? 1 : 0));
}

QTEST_MAIN(TestFilePrint)
#include "tst_fileprint.moc"
