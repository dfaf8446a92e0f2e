// Prints to a file where the file's folder does not take a scratch file or a
// rename (a folder the user may not write, a shared folder with the sticky
// bit, an immutable folder) or where the file's owner cannot be given, over a
// file of a shared group, over a file whose status changes while it is
// printed, and to a name that is no regular file. The rows that need an
// ordinary user run again in a child as nobody when the test runs as root.

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include "ordinaryuser.h"
#include "replacementcases.h"
#include "shelltestkit.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/desktophooks.h"
#include "vesk/fileprint.h"
#include "vesk/fileprintdialog.h"
#include "vesk/filetransfer.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ShellTestKit;

namespace {

using OrdinaryUser::Nobody;
using OrdinaryUser::NoGroup;
using OrdinaryUser::Users;
constexpr int Pages = 5;

const QByteArray earlierPrint = "%PDF-1.4\n% an earlier print\n%%EOF\n";

// Paints Pages pages, each with its number, or stops before the third when
// cancel is set; midway (when given) is called once the second is painted.
FilePrint::Outcome paintPages(QPrinter* paper, bool cancel, const std::function<void()>& midway)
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
        if (page == 1 && midway)
            midway();
    }
    return painter.end() ? FilePrint::Outcome::Whole : FilePrint::Outcome::Failed;
}

// Prints to path as paintPages paints; "" when the print went whole, else
// what was told.
QString printTo(const QString& path, bool cancel = false, const std::function<void()>& midway = nullptr)
{
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QString told;
    const bool whole = FilePrint::print(
        &printer, [&](QPrinter* paper) { return paintPages(paper, cancel, midway); }, &told);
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

// A group other than root's, users, nogroup and the test's own, from
// /etc/group; -1 when there is none.
gid_t anotherGroup()
{
    gid_t found = gid_t(-1);
    ::setgrent();
    while (const struct group* entry = ::getgrent()) {
        if (entry->gr_gid != 0 && entry->gr_gid != Users && entry->gr_gid != NoGroup && entry->gr_gid != ::getegid()) {
            found = entry->gr_gid;
            break;
        }
    }
    ::endgrent();
    return found;
}

// Prints to file, whose status changes while it is printed: when "pages",
// after the second page is painted, when "rename", as the print's rename is
// about to be made. change "status" makes the file 0600 and of group group,
// "immutable" sets its immutable flag (*refused when the file system does
// not take it), "fifo" puts a FIFO in its place, "removed" removes it. What
// was told.
QString printChangingStatus(const QString& file, const QString& when, const QString& change, gid_t group, bool* refused)
{
    const auto alter = [=]() {
        const QByteArray path = QFile::encodeName(file);
        if (change == QLatin1String("status"))
            return ::chmod(path.constData(), 0600) == 0 && ::chown(path.constData(), uid_t(-1), group) == 0;
        if (change == QLatin1String("immutable")) {
            *refused = !OrdinaryUser::setImmutable(file, true);
            return true;
        }
        return ::unlink(path.constData()) == 0
               && (change == QLatin1String("removed") || ::mkfifo(path.constData(), 0644) == 0);
    };
    bool altered = false;
    if (when == QLatin1String("rename"))
        FileTransfer::renameHook = [&](const QByteArray& from, const QByteArray& to) {
            altered = alter();
            return ::rename(from.constData(), to.constData());
        };
    const QString told = printTo(file, false, [&]() {
        if (when == QLatin1String("pages"))
            altered = alter();
    });
    FileTransfer::renameHook = nullptr;
    return altered ? told : QStringLiteral("the file's status was not changed");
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
    void replacedFileKeepsItsAcl_data();
    void replacedFileKeepsItsAcl();
    void plantedLinkRefused_data();
    void plantedLinkRefused();
    void noRegularFileRefusedAtOnce_data();
    void noRegularFileRefusedAtOnce();
    void statusChangedDuringThePrint_data();
    void statusChangedDuringThePrint();
};

void TestFilePrint::writableFileInAFolderThatTakesNoScratch_data()
{
    QTest::addColumn<QString>("kind"); // the folder's, as OrdinaryUser::makeFolder makes it
    QTest::addColumn<bool>("cancel");
    QTest::newRow("folder not writable") << "not writable" << false;
    QTest::newRow("folder not writable, cancelled") << "not writable" << true;
    QTest::newRow("sticky shared folder, file of another owner") << "sticky" << false;
    QTest::newRow("sticky shared folder, cancelled") << "sticky" << true;
    QTest::newRow("read-only folder") << "read-only" << false;
    QTest::newRow("immutable folder") << "immutable" << false;
    QTest::newRow("shared folder, file of another owner") << "shared" << false;
    QTest::newRow("shared folder, file of another owner, cancelled") << "shared" << true;
}

// A file the user may write, in a folder that takes no scratch file beside
// it or no rename over it, or whose owner the user cannot give a new file:
// the whole print is copied into the file, which stays the same file with its
// owner, group and mode; a cancel leaves it byte for byte and nothing behind
// in the temporary folder.
void TestFilePrint::writableFileInAFolderThatTakesNoScratch()
{
    QFETCH(QString, kind);
    QFETCH(bool, cancel);
    const QString child = OrdinaryUser::childFolder();
    if (!child.isEmpty()) {
        const QString told = printTo(child + QStringLiteral("/shared/目录.pdf"), cancel);
        if (cancel)
            QCOMPARE(told, QStringLiteral("打印已取消，没有打印到文件：\n%1/shared/目录.pdf\n原有的同名文件保持不变。")
                               .arg(child));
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
    OrdinaryUser::Unfreeze unfreeze{shared};
    const QString made = OrdinaryUser::makeFolder(folder, kind, QStringLiteral("目录.pdf"), earlierPrint);
    if (made == QLatin1String("refused"))
        QSKIP("the file system refuses the immutable flag");
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const struct stat before = statusOf(file);

    // A user of group users, which may write the file.
    const QString said = OrdinaryUser::run(folder, Nobody, NoGroup, {Users});
    QVERIFY2(said.isEmpty(), qPrintable(said));

    const struct stat after = statusOf(file);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t(0));
    QCOMPARE(after.st_gid, Users);
    QCOMPARE(after.st_mode & 07777, mode_t(0660));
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
    const gid_t group = ::geteuid() == 0 ? Users : ::getegid();
    if (::geteuid() != 0 && otherOwner)
        QSKIP("needs root to give the file another owner");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("目录.pdf"));
    QVERIFY(writeFile(file, earlierPrint));
    QVERIFY(chown(file, otherOwner ? Nobody : ::geteuid(), group));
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

void TestFilePrint::replacedFileKeepsItsAcl_data()
{
    ReplacementCases::aclRows();
}

// A print over a file in a folder whose default ACL lets another user in
// replaces it with a file of the very rights it had, its access ACL
// included: the other user is let in no more than before, a colleague the
// file's ACL names keeps their rights, a file without an ACL gets none. While
// the pages are made, the scratch file is for its owner alone.
void TestFilePrint::replacedFileKeepsItsAcl()
{
    QFETCH(bool, user);
    const auto printOver = [](const QString& folder) {
        QString scratch = QStringLiteral("the pages were not made");
        const QString told
            = printTo(folder + QStringLiteral("/目录.pdf"), false,
                      [&]() { scratch = ReplacementCases::scratchForOwnerAlone(folder); });
        return told.isEmpty() ? scratch : told;
    };
    const QString child = OrdinaryUser::childFolder();
    if (!child.isEmpty()) {
        QCOMPARE(printOver(child + QStringLiteral("/shared")), QString());
        return;
    }
    if (user && ::geteuid() != 0)
        QSKIP("needs root to run the print as another user");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.path() + QStringLiteral("/shared");
    const QString file = folder + QStringLiteral("/目录.pdf");
    const QString made = ReplacementCases::makeAclCase(base.path(), QStringLiteral("目录.pdf"), earlierPrint);
    if (made.startsWith(QLatin1String("refused")))
        QSKIP(qPrintable(QStringLiteral("the file system keeps no ACL: ") + made));
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QString acl = ReplacementCases::aclOf(file);
    ReplacementCases::changeAclAtRename(file, &acl);
    const struct stat before = statusOf(file);

    const QString said = user ? OrdinaryUser::run(base.path(), Nobody, NoGroup) : printOver(folder);
    FileTransfer::renameHook = nullptr;
    const struct stat after = statusOf(file);
    QCOMPARE(ReplacementCases::aclOf(file), acl);
    QVERIFY2(said.isEmpty(), qPrintable(said));
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    PdfDocument printed;
    QVERIFY(printed.load(file));
    QCOMPARE(printed.pageCount(), Pages);
}

void TestFilePrint::plantedLinkRefused_data()
{
    ReplacementCases::linkRows();
}

// A print to a name that is a link, or a chain of links, through a folder
// all may write, or to a name chosen through such a link to its folder: a
// link the system itself would not follow there (the sticky bit set, the
// link neither the user's nor the folder owner's) is refused, in the print
// dialog and by the print, named, and the file it leads to stays as it was;
// any other link leads to the print.
void TestFilePrint::plantedLinkRefused()
{
    QFETCH(bool, refused);
    ReplacementCases::LinkCase made;
    const QString said = ReplacementCases::makeLinkCase(QStringLiteral("目录.pdf"), earlierPrint, &made);
    if (said.startsWith(QLatin1String("skip")))
        QSKIP(qPrintable(said));
    QVERIFY2(said.isEmpty(), qPrintable(said));
    const QString cause = refused ? ReplacementCases::plantedCause(made.link) : QString();

    const QString told = printTo(made.chosen);
    QVERIFY(QFileInfo(made.link).isSymLink());
    if (refused) {
        QCOMPARE(told, QStringLiteral("打印失败，没有打印到文件：\n%1\n原因：%2").arg(made.chosen, cause));
        QCOMPARE(readFile(made.file), earlierPrint);
    } else {
        QCOMPARE(told, QString());
        PdfDocument printed;
        QVERIFY(printed.load(made.file));
        QCOMPARE(printed.pageCount(), Pages);
    }
    QCOMPARE(FilePrint::unfitTarget(made.chosen), cause);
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

void TestFilePrint::statusChangedDuringThePrint_data()
{
    QTest::addColumn<QString>("when");   // "pages" while the pages are made, "rename" as the rename is made
    QTest::addColumn<QString>("change"); // as printChangingStatus makes it
    QTest::addColumn<bool>("user");      // printed by an ordinary user, else by root
    QTest::newRow("made 0600 and another group while the pages are made") << "pages" << "status" << false;
    QTest::newRow("made 0600 and another group as the rename is made") << "rename" << "status" << false;
    QTest::newRow("made 0600 and a group of the user's, by the user") << "pages" << "status" << true;
    QTest::newRow("made immutable while the pages are made") << "pages" << "immutable" << false;
    QTest::newRow("replaced by a FIFO while the pages are made") << "pages" << "fifo" << false;
    QTest::newRow("removed while the pages are made") << "pages" << "removed" << false;
}

// The file a print replaces changes while it is printed: the print takes the
// owner, group and mode the file has when it is replaced, not those it had
// when the print began, so that those the owner has just shut out are kept
// out; a file that can no longer be replaced (written by nobody, no regular
// file) stays as it is and the print says so; a file removed meanwhile is
// made anew as any new file is.
void TestFilePrint::statusChangedDuringThePrint()
{
    QFETCH(QString, when);
    QFETCH(QString, change);
    QFETCH(bool, user);
    bool refused = false;
    const QString child = OrdinaryUser::childFolder();
    if (!child.isEmpty()) {
        QCOMPARE(printChangingStatus(child + QStringLiteral("/own/目录.pdf"), when, change, Users, &refused),
                 QString());
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root to give the file another owner and group");
    const gid_t group = user ? Users : anotherGroup();
    if (group == gid_t(-1))
        QSKIP("/etc/group holds no group to give the file");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.path() + QStringLiteral("/own");
    const QString file = folder + QStringLiteral("/目录.pdf");
    OrdinaryUser::Unfreeze unfreeze{file};
    QVERIFY(writeFile(file, earlierPrint));
    QVERIFY(chmod(base.path(), 0755));
    // The user's own file and folder; a file of another owner and group
    // users when root prints.
    QVERIFY(chown(folder, user ? Nobody : 0, user ? NoGroup : 0));
    QVERIFY(chown(file, Nobody, user ? NoGroup : Users));
    QVERIFY(chmod(file, 0644));
    const struct stat before = statusOf(file);

    QString told;
    if (user) {
        const QString said = OrdinaryUser::run(base.path(), Nobody, NoGroup, {Users});
        QVERIFY2(said.isEmpty(), qPrintable(said));
    } else {
        told = printChangingStatus(file, when, change, group, &refused);
    }
    if (refused)
        QSKIP("the file system refuses the immutable flag");

    const QStringList present
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(present, QStringList{QStringLiteral("目录.pdf")});
    struct stat after = {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &after), 0);
    if (change == QLatin1String("removed")) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(told, QString());
        QCOMPARE(after.st_uid, ::geteuid());
        QCOMPARE(after.st_mode & 07777, 0666 & ~mask);
    } else if (change != QLatin1String("status")) {
        QCOMPARE(told, QStringLiteral("打印失败，没有打印到文件：\n%1\n原因：%2\n原有的同名文件保持不变。")
                           .arg(file, change == QLatin1String("fifo") ? QStringLiteral("不是普通文件")
                                                                      : QStringLiteral("没有访问权限")));
        if (change == QLatin1String("fifo")) {
            QVERIFY(S_ISFIFO(after.st_mode));
        } else {
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(readFile(file), earlierPrint);
        }
        return;
    } else {
        QCOMPARE(told, QString());
        QCOMPARE(after.st_uid, Nobody);
        QCOMPARE(after.st_gid, group);
        QCOMPARE(after.st_mode & 07777, mode_t(0600));
    }
    PdfDocument printed;
    QVERIFY(printed.load(file));
    QCOMPARE(printed.pageCount(), Pages);
}

QTEST_MAIN(TestFilePrint)
#include "tst_fileprint.moc"
