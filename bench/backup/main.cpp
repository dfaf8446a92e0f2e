// Prints, in one run, for a generated data directory (electronic files, a
// full-text index, the report templates and a database with many records,
// each of the first --files records holding one of the files):
//  - the one-key backup through the settings panel beside `cp -r` of the same
//    folders (goal: at least 0.8 of the speed of cp -r);
//  - the one-key restore beside `cp -r` of the backup back into the data directory;
//  - the longest time between two updates of the progress dialog (goal: 200 ms);
//  - the files copied after a click on the progress dialog's cancel button
//    (goal: at most one);
//  - the probe of a chosen folder (one look-up in each folder of the data
//    directory): its time;
//  - the login check and the 原文还原 run again after an unfinished one whose
//    list of cleared records holds 1,700,000 ids no record holds (63 MB):
//    their time and memory, and that neither counts them.
//
// Usage: bench_backup [--files N] [--kb K] [--records R] [--rounds N] [--dir FOLDER] [--keep]
// The defaults (2,000 files of 100 KB, 100,000 records) run in a minute or two;
// the full run is --files 20000 --kb 100 --records 1000000 (about 2 GB of files:
// give --dir a folder on a disk with room for four copies). Each figure is the
// best of --rounds alternating runs (default 3).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>

#include "business/business.h"
#include "journal/filelogger.h"
#include "textfind/fullsearchtext.h"
#include "vesk/desktophooks.h"
#include "vesk/placeprobe.h"
#include "vesk/userdataforui.h"
#include "vesk/restoremark.h"
#include "vesk/xtszcontentpanel.h"

#include "../peakmemory.h"
#include "../settingspanelrun.h"

namespace {

struct Options
{
    int files = 2000;
    int kb = 100;
    int records = 100000;
    int rounds = 3;
    QString dir;
    bool keep = false;
};

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString next = args.value(i + 1);
        if (a == QLatin1String("--files"))
            o.files = next.toInt(), ++i;
        else if (a == QLatin1String("--kb"))
            o.kb = next.toInt(), ++i;
        else if (a == QLatin1String("--records"))
            o.records = next.toInt(), ++i;
        else if (a == QLatin1String("--rounds"))
            o.rounds = qMax(1, next.toInt()), ++i;
        else if (a == QLatin1String("--dir"))
            o.dir = next, ++i;
        else if (a == QLatin1String("--keep"))
            o.keep = true;
    }
    return o;
}

qint64 folderBytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// The name of a generated file below its category's folder.
QString fileName(int i)
{
    return QStringLiteral("门类%1/%2/%3.pdf").arg(i % 20).arg(2000 + i % 24).arg(i, 6, 10, QLatin1Char('0'));
}

// Fills the first record table of a standard category with generated records,
// the first heldFiles of them holding one generated file each; *category
// receives the category's name, the folder of those files.
bool fillDatabase(const QString& file, int records, int heldFiles, QString* category)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_stmt* find = nullptr;
    QString tableName;
    if (sqlite3_prepare_v2(db,
                           "SELECT tablename, name FROM sys_archives_category WHERE companyid = "
                           "'00000000-0000-0000-0000-000000000000' ORDER BY tablename LIMIT 1",
                           -1, &find, nullptr)
            == SQLITE_OK
        && sqlite3_step(find) == SQLITE_ROW) {
        tableName = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(find, 0)));
        *category = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(find, 1)));
    }
    sqlite3_finalize(find);
    const QString table = tableName + QStringLiteral("_1");
    if (tableName.isEmpty()) {
        sqlite3_close(db);
        return false;
    }
    const QByteArray sql = QStringLiteral("INSERT INTO \"%1\"(sys_id, sys_userorder, c1, c2, c3, c4, c5, c6) "
                                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                               .arg(table)
                               .toUtf8();
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < records; ++i) {
        const QByteArray id = QByteArray::number(0x10000000LL + i, 16).rightJustified(36, '0');
        const QByteArray title = QStringLiteral("关于第%1号文件归档整理情况的请示报告").arg(i).toUtf8();
        const QByteArray year = QByteArray::number(2000 + i % 24);
        sqlite3_bind_text(insert, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i + 1);
        sqlite3_bind_text(insert, 3, "Z001", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, year.constData(), year.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, "Y", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, "BGS", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, title.constData(), title.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 8, "办公室", -1, SQLITE_STATIC);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const QByteArray rows = QStringLiteral("INSERT INTO \"%1_files\"(sys_id, archiveid, filename) VALUES(?1, ?2, ?3)")
                                .arg(tableName)
                                .toUtf8();
    ok = ok && sqlite3_prepare_v2(db, rows.constData(), -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < qMin(records, heldFiles); ++i) {
        const QByteArray id = QByteArray::number(0x20000000LL + i, 16).rightJustified(36, '0');
        const QByteArray record = QByteArray::number(0x10000000LL + i, 16).rightJustified(36, '0');
        const QByteArray name = fileName(i).toUtf8();
        sqlite3_bind_text(insert, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, record.constData(), record.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name.constData(), name.size(), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok;
}

bool makeFiles(const QString& folder, int count, int kb)
{
    QByteArray block(kb * 1024, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint32*>(block.data());
    for (int i = 0; i < block.size() / 4; ++i)
        words[i] = QRandomGenerator::global()->generate();
    for (int i = 0; i < count; ++i) {
        const QString path = folder + fileName(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        block[0] = char(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(block) != block.size())
            return false;
    }
    return true;
}

bool makeIndex(const QString& dataPath, int documents)
{
    FullSearchText index(QString(), dataPath);
    if (!index.beginIndexWrite())
        return false;
    const QString text = QStringLiteral("档案管理系统全文检索测试文本，包括收集整理利用各个环节。").repeated(60);
    for (int i = 0; i < documents; ++i) {
        if (!index.indexWrite({QStringLiteral("AID"), QStringLiteral("CATID"), QStringLiteral("TEXT")},
                              {QStringLiteral("A%1").arg(i), QStringLiteral("C1"), text + QString::number(i)}))
            return false;
    }
    return index.endIndexWrite(true);
}

// Runs cp -r of the given parts that exist below from into to; milliseconds, -1
// on failure.
// Writes the dirty pages out, so that each timed copy starts from the same state
// and no copy pays for the writes of the one before.
void settle()
{
    QProcess::execute(QStringLiteral("sync"), {});
}

qint64 copyWithCp(const QString& from, const QString& to, const QStringList& parts)
{
    QStringList args{QStringLiteral("-r")};
    for (const QString& part : parts) {
        if (QFileInfo::exists(from + part))
            args << from + part;
    }
    QDir().mkpath(to);
    args << to;
    settle();
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("cp"), args);
    return rc == 0 ? timer.elapsed() : -1;
}

// Milliseconds of one check pragma over the whole file, read only; -1 when
// it does not answer "ok".
qint64 timeCheck(const QString& file, const char* pragma)
{
    sqlite3* db = nullptr;
    qint64 ms = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        QElapsedTimer timer;
        timer.start();
        if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW
            && qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok") == 0)
            ms = timer.elapsed();
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ms;
}

QString mbps(qint64 bytes, qint64 ms)
{
    return QString::number(ms > 0 ? bytes / 1048576.0 / (ms / 1000.0) : 0.0, 'f', 1) + QStringLiteral(" MB/s");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(SettingsPanelRun::quiet);
    QTextStream out(stdout);
    const Options options = parse(app.arguments());

    QTemporaryDir temporary(options.dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_backup-XXXXXX")
                                                  : options.dir + QStringLiteral("/bench_backup-XXXXXX"));
    temporary.setAutoRemove(!options.keep);
    if (!temporary.isValid()) {
        out << "no work folder\n";
        return 1;
    }
    const QString work = temporary.path() + QLatin1Char('/');
    const QString data = work + QStringLiteral("data/");
    QDir().mkpath(data + QStringLiteral("db"));
    QString database = data + QStringLiteral("db/adb.db");
    if (!QFile::copy(QStringLiteral(VESK_PROGRAM_DIR "/adb"), database)) {
        out << "template database missing in " << VESK_PROGRAM_DIR << '\n';
        return 1;
    }
    out << "Backup benchmark: " << options.files << " files of " << options.kb << " KB, " << options.records
        << " records\n";
    out.flush();
    QElapsedTimer setup;
    setup.start();
    // The records hold the files, in the category's folder.
    QString category;
    if (!fillDatabase(database, options.records, options.files, &category)
        || !makeFiles(data + QStringLiteral("files/") + category + QLatin1Char('/'), options.files, options.kb)
        || !makeIndex(data, qMax(100, options.files / 10))) {
        out << "fixture failed\n";
        return 1;
    }
    QDir().mkpath(data + QStringLiteral("xlsx"));
    QDirIterator templates(QStringLiteral(VESK_PROGRAM_DIR "/xlsx"), {QStringLiteral("*.xlsx")}, QDir::Files);
    while (templates.hasNext()) {
        templates.next();
        QFile::copy(templates.filePath(), data + QStringLiteral("xlsx/") + templates.fileName());
    }
    const qint64 bytes = folderBytes(data);
    out << "data directory: " << QString::number(bytes / 1048576.0, 'f', 1) << " MB (database "
        << QString::number(QFileInfo(database).size() / 1048576.0, 'f', 1) << " MB), made in "
        << setup.elapsed() / 1000.0 << " s\n";
    out.flush();

    FileLogger logger(data + QStringLiteral("log/"));
    SettingsPanelRun run;
    if (!run.start(data, database, QStringLiteral(VESK_ADMIN_PASSWORD)))
        return 1;
    Business* business = run.business;
    UserDataForUI& context = run.context;
    XtszContentPanel& panel = *run.panel;
    panel.resize(1000, 200);
    panel.show();
    QString& chosen = run.chosen;
    QStringList& messages = run.messages;
    // The gaps between two updates of the progress bar, from the walk's start.
    QElapsedTimer sinceUpdate;
    qint64 longestGap = 0;
    QString longestWhere;
    QProgressDialog* watched = nullptr;
    int copiedSoFar = 0;
    DesktopHooks::progressHook = [&](QProgressDialog* dialog, int, int count) {
        copiedSoFar = count;
        if (dialog == watched)
            return;
        watched = dialog;
        sinceUpdate.start();
        QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, dialog, [&, dialog]() {
            if (sinceUpdate.elapsed() > longestGap) {
                longestGap = sinceUpdate.elapsed();
                longestWhere = dialog->windowTitle() + QStringLiteral(", after file ") + QString::number(copiedSoFar);
            }
            sinceUpdate.restart();
        });
    };
    auto click = [&panel](const char* name) { panel.findChild<QAbstractButton*>(QLatin1String(name))->click(); };

    // Backup and restore, each beside cp -r, in alternating rounds (the disk is
    // shared): the best time of each is kept.
    const QStringList folders{QStringLiteral("files"), QStringLiteral("fullsearchindex"), QStringLiteral("xlsx")};
    qint64 cpBackup = -1, oneKeyBackup = -1, cpRestore = -1, oneKeyRestore = -1;
    auto best = [](qint64& kept, qint64 ms) { kept = kept < 0 ? ms : qMin(kept, ms); };
    chosen = work + QStringLiteral("backup");
    QDir().mkpath(chosen);
    QElapsedTimer timer;
    for (int round = 0; round < options.rounds; ++round) {
        QDir(work + QStringLiteral("cp-backup")).removeRecursively();
        best(cpBackup, copyWithCp(data, work + QStringLiteral("cp-backup/"), folders + QStringList{"db"}));
        // Both write into an empty folder: replacing the files of an earlier
        // backup costs the file system more than writing new ones.
        QDir(chosen).removeRecursively();
        QDir().mkpath(chosen);
        settle();
        timer.start();
        click("oneKeyBackup_toolButton");
        best(oneKeyBackup, timer.elapsed());
        // cp -r of the backup's folders over the data directory, as the restore
        // replaces them, and of its database into a folder of its own (the live
        // database is not overwritten under its open connection).
        best(cpRestore, copyWithCp(chosen + QLatin1Char('/'), data, folders)
                            + copyWithCp(chosen + QLatin1Char('/'), work + QStringLiteral("cp-db/"), {"db"}));
        settle();
        timer.restart();
        click("oneKeyRestore_toolButton");
        best(oneKeyRestore, timer.elapsed());
    }
    out << "one-key backup:  " << oneKeyBackup << " ms, " << mbps(bytes, oneKeyBackup) << "; cp -r " << cpBackup
        << " ms, " << mbps(bytes, cpBackup) << "; ratio to cp -r "
        << QString::number(double(cpBackup) / oneKeyBackup, 'f', 2) << " (goal >= 0.80)\n";
    out << "one-key restore: " << oneKeyRestore << " ms, " << mbps(bytes, oneKeyRestore) << "; cp -r " << cpRestore
        << " ms, " << mbps(bytes, cpRestore) << "; ratio to cp -r "
        << QString::number(double(cpRestore) / oneKeyRestore, 'f', 2) << " (goal >= 0.80)\n";
    out << "  " << messages.value(messages.size() - 2) << " / "
        << messages.value(messages.size() - 1).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    out << "longest time between progress updates: " << longestGap << " ms (goal <= 200 ms; " << longestWhere
        << ")\n";
    out.flush();

    // Where the time goes: each step of a backup alone, beside cp of the same.
    {
        const QString steps = work + QStringLiteral("steps/");
        QDir(steps).removeRecursively();
        QDir().mkpath(steps + QStringLiteral("files"));
        QString from = data + QStringLiteral("files/");
        QString to = steps + QStringLiteral("files/");
        int count = 0;
        settle();
        timer.restart();
        panel.backupFolder(from, to, count);
        const qint64 walk = timer.elapsed();
        bool copied = false;
        settle();
        timer.restart();
        FullSearchText::backupIndex(data, steps + QStringLiteral("fullsearchindex/"), &copied);
        const qint64 index = timer.elapsed();
        QString db = steps + QStringLiteral("adb.db");
        settle();
        timer.restart();
        Business::dbBackup(db);
        const qint64 database = timer.elapsed();
        QDir(steps).removeRecursively();
        const qint64 cpFiles = copyWithCp(data, steps, {QStringLiteral("files")});
        QDir(steps).removeRecursively();
        const qint64 cpDb = copyWithCp(data, steps, {QStringLiteral("db")});
        QDir(steps).removeRecursively();
        out << "backup steps: files " << walk << " ms (cp -r " << cpFiles << " ms), index " << index
            << " ms, database " << database << " ms (cp -r " << cpDb << " ms)\n";
    }

    // Where the time goes: each step of a restore alone.
    {
        QString from = chosen + QStringLiteral("/files/");
        QString to = data + QStringLiteral("files/");
        int count = 0;
        settle();
        timer.restart();
        panel.restoreFolder(from, to, count);
        const qint64 walk = timer.elapsed();
        bool copied = false;
        timer.restart();
        FullSearchText::restoreIndex(chosen + QStringLiteral("/fullsearchindex/"), data, &copied);
        const qint64 index = timer.elapsed();
        QString db = chosen + QStringLiteral("/db/adb.db");
        timer.restart();
        Business::dbCheckBackup(db);
        const qint64 check = timer.elapsed();
        timer.restart();
        business->dbRestore(db);
        const qint64 restore = timer.elapsed();
        timer.restart();
        context.reloadConfiguration();
        const qint64 reload = timer.elapsed();
        const qint64 cpFiles = copyWithCp(chosen + QLatin1Char('/'), data, {QStringLiteral("files")});
        out << "restore steps: files " << walk << " ms (cp -r " << cpFiles << " ms), index " << index
            << " ms, database check " << check << " ms, database restore " << restore << " ms, reload " << reload
            << " ms\n";
        // The depth of the check a restore makes, by its cost on the backup's
        // database (the restore runs quick_check).
        const qint64 quick = timeCheck(db, "PRAGMA quick_check");
        const qint64 full = timeCheck(db, "PRAGMA integrity_check");
        out << "database check of " << QString::number(QFileInfo(db).size() / 1048576.0, 'f', 1)
            << " MB: quick_check " << quick << " ms, integrity_check " << full << " ms\n";
    }

    // The probe every backup and restore makes of the folder the user chose:
    // one entry made and removed, one look-up in each folder of the data
    // directory.
    {
        int folders = 1;
        QDirIterator below(data, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            below.next();
            ++folders;
        }
        const QString chosen = temporary.filePath(QStringLiteral("probed"));
        QDir().mkpath(chosen);
        const BuFolder open = BuFolder::open(chosen);
        const PlaceProbe probe(data);
        qint64 best = -1;
        PlaceProbe::Result result = PlaceProbe::Untold;
        for (int round = 0; round < qMax(3, options.rounds); ++round) {
            QElapsedTimer probed;
            probed.start();
            QString alias;
            int error = 0;
            result = probe.probe(open, &alias, &error);
            const qint64 took = probed.nsecsElapsed() / 1000;
            best = best < 0 ? took : qMin(best, took);
        }
        QDir(chosen).removeRecursively();
        out << "probe of the chosen folder: " << folders << " folders of the data directory looked in, " << best
            << " us" << (result == PlaceProbe::Outside ? "" : " (not told outside!)") << '\n';
    }

    // Cancel: a click on the cancel button while the files backup runs.
    int copiedAtClick = -1;
    watched = nullptr;
    QTimer::singleShot(qMax(50, int(oneKeyBackup / 10)), [&]() {
        if (!watched)
            return;
        copiedAtClick = copiedSoFar;
        watched->findChild<QPushButton*>()->click();
    });
    chosen = work + QStringLiteral("cancelled");
    QDir().mkpath(chosen);
    click("backupFiles_toolButton");
    int copied = 0;
    QDirIterator it(chosen, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++copied;
    }
    out << "cancel: clicked after " << copiedAtClick << " files, stopped after " << copied
        << " (goal: at most one more)\n";
    out << "  " << messages.value(messages.size() - 1) << '\n';

    // An unfinished 原文还原 whose list of cleared records holds 1,700,000 ids
    // that no record holds (63 MB): what the next login and the restore run
    // again take, and what they tell. Neither may count them.
    const QString again = work + QStringLiteral("files-again/");
    QDir().mkpath(again + QStringLiteral("门类0/again"));
    for (int i = 0; i < 650; ++i) {
        QFile file(again + QStringLiteral("门类0/again/%1.pdf").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1024, char('a' + i % 26))) != 1024)
            return 1;
    }
    RestoreMark::set(data, again, RestoreMark::Files);
    {
        QFile list(data + QStringLiteral(".restore-cleared"));
        if (!list.open(QIODevice::WriteOnly))
            return 1;
        QByteArray lines;
        for (int i = 0; i < 1700000; ++i) {
            lines += QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + '\n';
            if (lines.size() > (1 << 20)) {
                list.write(lines);
                lines.clear();
            }
        }
        list.write(lines);
        out << "list of cleared records: " << QString::number(list.size() / 1048576.0, 'f', 1) << " MB\n";
    }
    PeakMemory::resetPeak();
    double before = PeakMemory::residentMegabytes();
    timer.restart();
    const QString told = RestoreMark::check(data);
    out << "login check: " << timer.elapsed() << " ms, +" << QString::number(PeakMemory::peakMegabytes() - before, 'f', 0)
        << " MB; " << (told.contains(QStringLiteral("已清除")) ? "counts cleared records" : "counts none") << '\n';
    messages.clear();
    chosen = again;
    PeakMemory::resetPeak();
    before = PeakMemory::residentMegabytes();
    timer.restart();
    click("restoreFiles_toolButton");
    out << "files restore run again: " << timer.elapsed() << " ms, +"
        << QString::number(PeakMemory::peakMegabytes() - before, 'f', 0) << " MB\n  "
        << QString(messages.value(messages.size() - 1)).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';

    DesktopHooks::reset();
    panel.close();
    return 0;
}
