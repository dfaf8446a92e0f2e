// Walks of the files tree short of descriptors: every open or listing that
// fails is a failed step of the run. No backup or restore says 成功 with files
// missing; a failed one keeps its marks and is told at the next login; the
// upload fails before it writes; a copy onto a folder's name names the target.

#include <QFileInfo>
#include <QSet>
#include <QtTest>

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "business/bufolder.h"
#include "testsupport/failingstep.h"
#include "business/bupath.h"
#include "vesk/heldfilechanges.h"
#include "vesk/restoremark.h"
#include "vesk/xtszfolderwalk.h"
#include "xtsztestkit.h"

using namespace XtszTestKit;

namespace {

const QString kCategory = QStringLiteral("文书档案");
const QString kManyFiles = QStringLiteral("打开的文件过多，系统无法再打开文件");

// The relative paths of a shape of folders: "chain", twelve folders one in
// another, a file in each; "siblings", forty folders side by side, a file in
// each.
QStringList shapeFiles(const QString& shape)
{
    QStringList out;
    if (shape == QLatin1String("chain")) {
        QString way = kCategory;
        for (int i = 1; i <= 12; ++i) {
            way += QStringLiteral("/d%1").arg(i);
            out << way + QStringLiteral("/f%1.pdf").arg(i);
        }
    } else {
        for (int i = 0; i < 40; ++i)
            out << kCategory + QStringLiteral("/s%1/f.pdf").arg(i, 2, 10, QLatin1Char('0'));
    }
    return out;
}

bool writeShape(const QString& root, const QStringList& files, const QByteArray& bytes)
{
    for (const QString& file : files) {
        if (!writeFile(root + QLatin1Char('/') + file, bytes + file.toUtf8()))
            return false;
    }
    return true;
}

// How many of files below root hold the bytes writeShape gave them.
int holding(const QString& root, const QStringList& files, const QByteArray& bytes)
{
    int n = 0;
    for (const QString& file : files)
        n += readFile(root + QLatin1Char('/') + file) == bytes + file.toUtf8() ? 1 : 0;
    return n;
}

} // namespace

class TestWalkFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void runsShortOfDescriptors_data();
    void runsShortOfDescriptors();
    void walkUnderLowDescriptorLimit_data();
    void walkUnderLowDescriptorLimit();
    void uploadOverUnreadFolder_data();
    void uploadOverUnreadFolder();
    void targetNameTakenByFolder_data();
    void targetNameTakenByFolder();

private:
    QString files() const { return fx->dataDir() + QStringLiteral("files/"); }

    QScopedPointer<SettingsFixture> fx;
};

void TestWalkFailures::init()
{
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->openPage());
}

void TestWalkFailures::cleanup()
{
    BuFolder::failHook = nullptr;
    fx.reset();
}

void TestWalkFailures::runsShortOfDescriptors_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("runs"); // failing runs tried, spread over the calls of a whole run
    const QList<QPair<QString, int>> buttons{{QStringLiteral("backupFiles_toolButton"), 7},
                                             {QStringLiteral("restoreFiles_toolButton"), 7},
                                             {QStringLiteral("oneKeyBackup_toolButton"), 4},
                                             {QStringLiteral("oneKeyRestore_toolButton"), 3}};
    for (const auto& button : buttons) {
        // The one-key runs walk the files as the files runs do: one shape is enough there.
        QStringList shapes{QStringLiteral("chain")};
        if (!button.first.startsWith(QLatin1String("oneKey")))
            shapes << QStringLiteral("siblings");
        for (const QString& shape : qAsConst(shapes)) {
            QTest::addRow("%s %s open", qPrintable(button.first), qPrintable(shape))
                << button.first << shape << int(BuFolder::Step::Open) << button.second;
            QTest::addRow("%s %s listing", qPrintable(button.first), qPrintable(shape))
                << button.first << shape << int(BuFolder::Step::List) << button.second;
        }
    }
}

// The n-th open or listing of a run fails for want of descriptors, for n
// spread over a whole run's calls: the run says 成功 only with every file
// copied and its marks gone; else it names the cause in Chinese, and when it
// changed anything its marks stay and the next login tells it. Run again
// without the failure, it completes.
void TestWalkFailures::runsShortOfDescriptors()
{
    QFETCH(QString, button);
    QFETCH(QString, shape);
    QFETCH(int, step);
    QFETCH(int, runs);
    const bool restore = button.startsWith(QLatin1String("restore")) || button.startsWith(QLatin1String("oneKeyRestore"));
    const bool oneKey = button.startsWith(QLatin1String("oneKey"));
    const QStringList names = shapeFiles(shape);
    const QString folder = fx->tmpPath(QStringLiteral("chosen"));
    const QString toRoot = restore ? files() : folder + (oneKey ? QStringLiteral("/files") : QString());
    QVERIFY(writeShape(files(), names, "NEW"));
    if (restore && oneKey) {
        // The one-key backup restored from, made whole first.
        QCOMPARE(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder).left(7), QStringLiteral("提示|备份成功"));
    } else if (restore) {
        QVERIFY(writeShape(folder, names, "NEW"));
    }
    const QString success = !restore ? QStringLiteral("提示|备份成功")
                            : oneKey ? QStringLiteral("提示|还原成功")
                                     : QStringLiteral("提示|共还原电子文件：");
    auto reset = [&]() {
        if (restore) {
            QVERIFY(writeShape(files(), names, "OLD"));
            RestoreMark::clear(fx->dataDir());
        } else {
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(QDir().mkpath(folder));
            RestoreMark::clearBackup(fx->dataDir(), folder,
                                     oneKey ? RestoreMark::OneKeyBackup : RestoreMark::FilesBackup);
        }
        fx->messages.clear();
    };
    auto marked = [&]() {
        return restore ? RestoreMark::present(fx->dataDir())
                       : QFileInfo::exists(RestoreMark::backupFile(folder));
    };

    // The calls of a whole run, counted.
    int total = 0;
    {
        reset();
        FailingStep counting(BuFolder::Step(step), 0, 0);
        fx->clickWith(button, folder);
        total = counting.calls;
    }
    QVERIFY2(fx->messages.size() == 1 && fx->messages.first().startsWith(success), qPrintable(fx->messages.join('\n')));
    QVERIFY(total > 0);

    const int stride = qMax(1, total / runs);
    int failed = 0;
    for (int n = 1; n <= total; n += stride) {
        reset();
        bool fired = false;
        {
            FailingStep failing(BuFolder::Step(step), n, EMFILE);
            fx->clickWith(button, folder);
            fired = failing.fired;
        }
        const QString said = fx->messages.join(QLatin1Char('\n'));
        const QString at = QStringLiteral("call %1 of %2: ").arg(n).arg(total) + said;
        QVERIFY2(!said.isEmpty(), qPrintable(at));
        QVERIFY2(!said.contains(QLatin1String("Too many open files")), qPrintable(at));
        const int copied = holding(toRoot, names, "NEW");
        if (fx->messages.last().startsWith(success)) {
            // 成功 only with every file there and no mark left.
            QVERIFY2(copied == names.size(), qPrintable(at));
            QVERIFY2(!marked(), qPrintable(at));
            QVERIFY2(RestoreMark::check(fx->dataDir()).isEmpty(), qPrintable(at));
            continue;
        }
        QVERIFY2(fired, qPrintable(at));
        ++failed;
        if (said.contains(QStringLiteral("拷贝文件失败!-")))
            QVERIFY2(said.contains(QStringLiteral("拷贝文件失败!-")) && said.contains(kManyFiles), qPrintable(at));
        // What it changed stays marked, and the next login tells it.
        const bool changed = restore ? holding(files(), names, "OLD") < names.size() : copied > 0;
        if (changed) {
            QVERIFY2(marked(), qPrintable(at));
            const QString told = RestoreMark::check(fx->dataDir());
            QVERIFY2(told.contains(QStringLiteral("没有完成")), qPrintable(at + QStringLiteral("\ntold: ") + told));
        }
    }
    // Some of the failures fail the run (a walk that never reads its tree
    // would pass every row above).
    QVERIFY2(failed > 0, qPrintable(QStringLiteral("none of the runs failed, of %1 calls").arg(total)));

    // Run again whole, it completes and its marks go.
    fx->messages.clear();
    fx->clickWith(button, folder);
    QVERIFY2(fx->messages.last().startsWith(success), qPrintable(fx->messages.join('\n')));
    QCOMPARE(holding(toRoot, names, "NEW"), names.size());
    QVERIFY(!marked());
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
}

void TestWalkFailures::walkUnderLowDescriptorLimit_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("chain") << QStringLiteral("chain");
    QTest::newRow("siblings") << QStringLiteral("siblings");
}

// The folder copy itself under a soft limit of descriptors that leaves from
// none to a few hundred free: it copies every file, or it fails naming the cause in Chinese; it
// never ends "" with a file not copied.
void TestWalkFailures::walkUnderLowDescriptorLimit()
{
    QFETCH(QString, shape);
    const QStringList names = shapeFiles(shape);
    const QString source = fx->tmpPath(QStringLiteral("source"));
    const QString target = fx->tmpPath(QStringLiteral("target"));
    QVERIFY(writeShape(source, names, "NEW"));
    struct rlimit before;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    int completed = 0;
    int failed = 0;
    for (int free : {0, 2, 5, 10, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384}) {
        QVERIFY(QDir(target).removeRecursively());
        QVERIFY(writeShape(target, names, "OLD"));
        // New descriptors take the lowest numbers free below the limit: the
        // limit that leaves free numbers unused below it.
        QSet<int> used;
        for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files))
            used.insert(fd.toInt());
        int limit = 0;
        for (int unused = 0; unused < free || used.contains(limit); ++limit)
            unused += used.contains(limit) ? 0 : 1;
        int count = 0;
        QString error;
        {
            XtszFolderWalk walker;
            struct rlimit low = before;
            low.rlim_cur = rlim_t(limit);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
            error = walker.run(source, target, count);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
        }
        const QString at = QStringLiteral("%1 free: ").arg(free) + error;
        if (error.isEmpty()) {
            QVERIFY2(holding(target, names, "NEW") == names.size(), qPrintable(at));
            QCOMPARE(count, names.size());
            ++completed;
        } else {
            QVERIFY2(error.startsWith(QStringLiteral("拷贝文件失败!-")), qPrintable(at));
            QVERIFY2(!error.contains(QLatin1String("Too many")), qPrintable(at));
            QVERIFY2(holding(target, names, "NEW") < names.size(), qPrintable(at));
            ++failed;
        }
    }
    QVERIFY2(completed > 0, "the walk never had descriptors enough");
    QVERIFY2(failed > 0, "the walk never ran short");
}

void TestWalkFailures::uploadOverUnreadFolder_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("below"); // the folder named in the message, below the category's
    QTest::newRow("category folder not opened") << int(BuFolder::Step::Open) << 2 << QString();
    QTest::newRow("category folder not listed") << int(BuFolder::Step::List) << 1 << QString();
    QTest::newRow("sub-folder not listed") << int(BuFolder::Step::List) << 2 << QStringLiteral("sub");
}

// The upload's look at the folders it writes into: one that cannot be opened
// or listed fails the upload before anything is written, naming it.
void TestWalkFailures::uploadOverUnreadFolder()
{
    QFETCH(int, step);
    QFETCH(int, n);
    QFETCH(QString, below);
    BuVeskArchiveCategoryData* category = fx->business()->archiveData.companies.first()->categories.first();
    const QString target = BuPath::categoryFolder(files(), category->category.name);
    QVERIFY(!target.isEmpty());
    QVERIFY(writeFile(target + QStringLiteral("a.pdf"), "OLD-A"));
    QVERIFY(writeFile(target + QStringLiteral("sub/b.pdf"), "OLD-B"));
    const QString from = fx->tmpPath(QStringLiteral("upload"));
    QVERIFY(writeFile(from + QStringLiteral("/a.pdf"), "NEW-A"));
    QVERIFY(writeFile(from + QStringLiteral("/sub/b.pdf"), "NEW-B"));
    const QStringList sources{from + QStringLiteral("/a.pdf"), from + QStringLiteral("/sub/b.pdf")};
    const QStringList names{QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf")};
    QString error;
    {
        FailingStep failing(BuFolder::Step(step), n, EMFILE);
        HeldFileChanges::Upload upload(QString(), fx->dataDir(), fx->business()->session(), category, target);
        error = upload.read(sources, names);
        QVERIFY(failing.fired);
    }
    const QString named
        = QStringLiteral("拷贝电子文件失败!-") + QDir::cleanPath(target + below) + QStringLiteral("：") + kManyFiles;
    QVERIFY2(error.startsWith(named), qPrintable(error));
    QCOMPARE(readFile(target + QStringLiteral("a.pdf")), QByteArray("OLD-A"));
    QCOMPARE(readFile(target + QStringLiteral("sub/b.pdf")), QByteArray("OLD-B"));
    // Without the failure the same upload reads its folders whole.
    HeldFileChanges::Upload upload(QString(), fx->dataDir(), fx->business()->session(), category, target);
    QCOMPARE(upload.read(sources, names), QString());
}

void TestWalkFailures::targetNameTakenByFolder_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("files backup") << QStringLiteral("backupFiles_toolButton");
    QTest::newRow("files restore") << QStringLiteral("restoreFiles_toolButton");
}

// A file whose target name a folder holds: the run fails naming the target
// and the cause in Chinese, the folder stays, and the marks stay.
void TestWalkFailures::targetNameTakenByFolder()
{
    QFETCH(QString, button);
    const bool restore = button.startsWith(QLatin1String("restore"));
    const QString folder = fx->tmpPath(QStringLiteral("chosen"));
    const QString from = restore ? folder + QLatin1Char('/') : files();
    const QString to = restore ? files() : folder + QLatin1Char('/');
    QVERIFY(writeFile(from + kCategory + QStringLiteral("/a.pdf"), "A"));
    QVERIFY(writeFile(from + kCategory + QStringLiteral("/b.pdf"), "B"));
    QVERIFY(writeFile(to + kCategory + QStringLiteral("/b.pdf/inside.txt"), "I"));
    const QString said = fx->clickWith(button, folder);
    QCOMPARE(said, QStringLiteral("错误|拷贝文件失败!-") + to + kCategory + QStringLiteral("/b.pdf：目标位置已有同名的文件夹"));
    QCOMPARE(readFile(to + kCategory + QStringLiteral("/a.pdf")), QByteArray("A"));
    QCOMPARE(readFile(to + kCategory + QStringLiteral("/b.pdf/inside.txt")), QByteArray("I"));
    QVERIFY(restore ? RestoreMark::present(fx->dataDir()) : QFileInfo::exists(RestoreMark::backupFile(folder)));
    QVERIFY(RestoreMark::check(fx->dataDir()).contains(QStringLiteral("没有完成")));
}

QTEST_MAIN(TestWalkFailures)
#include "tst_walkfailures.moc"
