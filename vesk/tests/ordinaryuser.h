#ifndef ORDINARYUSER_H
#define ORDINARYUSER_H

// Rows that need an ordinary user: root passes over permissions, so a test
// that runs as root runs such a row again in a child of its own program under
// an unprivileged user (setpriv), which finds its folder in childFolder().

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace OrdinaryUser {

const uid_t Nobody = 65534;
const gid_t NoGroup = 65534;
const gid_t Users = 100;

// The folder the test gave a row run by run(), in the child; "" in the test
// itself.
inline QString childFolder()
{
    return qEnvironmentVariable("VESK_TEST_CHILD_FOLDER");
}

// Runs the current row again in a child of this test program as the user
// uid of the group gid, member of groups alone (none when empty), working
// in folder: its temporary folder, home and runtime folder are folder's
// "tmp", made for it. "" when the child passed the row, else what it said.
inline QString run(const QString& folder, uid_t uid, gid_t gid, const QList<gid_t>& groups = {})
{
    const QString tmp = folder + QStringLiteral("/tmp");
    if (!QDir().mkpath(tmp) || ::chown(QFile::encodeName(tmp).constData(), uid, gid) != 0
        || ::chmod(QFile::encodeName(tmp).constData(), 0700) != 0)
        return QStringLiteral("cannot make the child's temporary folder ") + tmp;
    const QString row = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('(')
                        + QString::fromUtf8(QTest::currentDataTag()) + QLatin1Char(')');
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESK_TEST_CHILD_FOLDER"), folder);
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp);
    environment.insert(QStringLiteral("HOME"), tmp);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList memberOf;
    for (const gid_t group : groups)
        memberOf.append(QString::number(group));
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                 memberOf.isEmpty() ? QStringLiteral("--clear-groups")
                                    : QStringLiteral("--groups=") + memberOf.join(QLatin1Char(',')),
                 QCoreApplication::applicationFilePath(),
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
    const QRegularExpression passed(QStringLiteral("^PASS   : \\w+::") + QRegularExpression::escape(row)
                                        + QLatin1Char('$'),
                                    QRegularExpression::MultilineOption);
    return passed.match(said).hasMatch() ? QString() : said;
}

// Sets or clears the immutable flag of path, which root alone may: false
// where the file system or the user is refused it.
inline bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return set;
}

// Makes base/shared, as root, a folder of kind as a user of group users
// meets it, holding the file base/shared/name with content, of owner root,
// group users and mode 0660, which that user may write: "not writable" (root's,
// 0755) and "read-only" (0555) take no new entry from the user; "sticky"
// (01777) lets the user rename or remove no entry of another's; "immutable"
// (0777 with the immutable flag) takes no new entry whoever asks; "shared"
// (0775 of group users) takes the user's new entries, but the user gives no
// file another owner. "" when made, else why not; an immutable folder that
// the file system refuses says "refused". Unfreeze (below) clears the flag.
inline QString makeFolder(const QString& base, const QString& kind, const QString& name, const QByteArray& content)
{
    const QString shared = base + QStringLiteral("/shared");
    const QString file = shared + QLatin1Char('/') + name;
    QFile out(file);
    if (!QDir().mkpath(shared) || !out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return QStringLiteral("cannot write ") + file;
    out.close();
    const mode_t mode = kind == QLatin1String("not writable") ? 0755
                        : kind == QLatin1String("read-only")  ? 0555
                        : kind == QLatin1String("sticky")     ? 01777
                        : kind == QLatin1String("immutable")  ? 0777
                                                              : 0775;
    if (::chmod(QFile::encodeName(base).constData(), 0755) != 0
        || ::chown(QFile::encodeName(shared).constData(), 0, kind == QLatin1String("shared") ? Users : 0) != 0
        || ::chmod(QFile::encodeName(shared).constData(), mode) != 0
        || ::chown(QFile::encodeName(file).constData(), 0, Users) != 0
        || ::chmod(QFile::encodeName(file).constData(), 0660) != 0)
        return QStringLiteral("cannot give ") + file + QStringLiteral(" its owners");
    if (kind == QLatin1String("immutable") && !setImmutable(shared, true))
        return QStringLiteral("refused");
    return QString();
}

// Clears the immutable flag of its folder when it goes, so that the test's
// temporary folder can be removed whatever the test did.
struct Unfreeze
{
    QString folder;
    ~Unfreeze()
    {
        if (!folder.isEmpty())
            setImmutable(folder, false);
    }
};

} // namespace OrdinaryUser

#endif // ORDINARYUSER_H
