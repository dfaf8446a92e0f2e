// Open folders that fail: a listing that fails gives nothing, a rename that
// cannot drop the first name fails whole, a way that climbs is refused, and
// 批量挂接 over a folder that cannot be read attaches nothing.

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "business/buarchivecategorylevel.h"
#include "business/bufolder.h"
#include "testsupport/failingstep.h"
#include "business/business.h"
#include "businessfixture.h"

namespace {

bool touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

class TestFolderFailures : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { BuFolder::failHook = nullptr; }

    // A listing cut short is empty with its cause, never a part of the folder.
    void failedListingIsEmpty_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("descriptors") << EMFILE;
        QTest::newRow("memory") << ENOMEM;
        QTest::newRow("access") << EACCES;
    }
    void failedListingIsEmpty()
    {
        QFETCH(int, error);
        QTemporaryDir dir;
        for (int i = 0; i < 20; ++i)
            QVERIFY(touch(dir.path() + QStringLiteral("/f%1").arg(i)));
        const BuFolder folder = BuFolder::open(dir.path());
        QVERIFY(folder.isOpen());
        int cause = -1;
        QCOMPARE(folder.entries(&cause).size(), 20);
        QCOMPARE(cause, 0);
        FailingStep failing(BuFolder::Step::List, 1, error);
        QVERIFY(folder.entries(&cause).isEmpty());
        QCOMPARE(cause, error);
        QVERIFY(failing.fired);
    }

    // The cause a user reads is Chinese, whatever the errno.
    void causesInChinese_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("EMFILE") << EMFILE << QStringLiteral("打开的文件过多，系统无法再打开文件");
        QTest::newRow("ENFILE") << ENFILE << QStringLiteral("打开的文件过多，系统无法再打开文件");
        QTest::newRow("ENOMEM") << ENOMEM << QStringLiteral("内存不足");
        QTest::newRow("EISDIR") << EISDIR << QStringLiteral("是文件夹，不是文件");
        QTest::newRow("ENOSPC") << ENOSPC << QStringLiteral("磁盘空间不足");
        QTest::newRow("EACCES") << EACCES << QStringLiteral("没有访问权限");
        QTest::newRow("none") << 0 << QString();
    }
    void causesInChinese()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QCOMPARE(BuFolder::errorText(error), text);
        // One not named here still says it is the system's, with its number.
        QVERIFY(BuFolder::errorText(EPROTO).startsWith(QStringLiteral("系统错误%1").arg(EPROTO)));
    }

    // A way that climbs is refused, never read as the way without "..".
    void climbingWayRefused_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("middle") << QStringLiteral("a/../b");
        QTest::newRow("first") << QStringLiteral("../b");
        QTest::newRow("last") << QStringLiteral("b/..");
        QTest::newRow("backslash") << QStringLiteral("a\\..\\b");
    }
    void climbingWayRefused()
    {
        QFETCH(QString, way);
        QTemporaryDir dir;
        QVERIFY(touch(dir.path() + QStringLiteral("/a/b/f"), "A/B"));
        QVERIFY(touch(dir.path() + QStringLiteral("/b/f"), "B"));
        QVERIFY(touch(dir.path() + QStringLiteral("/a/f"), "A"));
        const BuFolder root = BuFolder::open(dir.path() + QStringLiteral("/a"));
        int error = 0;
        QVERIFY(!root.walk(way, false, &error).isOpen());
        QCOMPARE(error, EINVAL);
        QVERIFY(!root.walk(way, true, &error).isOpen());
        QCOMPARE(error, EINVAL);
        errno = 0;
        QCOMPARE(root.readBelow(way + QStringLiteral("/f")), -1);
        QCOMPARE(errno, EINVAL);
        struct stat status;
        errno = 0;
        QVERIFY(!root.statusBelow(way + QStringLiteral("/f"), &status));
        QCOMPARE(errno, EINVAL);
        // Nothing was made on the way either.
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/a/b/b")));
        // "." stays harmless.
        const int fd = root.readBelow(QStringLiteral("./b/./f"));
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    // Where the file system cannot refuse to replace in one step, the file
    // is linked under its new name and its first name removed: a removal
    // that fails is a rename that fails, the file under its first name alone.
    void renameFallbackRemovalChecked_data()
    {
        QTest::addColumn<int>("removal"); // the errno the removal of the first name fails with; 0: it succeeds
        QTest::newRow("removed") << 0;
        QTest::newRow("access") << EACCES;
        QTest::newRow("busy") << EBUSY;
        QTest::newRow("read-only") << EROFS;
    }
    void renameFallbackRemovalChecked()
    {
        QFETCH(int, removal);
        QTemporaryDir dir;
        QVERIFY(touch(dir.path() + QStringLiteral("/from/a.pdf"), "A"));
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/to")));
        const BuFolder from = BuFolder::open(dir.path() + QStringLiteral("/from"));
        const BuFolder to = BuFolder::open(dir.path() + QStringLiteral("/to"));
        BuFolder::failHook = [removal](BuFolder::Step step, const QString& name) {
            if (step == BuFolder::Step::RenameNoReplace)
                return EINVAL; // a file system without the one-step rename
            if (step == BuFolder::Step::Remove && name == QLatin1String("a.pdf"))
                return removal;
            return 0;
        };
        errno = 0;
        const int renamed = from.rename(QStringLiteral("a.pdf"), to, QStringLiteral("b.pdf"), false);
        const int error = errno;
        BuFolder::failHook = nullptr;
        if (removal == 0) {
            QCOMPARE(renamed, 0);
            QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/from/a.pdf")));
            QCOMPARE(contents(dir.path() + QStringLiteral("/to/b.pdf")), QByteArray("A"));
        } else {
            QCOMPARE(renamed, -1);
            QCOMPARE(error, removal);
            QCOMPARE(contents(dir.path() + QStringLiteral("/from/a.pdf")), QByteArray("A"));
            QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/to/b.pdf")));
            struct stat status;
            QVERIFY(::stat(QFile::encodeName(dir.path() + QStringLiteral("/from/a.pdf")).constData(), &status) == 0);
            QCOMPARE(int(status.st_nlink), 1);
        }
        // A taken name is still refused on that way, and nothing moves.
        QVERIFY(touch(dir.path() + QStringLiteral("/from/c.pdf"), "C"));
        QVERIFY(touch(dir.path() + QStringLiteral("/to/d.pdf"), "D"));
        BuFolder::failHook = [](BuFolder::Step step, const QString&) {
            return step == BuFolder::Step::RenameNoReplace ? EINVAL : 0;
        };
        QCOMPARE(from.rename(QStringLiteral("c.pdf"), to, QStringLiteral("d.pdf"), false), -1);
        QCOMPARE(errno, EEXIST);
        BuFolder::failHook = nullptr;
        QCOMPARE(contents(dir.path() + QStringLiteral("/to/d.pdf")), QByteArray("D"));
        QCOMPARE(contents(dir.path() + QStringLiteral("/from/c.pdf")), QByteArray("C"));
    }

    // 批量挂接 over a category's folder whose folders cannot be opened or
    // listed: it fails naming the folder and the cause, and no record's rows
    // change; without the failure the same batch attaches the files.
    void attachmentOverUnreadFolder_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("n");
        QTest::newRow("category folder not opened") << int(BuFolder::Step::Open) << 2;
        QTest::newRow("sub-folder not opened") << int(BuFolder::Step::Open) << 3;
        QTest::newRow("listing fails") << int(BuFolder::Step::List) << 1;
    }
    void attachmentOverUnreadFolder()
    {
        QFETCH(int, step);
        QFETCH(int, n);
        BusinessFixture fx;
        Business* business = fx.openWithTestCategory();
        QVERIFY(business);
        BuVeskArchiveCategoryLevelData* level2 = BusinessFixture::level(business, 2);
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData saved;
        QStringList none;
        QCOMPARE(service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", "2020", "Y", "a"}, saved, none, 0),
                 QString());
        VeskArchiveLevelRecordData record;
        QCOMPARE(service.loadArchive(saved.sysId, record), QString());
        const QString folder = business->getAttachmentPath(level2->category->category.sysId);
        // The record's attachment name, as a folder of its own: its files lie below.
        record.values[5] = QStringLiteral("sub/");
        QVERIFY(touch(folder + QStringLiteral("sub/a.pdf")));
        QVERIFY(touch(folder + QStringLiteral("sub/b.pdf")));
        QList<int> counts;
        QString error;
        {
            FailingStep failing(BuFolder::Step(step), n, EMFILE);
            error = service.attachment(folder, {record}, counts, nullptr, nullptr);
            QVERIFY(failing.fired);
        }
        QVERIFY2(error.startsWith(QStringLiteral("读取电子文件夹失败!-")), qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("：打开的文件过多，系统无法再打开文件")), qPrintable(error));
        QVERIFY2(error.contains(QDir::cleanPath(folder)), qPrintable(error));
        QStringList names;
        QCOMPARE(service.loadAttachment(record.sysId, names), QString());
        QCOMPARE(names, QStringList());
        counts.clear();
        QCOMPARE(service.attachment(folder, {record}, counts, nullptr, nullptr), QString());
        QCOMPARE(service.loadAttachment(record.sysId, names), QString());
        QCOMPARE(names, (QStringList{QStringLiteral("sub/a.pdf"), QStringLiteral("sub/b.pdf")}));
        delete business;
    }
};

QTEST_GUILESS_MAIN(TestFolderFailures)
#include "tst_folderfailures.moc"
