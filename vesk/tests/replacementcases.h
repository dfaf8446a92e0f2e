#ifndef REPLACEMENTCASES_H
#define REPLACEMENTCASES_H

// The cases a print to a file and a save of the report view share, as both
// replace the user's file through FileReplacement: a file with or without an
// access ACL of its own in a folder whose default ACL lets another user in,
// and a link in a folder all may write with the sticky bit, which another
// user may have planted. Each test program adds the rows, makes the case,
// replaces the file its own way and checks what became of it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "ordinaryuser.h"
#include "vesk/filetransfer.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ReplacementCases {

// Users that need no account: setfacl and chown take their numbers.
const uid_t FolderOwner = 12345;
const uid_t Stranger = 12346;
const uid_t Colleague = 12347;

// Runs the ACL tool tool (setfacl, getfacl) with arguments: its output, or
// "refused: " and what it said where the file system keeps no ACL, or
// "failed: " and what it said.
inline QString aclTool(const QString& tool, const QStringList& arguments)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Its words untranslated, to tell a refusal by.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    run.setProcessEnvironment(environment);
    run.start(tool, arguments);
    if (!run.waitForFinished(60000))
        return QStringLiteral("failed: %1 cannot be run (Debian package acl): %2").arg(tool, run.errorString());
    const QString said = QString::fromLocal8Bit(run.readAll());
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
        return said;
    return (said.contains(QLatin1String("Operation not supported")) ? QStringLiteral("refused: ")
                                                                    : QStringLiteral("failed: "))
           + said;
}

// The access ACL of path as getfacl shows it, users and groups by number:
// the owner's, the group's and the others' rights, and each named entry with
// the mask when there are any.
inline QString aclOf(const QString& path)
{
    return aclTool(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), QStringLiteral("--numeric"),
                                               QStringLiteral("--absolute-names"), QStringLiteral("--access"), path});
}

// "" when each scratch file (".~...") in folder is for its owner alone:
// mode 0600 and no ACL, whatever the folder's default ACL would give; else
// what the first is, or "no scratch file" when there is none.
inline QString scratchForOwnerAlone(const QString& folder)
{
    const QStringList scratch = QDir(folder).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden);
    if (scratch.isEmpty())
        return QStringLiteral("no scratch file in ") + folder;
    for (const QString& name : scratch) {
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status = {};
        const bool hasAcl = ::getxattr(encoded.constData(), "system.posix_acl_access", nullptr, 0) >= 0;
        if (::stat(encoded.constData(), &status) != 0 || (status.st_mode & 07777) != 0600 || hasAcl)
            return name + QStringLiteral(":\n") + aclOf(path);
    }
    return QString();
}

// Rows of a file of mode mode with, when fileAcl is not empty, an ACL of its
// own, in a folder whose default ACL, when folderDefault is not empty, lets
// another user in; replaced by the test's user or, when user is set, by an
// ordinary user whose file and folder they are (OrdinaryUser::run). When
// atRename is not empty, the file's owner changes its ACL as the rename is
// made (changeAclAtRename).
inline void aclRows()
{
    QTest::addColumn<QString>("folderDefault"); // entries of the folder's default ACL (setfacl -d -m), "" none
    QTest::addColumn<QString>("fileAcl");       // entries of the file's own ACL (setfacl -m), "" none
    QTest::addColumn<int>("mode");              // the file's, given before its ACL
    QTest::addColumn<bool>("user");
    QTest::addColumn<QString>("atRename"); // entries the file's ACL is given as the rename is made, "" none
    const QString stranger = QStringLiteral("u:%1:rw").arg(Stranger);
    const QString colleague = QStringLiteral("u:%1:rw").arg(Colleague);
    QTest::newRow("660 file, the folder's default ACL lets another user in")
        << stranger << QString() << 0660 << false << QString();
    QTest::newRow("file whose ACL lets a colleague in") << QString() << colleague << 0640 << false << QString();
    QTest::newRow("file whose ACL lets a colleague in and its group not, the folder's lets another user in")
        << stranger << colleague + QStringLiteral(",g::-") << 0660 << false << QString();
    QTest::newRow("an ordinary user's 660 file, the folder's default ACL lets another user in")
        << stranger << QString() << 0660 << true << QString();
    QTest::newRow("an ordinary user's file whose ACL lets a colleague in, the folder's lets another user in")
        << stranger << colleague << 0640 << true << QString();
    // The mode stays as it was: the ACL alone tells the change.
    QTest::newRow("file whose ACL lets a colleague in, shut out as the rename is made")
        << QString() << colleague << 0640 << false << QStringLiteral("u:%1:-").arg(Colleague);
}

// Where the current row of aclRows() changes the file's ACL as the rename
// is made, sets FileTransfer::renameHook to change it first (the mask kept)
// and *acl (aclOf) to what it is once changed; the caller clears the hook.
inline void changeAclAtRename(const QString& file, QString* acl)
{
    QFETCH(QString, atRename);
    if (atRename.isEmpty())
        return;
    FileTransfer::renameHook = [=](const QByteArray& from, const QByteArray& to) {
        const QString said
            = aclTool(QStringLiteral("setfacl"), {QStringLiteral("-n"), QStringLiteral("-m"), atRename, file});
        *acl = said.isEmpty() ? aclOf(file) : said;
        return ::rename(from.constData(), to.constData());
    };
}

// Makes the folder base/shared and in it the file name holding content, as
// the current row of aclRows() says: "" when made, "refused: ..." where the
// file system keeps no ACL, else why not.
inline QString makeAclCase(const QString& base, const QString& name, const QByteArray& content)
{
    QFETCH(QString, folderDefault);
    QFETCH(QString, fileAcl);
    QFETCH(int, mode);
    QFETCH(bool, user);
    const QString folder = base + QStringLiteral("/shared");
    const QString file = folder + QLatin1Char('/') + name;
    QFile out(file);
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return QStringLiteral("failed: cannot write ") + file;
    out.close();
    if (::chmod(QFile::encodeName(file).constData(), mode_t(mode)) != 0
        || (user
            && (::chmod(QFile::encodeName(base).constData(), 0755) != 0
                || ::chown(QFile::encodeName(folder).constData(), OrdinaryUser::Nobody, OrdinaryUser::NoGroup) != 0
                || ::chown(QFile::encodeName(file).constData(), OrdinaryUser::Nobody, OrdinaryUser::NoGroup) != 0)))
        return QStringLiteral("failed: cannot give ") + file + QStringLiteral(" its owner and mode");
    // The file is made before the folder gets its default ACL, which it
    // would take.
    const QString setfacl = QStringLiteral("setfacl");
    QString said;
    if (!fileAcl.isEmpty())
        said = aclTool(setfacl, {QStringLiteral("-m"), fileAcl, file});
    if (said.isEmpty() && !folderDefault.isEmpty())
        said = aclTool(setfacl, {QStringLiteral("-d"), QStringLiteral("-m"), folderDefault, folder});
    return said;
}

// Rows of a name chosen in a folder of owner FolderOwner and mode folderMode,
// a link there (or, when chained, a link of the user's in a folder of the
// user's that leads to it) that leads to a file of the user's elsewhere, or
// (on the way) a link there that leads to the user's folder, through which
// the name is chosen: the link is refused where the system itself would not
// follow it, in a folder all may write with the sticky bit, unless the link
// is the user's or the folder owner's.
inline void linkRows()
{
    QTest::addColumn<int>("folderMode");    // of the folder holding the link
    QTest::addColumn<QString>("linkOwner"); // "stranger", "folder" (its owner) or "user" (the test's own)
    QTest::addColumn<bool>("chained");      // chosen through a link of the user's that leads to it
    QTest::addColumn<bool>("onTheWay");     // the link leads to the folder the name is chosen in
    QTest::addColumn<bool>("refused");
    QTest::newRow("sticky public folder, a stranger's link") << 01777 << "stranger" << false << false << true;
    QTest::newRow("sticky public folder, a stranger's link a chain leads to")
        << 01777 << "stranger" << true << false << true;
    QTest::newRow("sticky public folder, a stranger's link to a folder on the way")
        << 01777 << "stranger" << false << true << true;
    QTest::newRow("sticky public folder, the folder owner's link") << 01777 << "folder" << false << false << false;
    QTest::newRow("sticky public folder, the user's own link") << 01777 << "user" << false << false << false;
    QTest::newRow("sticky public folder, the user's own link a chain leads to")
        << 01777 << "user" << true << false << false;
    QTest::newRow("sticky public folder, the user's own link to a folder on the way")
        << 01777 << "user" << false << true << false;
    QTest::newRow("public folder without the sticky bit, a stranger's link")
        << 0777 << "stranger" << false << false << false;
    QTest::newRow("public folder without the sticky bit, a stranger's link to a folder on the way")
        << 0777 << "stranger" << false << true << false;
    QTest::newRow("sticky folder not all may write, a stranger's link")
        << 01775 << "stranger" << false << false << false;
}

// What makeLinkCase made, in a temporary folder of its own: the name chosen,
// the link in the folder, the file the links lead to.
struct LinkCase
{
    QTemporaryDir base;
    QString chosen;
    QString link;
    QString file;
};

// Makes in made's folder, as the current row of linkRows() says, the file
// own/name holding content, the folder public holding the link of that name
// to it (on the way: the link public/文件夹 to own, the name chosen through
// it) and, when chained, the user's link own/链接 to that link: "" when
// made, "skip: ..." when the test may not give the link and its folder
// other owners, else why not.
inline QString makeLinkCase(const QString& name, const QByteArray& content, LinkCase* made)
{
    QFETCH(int, folderMode);
    QFETCH(QString, linkOwner);
    QFETCH(bool, chained);
    QFETCH(bool, onTheWay);
    if (::geteuid() != 0)
        return QStringLiteral("skip: needs root to give the links and their folder other owners");
    const QString own = made->base.path() + QStringLiteral("/own");
    const QString shared = made->base.path() + QStringLiteral("/public");
    made->file = own + QLatin1Char('/') + name;
    made->link = shared + QLatin1Char('/') + (onTheWay ? QStringLiteral("文件夹") : name);
    made->chosen = chained    ? own + QStringLiteral("/链接")
                   : onTheWay ? made->link + QLatin1Char('/') + name
                              : made->link;
    const QString target = onTheWay ? own : made->file;
    QFile out(made->file);
    if (!made->base.isValid() || !QDir().mkpath(own) || !QDir().mkpath(shared) || !out.open(QIODevice::WriteOnly)
        || out.write(content) != content.size())
        return QStringLiteral("cannot write ") + made->file;
    out.close();
    const uid_t owner = linkOwner == QLatin1String("stranger") ? Stranger
                        : linkOwner == QLatin1String("folder") ? FolderOwner
                                                               : ::geteuid();
    const QByteArray link = QFile::encodeName(made->link);
    if (::chown(QFile::encodeName(shared).constData(), FolderOwner, FolderOwner) != 0
        || ::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)) != 0
        || ::symlink(QFile::encodeName(target).constData(), link.constData()) != 0
        || ::lchown(link.constData(), owner, gid_t(-1)) != 0
        || (chained && ::symlink(link.constData(), QFile::encodeName(made->chosen).constData()) != 0))
        return QStringLiteral("cannot make the links to ") + made->file;
    return QString();
}

// The cause told for the link link another user planted.
inline QString plantedCause(const QString& link)
{
    return QStringLiteral("[%1]是其他用户在设有粘滞位的公共文件夹中建立的链接，未跟随").arg(link);
}

} // namespace ReplacementCases

#endif // REPLACEMENTCASES_H
