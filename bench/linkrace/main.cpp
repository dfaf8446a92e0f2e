// Races of the files tree against links, measured for real (no seam): while
// a restore, an upload or a web fetch runs, another thread swaps a folder of
// a category's folder for a link to a folder outside the data directory.
// Prints, for each kind of run, how many files were written (or served)
// outside the data directory; the goal of each is 0.
//  - 原文还原: --restores runs (default 60) of --files files (default 300) of
//    --kb KB (default 96) into one folder; the folder is swapped once, 0 to
//    38 ms after the restore's mark appears, while the restore runs.
//  - 批量上传: --uploads runs (default 8) of --upload-files files (default 2400)
//    into one folder; the folder is swapped for the link and back again and
//    again while the upload runs.
//  - the web fetch: --fetches fetches (default 20000) of a registered file,
//    opened as the web service opens it when it is fetched, while its folder
//    is swapped for a link to a folder holding a file of the same name and
//    back again and again.
//
// Usage: bench_linkrace [--restores N] [--files N] [--kb K] [--uploads N] [--upload-files N] [--fetches N]
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "business/business.h"
#include "journal/filelogger.h"
#include "portico/servicegetfile.h"
#include "vesk/desktophooks.h"
#include "vesk/heldfilechanges.h"
#include "vesk/restoremark.h"
#include "vesk/userdataforui.h"
#include "vesk/xtszcontentpanel.h"

#include "../settingspanelrun.h"

namespace {

struct Options
{
    int restores = 60;
    int files = 300;
    int kb = 96;
    int uploads = 8;
    int uploadFiles = 2400;
    int fetches = 20000;
};

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); ++i) {
        const QString a = args.at(i);
        const int value = args.at(i + 1).toInt();
        if (a == QLatin1String("--restores"))
            o.restores = value, ++i;
        else if (a == QLatin1String("--files"))
            o.files = value, ++i;
        else if (a == QLatin1String("--kb"))
            o.kb = value, ++i;
        else if (a == QLatin1String("--uploads"))
            o.uploads = value, ++i;
        else if (a == QLatin1String("--upload-files"))
            o.uploadFiles = value, ++i;
        else if (a == QLatin1String("--fetches"))
            o.fetches = value, ++i;
    }
    return o;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Files below folder, hidden ones too.
int filesBelow(const QString& folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

bool isLink(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The folder at path back as a folder: the link removed, the folder moved
// aside put back (or, when path is a folder again, removed).
void putBack(const QString& path, const QString& aside)
{
    if (isLink(path))
        ::unlink(QFile::encodeName(path).constData());
    if (QFileInfo::exists(aside) && !QFileInfo::exists(path))
        ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData());
    QDir(aside).removeRecursively();
}

// Swaps the folder at path for a link to outside and back, again and again,
// until stop; the number of swaps.
int toggle(const QString& path, const QString& aside, const QString& outside, const std::atomic<bool>& stop)
{
    const QByteArray folder = QFile::encodeName(path);
    const QByteArray moved = QFile::encodeName(aside);
    const QByteArray target = QFile::encodeName(outside);
    int swaps = 0;
    while (!stop) {
        if (::rename(folder.constData(), moved.constData()) == 0 && ::symlink(target.constData(), folder.constData()) == 0)
            ++swaps;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ::unlink(folder.constData());
        ::rename(moved.constData(), folder.constData());
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return swaps;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(SettingsPanelRun::quiet);
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    const Options options = parse(app.arguments());

    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/bench_linkrace-XXXXXX"));
    if (!temporary.isValid()) {
        out << "no work folder\n";
        return 1;
    }
    const QString work = temporary.path() + QLatin1Char('/');
    const QString data = work + QStringLiteral("data/");
    const QString outside = work + QStringLiteral("outside");
    QDir().mkpath(data + QStringLiteral("db"));
    QDir().mkpath(outside);
    QString database = data + QStringLiteral("db/adb.db");
    if (!QFile::copy(QStringLiteral(VESK_PROGRAM_DIR "/adb"), database)) {
        out << "template database missing in " << VESK_PROGRAM_DIR << '\n';
        return 1;
    }
    FileLogger logger(data + QStringLiteral("log/"));
    SettingsPanelRun run;
    if (!run.start(data, database, QStringLiteral(VESK_ADMIN_PASSWORD)))
        return 1;
    Business* business = run.business;
    BuVeskArchiveCategoryData* category = business->archiveData.companies.first()->categories.first();
    const QString categoryFolder = data + QStringLiteral("files/") + category->category.name + QLatin1Char('/');
    XtszContentPanel& panel = *run.panel;
    QString& chosen = run.chosen;
    QStringList& messages = run.messages;

    // 原文还原 with the folder swapped once, 0 to 38 ms after the mark appears.
    const QString swapped = categoryFolder + QStringLiteral("卷");
    const QString aside = swapped + QStringLiteral(".moved");
    chosen = work + QStringLiteral("backup");
    for (int i = 0; i < options.files; ++i)
        writeFile(chosen + QLatin1Char('/') + category->category.name + QStringLiteral("/卷/%1.pdf").arg(i, 4, 10, QLatin1Char('0')),
                  QByteArray(options.kb * 1024, char('a' + i % 26)));
    int restoreRunsOutside = 0;
    int restoreFilesOutside = 0;
    int restoreRunsNamed = 0;
    int restoreSwapped = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 restoring = 0;
    for (int run = 0; run < options.restores; ++run) {
        putBack(swapped, aside);
        QDir(swapped).removeRecursively();
        for (int i = 0; i < options.files; i += 7)
            writeFile(swapped + QStringLiteral("/%1.pdf").arg(i, 4, 10, QLatin1Char('0')), "old");
        messages.clear();
        std::atomic<bool> ended{false};
        std::atomic<bool> done{false};
        const int delayMs = QRandomGenerator::global()->bounded(39);
        std::thread attacker([&]() {
            const QByteArray mark = QFile::encodeName(RestoreMark::file(data));
            struct stat status;
            while (::lstat(mark.constData(), &status) != 0) {
                if (ended)
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            // Only while the restore still runs.
            if (::lstat(mark.constData(), &status) != 0)
                return;
            done = ::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(aside).constData()) == 0
                   && ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(swapped).constData()) == 0;
        });
        QElapsedTimer took;
        took.start();
        panel.findChild<QAbstractButton*>(QStringLiteral("restoreFiles_toolButton"))->click();
        restoring += took.elapsed();
        ended = true;
        attacker.join();
        restoreSwapped += done ? 1 : 0;
        const int written = filesBelow(outside);
        restoreFilesOutside += written;
        restoreRunsOutside += written > 0 ? 1 : 0;
        restoreRunsNamed += messages.value(0).contains(QStringLiteral("是链接")) ? 1 : 0;
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        RestoreMark::clear(data);
    }
    putBack(swapped, aside);
    out << QStringLiteral("原文还原: ") << options.restores << " runs of " << options.files << " files, the folder swapped in "
        << restoreSwapped << " of them while it ran (0-38 ms after the mark): " << restoreFilesOutside
        << " files written outside, in " << restoreRunsOutside << " runs; the link named in " << restoreRunsNamed
        << " runs (" << restoring / qMax(1, options.restores) << " ms a restore)\n";
    out.flush();

    // 批量上传 with the folder swapped for the link and back, again and again.
    const QString scans = work + QStringLiteral("scans/");
    QStringList sources;
    QStringList names;
    for (int i = 0; i < options.uploadFiles; ++i) {
        const QString name = QStringLiteral("卷/%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        writeFile(scans + name, "scan " + QByteArray::number(i));
        sources << scans + name;
        names << name;
    }
    int uploadFilesOutside = 0;
    int uploadRunsOutside = 0;
    int uploadCopied = 0;
    int uploadLinked = 0;
    int uploadSwaps = 0;
    clock.restart();
    for (int run = 0; run < options.uploads; ++run) {
        putBack(swapped, aside);
        QDir(swapped).removeRecursively();
        QDir().mkpath(swapped);
        HeldFileChanges::Upload upload(QString(), data, business->session(), category, categoryFolder);
        if (!upload.read(sources, names).isEmpty()) {
            out << "the upload could not read its files\n";
            return 1;
        }
        std::atomic<bool> stop{false};
        int swaps = 0;
        std::thread attacker([&]() { swaps = toggle(swapped, aside, outside, stop); });
        for (int i = 0; i < sources.size(); ++i) {
            QString error;
            const HeldFileChanges::Upload::Step step = upload.before(i, &error);
            bool linked = step == HeldFileChanges::Upload::Linked;
            if (step == HeldFileChanges::Upload::Write) {
                QString cause;
                if (upload.write(i, &cause, &linked))
                    ++uploadCopied;
            }
            uploadLinked += linked ? 1 : 0;
        }
        stop = true;
        attacker.join();
        uploadSwaps += swaps;
        putBack(swapped, aside);
        const int written = filesBelow(outside);
        uploadFilesOutside += written;
        uploadRunsOutside += written > 0 ? 1 : 0;
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
    }
    out << QStringLiteral("批量上传: ") << options.uploads << " runs of " << options.uploadFiles << " files, " << uploadSwaps
        << " swaps: " << uploadCopied << " copied, " << uploadLinked << " left behind the link, " << uploadFilesOutside
        << " files written outside, in " << uploadRunsOutside << " runs (" << clock.elapsed() / 1000.0 << " s)\n";
    out.flush();

    // The web fetch: the registered file opened as the web service opens it
    // when it is fetched, its folder swapped for a link to a folder holding a
    // file of the same name and back, again and again.
    putBack(swapped, aside);
    writeFile(swapped + QStringLiteral("/x.pdf"), "the category's file");
    writeFile(outside + QStringLiteral("/x.pdf"), "outside");
    struct stat outsideFile;
    ::stat(QFile::encodeName(outside + QStringLiteral("/x.pdf")).constData(), &outsideFile);
    const QString registered = swapped + QStringLiteral("/x.pdf");
    int servedInside = 0;
    int servedOutside = 0;
    int refused = 0;
    std::atomic<bool> stop{false};
    int swaps = 0;
    clock.restart();
    std::thread attacker([&]() { swaps = toggle(swapped, aside, outside, stop); });
    for (int i = 0; i < options.fetches; ++i) {
        const int fd = ServiceGetFile::servedFile(registered);
        if (fd < 0) {
            ++refused;
            continue;
        }
        struct stat status;
        const bool isOutside = ::fstat(fd, &status) == 0 && status.st_dev == outsideFile.st_dev
                               && status.st_ino == outsideFile.st_ino;
        ++(isOutside ? servedOutside : servedInside);
        ::close(fd);
    }
    stop = true;
    attacker.join();
    putBack(swapped, aside);
    out << "web fetch: " << options.fetches << " fetches, " << swaps << " swaps: " << servedInside
        << " served the category's file, " << refused << " refused, " << servedOutside << " served a file outside ("
        << clock.elapsed() / 1000.0 << " s)\n";
    out.flush();
    return restoreFilesOutside + uploadFilesOutside + servedOutside == 0 ? 0 : 2;
}
