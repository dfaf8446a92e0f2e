/*
 * Tests the operation log through FileLogger in a temporary folder, reading the files back as a
 * viewer would: the month's file chain, split into lines. Qt Test runs the slots in declaration
 * order. The first two need the process-wide sink with no folder yet, and each later test points
 * the sink at a folder of its own. The cases cover the waiting queue, the line layout, escapes,
 * field bounds, concurrent writers, continuing an existing chain and a folder that cannot be
 * created.
 */
#include "journal/filelogger.h"

#include <QtTest>

#include <QDate>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString month()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMM"));
}

// The month's files as the log viewer reads them: the monthly file, then its
// continuations until one is missing.
QStringList chain(const QString& dir)
{
    QStringList files;
    // The scan stops at the first missing index, like the sink's own scan, so a gap hides the
    // later files.
    const QString base = dir + QLatin1Char('/') + month() + QLatin1String(".log");
    for (int i = 0;; ++i) {
        const QString path = i == 0 ? base : base + QLatin1Char('.') + QString::number(i);
        if (!QFileInfo::exists(path))
            break;
        files << path;
    }
    return files;
}

QStringList readLines(const QString& dir)
{
    QStringList lines;
    for (const QString& path : chain(dir)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        const QList<QByteArray> parts = all.split('\n');
        // Every line is finished: the file ends with a line break.
        if (!all.isEmpty() && !all.endsWith('\n'))
            lines << QStringLiteral("<unfinished>");
        for (const QByteArray& p : parts) {
            if (!p.isEmpty())
                lines << QString::fromUtf8(p);
        }
    }
    return lines;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestFileLogger : public QObject
{
    Q_OBJECT

private slots:
    void linesWithoutAFolderGoToTheFallback();
    void linesBeforeTheFolderAreKept();
    void lineLayout();
    void escapes_data();
    void escapes();
    void longFieldsAreCut();
    void concurrentWritersGiveWholeLines();
    void goesOnInTheLastFileOfTheChain();
    void unwritableFolderDoesNotFail();

private:
    // The folder is removed with its contents when the test object is destroyed, together with
    // every folder made below it.
    QTemporaryDir m_dir;
};

void TestFileLogger::linesWithoutAFolderGoToTheFallback()
{
    // Must run first: no folder is known yet. Without a fallback the lines wait.
    QCOMPARE(FileLogger::logDirectory(), QString());
    FileLogger().write(QStringLiteral("张三"), QStringLiteral("login"), QStringLiteral("用户名或密码不正确！"));
    // There is no fallback yet, so this call must leave the line waiting.
    FileLogger::writePending();
    const QString fallback = m_dir.filePath(QStringLiteral("config/log"));
    FileLogger::setFallbackDirectory(fallback + QLatin1Char('/'));
    FileLogger().write(QStringLiteral("李四"), QStringLiteral("login"), QStringLiteral("用户名或密码不正确！"));
    // Setting a fallback writes nothing by itself; the lines still wait.
    QVERIFY(!QFileInfo::exists(fallback));

    // The program ends without a folder: both lines, in order, in the fallback.
    FileLogger::writePending();
    // The fallback serves the queue only, so the sink still has no folder.
    QCOMPARE(FileLogger::logDirectory(), QString());
    QStringList lines = readLines(fallback);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QStringLiteral("\t张三\tlogin\t用户名或密码不正确！")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("\t李四\tlogin\t用户名或密码不正确！")));

    // Written once: a second call adds nothing.
    FileLogger::writePending();
    QCOMPARE(readLines(fallback).size(), 2);
}

void TestFileLogger::linesBeforeTheFolderAreKept()
{
    // Must run before any folder is set.
    QCOMPARE(FileLogger::logDirectory(), QString());
    FileLogger().write(QStringLiteral("admin"), QStringLiteral("login"), QStringLiteral("early"));
    const QString dir = m_dir.filePath(QStringLiteral("early/log"));
    // Setting the folder writes the line queued above, and the trailing slash is cleaned away, so
    // logDirectory() equals dir.
    FileLogger owner(dir + QLatin1Char('/'));
    QCOMPARE(FileLogger::logDirectory(), dir);
    const QStringList lines = readLines(dir);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral("\tadmin\tlogin\tearly")));
}

void TestFileLogger::lineLayout()
{
    const QString dir = m_dir.filePath(QStringLiteral("layout"));
    // Only this logger sets the folder; the one below is made without a folder and writes into it.
    FileLogger owner(dir);
    {
        FileLogger logger;
        logger.write(QStringLiteral("张三"), QStringLiteral("add"), QStringLiteral("文书档案-文件-ABC"));
    }
    const QStringList lines = readLines(dir);
    QCOMPARE(lines.size(), 1);
    const QStringList fields = lines.first().split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 4);
    QVERIFY(QDateTime::fromString(fields.at(0), QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
    QCOMPARE(fields.at(1), QStringLiteral("张三"));
    QCOMPARE(fields.at(2), QStringLiteral("add"));
    QCOMPARE(fields.at(3), QStringLiteral("文书档案-文件-ABC"));
}

void TestFileLogger::escapes_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("written");
    QTest::newRow("line break") << "a\nb"
                                << "a\\nb";
    // Every CR, LF and tab is escaped, so the injected timestamp and names stay inside the detail
    // field.
    QTest::newRow("forged line") << "x\r\n2026-01-01 00:00:00\tadmin\tlogin\t"
                                 << "x\\r\\n2026-01-01 00:00:00\\tadmin\\tlogin\\t";
    // The input is C, colon, backslash, n; doubling the backslash keeps it from reading as an
    // escaped line break.
    QTest::newRow("backslash") << "C:\\n"
                               << "C:\\\\n";
    QTest::newRow("bell") << QString(QChar(7)) << "\\u0007";
    QTest::newRow("next line") << QString(QChar(0x85)) << "\\u0085";
    QTest::newRow("line separator") << QString(QChar(0x2028)) << "\\u2028";
    QTest::newRow("plain chinese") << "机构（问题）"
                                   << "机构（问题）";
}

void TestFileLogger::escapes()
{
    QFETCH(QString, detail);
    QFETCH(QString, written);
    QCOMPARE(FileLogger::escape(detail), written);
    // Each data row gets its own folder, so each row reads back exactly its own line.
    const QString dir = m_dir.filePath(QStringLiteral("escape-") + QString::fromLatin1(QTest::currentDataTag()));
    FileLogger owner(dir);
    // The user field also carries a line break, which is checked in its escaped form in the line.
    owner.write(QStringLiteral("u\nser"), QStringLiteral("update"), detail);
    const QStringList lines = readLines(dir);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral("\tu\\nser\tupdate\t") + written));
}

void TestFileLogger::longFieldsAreCut()
{
    const QString dir = m_dir.filePath(QStringLiteral("cut"));
    FileLogger owner(dir);
    // A megabyte of name, a path at its bound, control characters past the bound,
    // and a character outside the basic plane across the cut.
    const QString huge(1024 * 1024, QLatin1Char('n'));
    const QString atBound(FileLogger::maxDetailLength, QLatin1Char('p'));
    const QString controls = QString(FileLogger::maxUserLength, QChar(7)) + QStringLiteral("tail");
    const QString split = QString(FileLogger::maxUserLength - 1, QLatin1Char('a')) + QStringLiteral("😀");
    // First line: the user is cut to 256 with the mark giving 1048576, while the detail, exactly
    // at 4096, is kept whole because the bound is inclusive.
    owner.write(huge, QStringLiteral("login"), atBound);
    // Second line: 256 bell characters plus "tail" is 260 units, cut to 256. Each is escaped to
    // six characters, so the field is 1536 characters and the mark shows 260.
    owner.write(controls, QStringLiteral("login"), huge);
    // Third line: 255 'a' plus a surrogate pair is 257 units; the high surrogate sits at the cut,
    // so only the 255 'a' remain.
    owner.write(split, QStringLiteral("login"), QString());
    const QStringList lines = readLines(dir);
    QCOMPARE(lines.size(), 3);

    QStringList fields = lines.at(0).split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(1), QString(FileLogger::maxUserLength, QLatin1Char('n')) + QStringLiteral("…[已截断，原长1048576字符]"));
    QCOMPARE(fields.at(3), atBound);

    fields = lines.at(1).split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(1), QStringLiteral("\\u0007").repeated(FileLogger::maxUserLength)
                               + QStringLiteral("…[已截断，原长%1字符]").arg(controls.size()));
    QCOMPARE(fields.at(3), QString(FileLogger::maxDetailLength, QLatin1Char('n')) + QStringLiteral("…[已截断，原长1048576字符]"));

    fields = lines.at(2).split(QLatin1Char('\t'));
    QCOMPARE(fields.at(1), QString(FileLogger::maxUserLength - 1, QLatin1Char('a'))
                               + QStringLiteral("…[已截断，原长%1字符]").arg(split.size()));
    // The three lines come to about 10 KB from about two million characters of input.
    QVERIFY(lines.join(QString()).toUtf8().size() < 20 * 1024);
}

void TestFileLogger::concurrentWritersGiveWholeLines()
{
    const QString dir = m_dir.filePath(QStringLiteral("threads"));
    FileLogger owner(dir);
    const qint64 oldLimit = FileLogger::maxFileSize();
    // A 64 KiB limit spreads the roughly 520 KB of output, 8000 lines of about 65 bytes, over
    // about eight files.
    FileLogger::setMaxFileSize(64 * 1024);
    const int threads = 8;
    const int writes = 1000;
    QList<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int k = 0; k < writes; ++k) {
                // A fresh default logger per write still reaches the one shared sink and its lock.
                FileLogger logger;
                logger.write(QStringLiteral("user%1").arg(t), QStringLiteral("insert"),
                             QStringLiteral("门类-文件-%1-%2\n第二行").arg(t).arg(k));
            }
        });
        workers.last()->start();
    }
    for (QThread* w : workers) {
        w->wait();
        delete w;
    }
    // The limit is restored before any check, since a failed check returns early and would leave
    // the small limit for later tests.
    FileLogger::setMaxFileSize(oldLimit);

    const QStringList files = chain(dir);
    QVERIFY2(files.size() > 3, "the size limit starts continuation files");
    // Continuations are consecutive: every file in the folder is in the chain.
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), files.size());
    for (const QString& f : files)
        QVERIFY(QFileInfo(f).size() <= 64 * 1024);

    const QStringList lines = readLines(dir);
    QCOMPARE(lines.size(), threads * writes);
    QSet<QString> seen;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields.at(2), QStringLiteral("insert"));
        QVERIFY(fields.at(3).endsWith(QStringLiteral("\\n第二行")));
        QVERIFY(fields.at(3).startsWith(QStringLiteral("门类-文件-")));
        seen.insert(fields.at(3));
    }
    // 8000 distinct details show that no line was lost, doubled or merged.
    QCOMPARE(seen.size(), threads * writes);
}

void TestFileLogger::goesOnInTheLastFileOfTheChain()
{
    const QString dir = m_dir.filePath(QStringLiteral("chain"));
    QDir().mkpath(dir);
    const QString base = dir + QLatin1Char('/') + month() + QLatin1String(".log");
    writeFile(base, "old line 0\n");
    writeFile(base + QLatin1String(".1"), "old line 1\n");
    // Index 2 is missing, so .3 lies outside the chain and must stay untouched.
    writeFile(base + QLatin1String(".3"), "outside the chain\n");
    FileLogger owner(dir);
    // The line goes to the end of .1, the last file of the unbroken chain, which is far below the
    // default limit.
    owner.write(QStringLiteral("admin"), QStringLiteral("system"), QStringLiteral("startup"));
    QFile f(base + QLatin1String(".1"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(content.startsWith("old line 1\n"));
    QVERIFY(content.endsWith("\tadmin\tsystem\tstartup\n"));

    // Without the monthly file the month starts there, not in a continuation.
    const QString other = m_dir.filePath(QStringLiteral("nobase"));
    QDir().mkpath(other);
    const QString otherBase = other + QLatin1Char('/') + month() + QLatin1String(".log");
    writeFile(otherBase + QLatin1String(".1"), "stray\n");
    FileLogger second(other);
    second.write(QStringLiteral("admin"), QStringLiteral("system"), QStringLiteral("exit"));
    QFile started(otherBase);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QVERIFY(started.readAll().endsWith("\tadmin\tsystem\texit\n"));
}

void TestFileLogger::unwritableFolderDoesNotFail()
{
    const QString file = m_dir.filePath(QStringLiteral("plainfile"));
    writeFile(file, "x");
    // The folder lies under a plain file, so both creating it and opening the log fail.
    FileLogger owner(file + QStringLiteral("/log"));
    owner.write(QStringLiteral("admin"), QStringLiteral("system"), QStringLiteral("lost"));
    // Both writes must return normally; the failure is reported once and the lines are dropped.
    owner.write(QStringLiteral("admin"), QStringLiteral("system"), QStringLiteral("lost again"));
}

QTEST_GUILESS_MAIN(TestFileLogger)
#include "tst_filelogger.moc"
