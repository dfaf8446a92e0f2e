/*
 * Exercises BuArchiveCategoryLevel on levels 1 and 2 of a test category: saving, inserting,
 * updating, moving, renumbering, attaching files, loading and importing records. Each check
 * compares the record rows, attachment rows and log lines left behind. Tests build records through
 * saveOne or import, often spoil stored columns with raw SQL through BusinessFixture, then call
 * the service and compare snapshot() or single values before and after. Failures are forced with
 * triggers that raise abort, a one-byte file size limit, an outer DBHelper transaction or a
 * WriteLock on the database file, and nothing may be written or logged then. Several tests replay
 * the work one record at a time through DbArchivesCategoryLevel inside a BuTransaction that is
 * rolled back. The batch operations must then leave exactly those values.
 */
#include <csignal>
#include <functional>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "business/butransaction.h"
#include "business/session.h"
#include "businessfixture.h"
#include "sqlaide/dbhelper.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/recordvalues.h"
#include "testsupport/categorylookup.h"
#include "testsupport/writelock.h"

namespace {

// Zone argument of the collection zone and the base of its order numbers: importOptionsAndOrder
// expects rows imported there to get 1000000000, 1000000001 and 1000000002, while zone 0 numbers
// stay below it.
const int collection = 1000000000;

// What a renumbering says after its message when the record it failed on is gone.
const QString goneCause = QStringLiteral("：所选档案已被删除（可能是其他程序删除的），请刷新后重试");
// Turns a message from the one-record-at-a-time replay into what the batch must return: empty
// stays empty for success, and any other message gets goneCause after it.
QString withGoneCause(const QString& error)
{
    return error.isEmpty() ? error : error + goneCause;
}

// Callback that records every value and answers false at the value cancelAt.
struct Progress
{
    // Every value the service reported, in call order; batchCancel compares it with the expected
    // list.
    QList<int> values;
    // At -1 no call in these tests answers false, since the values reported start at 0 or 1.
    int cancelAt = -1;
    // Plain function matching the callback and context pointer the service takes; context must
    // point at a Progress. The value is recorded before the answer, so the cancelling value is in
    // values too.
    static bool call(int value, void* context)
    {
        auto* self = static_cast<Progress*>(context);
        self->values.append(value);
        return value != self->cancelAt;
    }
};

// Makes the parent folders and a one-byte file so folder scans find it; a failed open fails the
// test, but QVERIFY returns only from touch and the caller goes on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private:
    BusinessFixture* fx = nullptr;
    Business* business = nullptr;
    // Level 2 of the test category, fetched again in init; tests change its attachments, fillZeros
    // and levelTemplate in place, and services built on it afterwards use the changed rules.
    BuVeskArchiveCategoryLevelData* level2 = nullptr;
    // Level 1, used as a level without attachment or renumbering rules.
    BuVeskArchiveCategoryLevelData* level1 = nullptr;
    // Record table of level 2 as the fixture names it for suffix _2; the raw SQL of the tests goes
    // to it.
    QString table2;
    // Attachment rows of level 2: archiveid holds the record id and filename the stored name.
    QString filesTable;

    // Saves one record of level 2 in the arranged zone; returns its id.
    QString saveOne(const QString& year, const QString& period, const QString& title, QStringList files = {},
                    int zone = 0)
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        // Values go in the order Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm; a failed save only warns and
        // the id left in record is returned, so later checks are what notice.
        const QString error = service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", year, period, title},
                                                   record, files, zone);
        if (!error.isEmpty())
            qWarning() << "save failed:" << error;
        return record.sysId;
    }
    // physical is a table column name as physical() returns it, so option codes and padded numbers
    // come back as stored.
    QString value(const QString& id, const QString& physical)
    {
        return BusinessFixture::scalar(
                   QStringLiteral("select [%1] from [%2] where [sys_id]='%3'").arg(physical, table2, id))
            .toString();
    }
    // Order number as stored, zone offset included: a record of the collection zone reads
    // collection or more.
    int order(const QString& id)
    {
        return BusinessFixture::scalar(
                   QStringLiteral("select [sys_userorder] from [%1] where [sys_id]='%2'").arg(table2, id))
            .toInt();
    }
    // Everything of the level's records and attachment rows, to compare before and after.
    QStringList snapshot()
    {
        // Record columns joined with '|' and ordered by sys_order; in SQLite a NULL in any joined
        // column makes the whole line NULL.
        QStringList out = BusinessFixture::column(
            QStringLiteral("select [sys_id]||'|'||[sys_userorder]||'|'||[sys_isdel]||'|'||[sys_filenumber]||'|'||"
                           "[sys_fullsearchindex]||'|'||[c1]||'|'||[c2]||'|'||[c3]||'|'||[c4]||'|'||[c5]||'|'||[c6]||'|'||[c7]||'|'||[c8]"
                           " from [%1] order by [sys_order]")
                .arg(table2));
        // Attachment rows follow in rowid order, so a changed name, owner or row order changes the
        // snapshot.
        out += BusinessFixture::column(
            QStringLiteral("select [archiveid]||'|'||[filename] from [%1] order by rowid").arg(filesTable));
        return out;
    }
    QString stampQuery()
    {
        // Writer id and time per record; the renumbering tests expect batches to leave them as
        // they were.
        return QStringLiteral("select [sys_id]||'|'||[sys_userid]||'|'||[sys_time] from [%1] order by [sys_order]")
            .arg(table2);
    }
    // Marks every record of level 2 as last written by someone else long ago; the rows as read back.
    QStringList setFormerStamps()
    {
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [sys_userid]='former', [sys_time]='2001-02-03 04:05:06'").arg(table2));
        // Stamps are read back after writing, so later comparisons use their stored form.
        return BusinessFixture::column(stampQuery());
    }
    // Maps a column id of the Fx list to the level 2 table column through CategoryLookup, for the
    // raw SQL of the tests.
    QString physical(const QString& columnId) { return CategoryLookup::physicalColumn(level2, columnId); }

private slots:
    // A new fixture and business before each test function; the tests count rows from zero, so
    // each expects level tables with no records of earlier tests.
    void init()
    {
        fx = new BusinessFixture;
        business = fx->openWithTestCategory();
        QVERIFY(business);
        level1 = BusinessFixture::level(business, 1);
        level2 = BusinessFixture::level(business, 2);
        QVERIFY(level1 && level2);
        table2 = BusinessFixture::table(level2, QStringLiteral("_2"));
        filesTable = BusinessFixture::table(level2, QStringLiteral("_files"));
    }
    // Runs after each test function and deletes business before the fixture it was opened from.
    void cleanup()
    {
        delete business;
        business = nullptr;
        delete fx;
        fx = nullptr;
    }

    // One save checks the whole path: option name to stored code, automatic number, zero filling,
    // combined number, file naming, attachment rows and the log line. Record values are read by
    // position in the level's column order.
    void saveComputesRulesAndNamesFiles()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files = {"/src/scan.pdf", "/src/photo.JPG", "/src/noext"};
        // Log lines counted before the save, so logEntriesSince sees only what this save wrote.
        const int mark = BusinessFixture::logLines().size();
        // The combined archive number given by the caller is ignored; an all-zero number is computed.
        QCOMPARE(service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::jgwt, Fx::tm, Fx::dh, Fx::jh},
                                      {"Z001", "2021", "永久", "办公室", "题名", "假档号", "000"}, record, files, 0),
                 QString());
        QCOMPARE(record.sysId.size(), 36);
        QCOMPARE(record.sysId, record.sysId.toUpper());
        QCOMPARE(record.values.at(2), QStringLiteral("永久"));                  // option name on the way out
        QCOMPARE(value(record.sysId, physical(Fx::bgqx)), QStringLiteral("Y")); // code stored
        QCOMPARE(record.values.at(4), QStringLiteral("0001"));                  // numbered and zero filled
        // The combined value joins the values at 0 and 1, the stored code of 2 and the padded
        // number with '-'.
        QCOMPARE(record.values.at(5), QStringLiteral("Z001-2021-Y-0001"));
        // files is rewritten in place from source paths to stored names; the extension keeps its
        // letter case, and a source without one ends in a bare dot.
        QCOMPARE(files,
                 QStringList({"Z001-2021-Y-0001_0001.pdf", "Z001-2021-Y-0001_0002.JPG", "Z001-2021-Y-0001_0003."}));
        QCOMPARE(record.fileNumber, 3);
        QCOMPARE(BusinessFixture::count(filesTable, QStringLiteral("[archiveid]='%1'").arg(record.sysId)), 3);
        const QList<QStringList> log = BusinessFixture::logEntriesSince(mark);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.at(0), QStringList({"admin", "add", "文书档案-卷内-" + record.sysId}));

        // A given number is kept; a second record of the group gets the next number.
        VeskArchiveLevelRecordData second;
        QStringList none;
        // second gives the code Y instead of the option name, and the number 7, which padding
        // makes 0007.
        QCOMPARE(service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm, Fx::jh}, {"Z001", "2021", "Y", "b", "7"},
                                      second, none, 0),
                 QString());
        QCOMPARE(second.values.at(4), QStringLiteral("0007"));
        VeskArchiveLevelRecordData third;
        QCOMPARE(service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", "2021", "Y", "c"}, third, none, 0),
                 QString());
        // The next number follows the highest of the group: with 0001 and 0007 present it is 0008,
        // not 0003.
        QCOMPARE(third.values.at(4), QStringLiteral("0008"));
        // Without a condition column the number stays empty (zero filling pads it to 0000).
        VeskArchiveLevelRecordData fourth;
        QCOMPARE(service.saveArchives({Fx::tm, Fx::jh}, {"d", "0"}, fourth, none, 0), QString());
        QCOMPARE(fourth.values.at(4), QStringLiteral("0000"));
    }

    // A save on a full disk names the database's own reason after the message.
    void fullDiskSaveGivesTheCause()
    {
        // One record is stored before the limit, so the edit below has a row to fail on.
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData stored;
        QStringList none;
        QCOMPARE(service.saveArchives({Fx::tm}, {"在前"}, stored, none, 0), QString());
        // Row count before the limited writes, compared after them.
        const int before = BusinessFixture::count(table2, QStringLiteral("1=1"));

        // No file may grow beyond its first byte: the commit cannot be written.
        struct rlimit limit;
        // RLIMIT_FSIZE caps the size any file of the process may reach; the old limit is kept so
        // it can be restored.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        struct rlimit full = limit;
        full.rlim_cur = 1;
        // Past the limit the kernel sends SIGXFSZ, whose default action ends the process; with it
        // ignored, the write fails with EFBIG and the database reports an error instead.
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        VeskArchiveLevelRecordData added;
        // Both results are only stored here, and the checks come after the limit is lifted, so a
        // failing check cannot leave the process limited.
        const QString addError = service.saveArchives({Fx::tm}, {"满盘"}, added, none, 0);
        VeskArchiveLevelRecordData edited = stored;
        const QString updateError = service.updateArchive(edited, {Fx::tm}, {"改过"}, false, none, false);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::signal(SIGXFSZ, previous);

        // The length check demands some reason text after the prefix.
        QVERIFY2(addError.startsWith(QStringLiteral("加入失败：")) && addError.size() > 6, qPrintable(addError));
        QVERIFY2(updateError.startsWith(QStringLiteral("更新失败：")) && updateError.size() > 6,
                 qPrintable(updateError));
        // Neither the added record nor the edit reached the table.
        QCOMPARE(BusinessFixture::count(table2, QStringLiteral("1=1")), before);
        QCOMPARE(value(stored.sysId, physical(Fx::tm)), QStringLiteral("在前"));
    }

    // Names are numbered per prefix across every record and zone, and a number whose name any
    // attachment row already holds, in whatever spelling, is skipped.
    void attachmentNamesOfOtherRecordsArePassedOver()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        const QStringList columns = {Fx::qzh, Fx::nd, Fx::bgqx, Fx::jh, Fx::tm};
        // Two records with equal archive-number parts: equal prefixes.
        VeskArchiveLevelRecordData first;
        QStringList firstFiles = {"/src/a.pdf"};
        QCOMPARE(service.saveArchives(columns, {"Z001", "2020", "Y", "1", "甲"}, first, firstFiles, 0), QString());
        // first holds _0001 of prefix Z001-2020-Y-0001.
        QCOMPARE(firstFiles, QStringList{"Z001-2020-Y-0001_0001.pdf"});
        VeskArchiveLevelRecordData second;
        QStringList secondFiles = {"/src/b.PDF", "/src/c.pdf"};
        // second computes the same prefix, so its files go on from _0002.
        QCOMPARE(service.saveArchives(columns, {"Z001", "2020", "Y", "1", "乙"}, second, secondFiles, 0), QString());
        // A name differing only in letter case is the same file on some systems: passed over too.
        QCOMPARE(secondFiles, QStringList({"Z001-2020-Y-0001_0002.PDF", "Z001-2020-Y-0001_0003.pdf"}));
        VeskArchiveLevelRecordData third;
        QStringList thirdFiles = {"/src/d.pdf"};
        // Inserted into the collection zone, where the same number is computed.
        QCOMPARE(service.insertArchives(collection, columns, {"Z001", "2020", "Y", "1", "丙"}, third, thirdFiles,
                                        collection),
                 QString());
        // Inserted at order number collection, the first place of that zone; names count across
        // zones, so the file gets _0004.
        QCOMPARE(thirdFiles, QStringList{"Z001-2020-Y-0001_0004.pdf"});
        // Replacing a record's own files takes its own names again, never another record's.
        QStringList replaced = {"/src/e.pdf", "/src/f.pdf"};
        QCOMPARE(service.updateArchive(first, {}, {}, true, replaced, false), QString());
        // _0001 is first's own and comes back; the second file skips _0002 to _0004, held by other
        // records, and gets _0005.
        QCOMPARE(replaced, QStringList({"Z001-2020-Y-0001_0001.pdf", "Z001-2020-Y-0001_0005.pdf"}));
        // A row that writes a name another way ("\\" in front, a "." segment)
        // holds the same file: its names are passed over too.
        for (const QString& stored :
             {QStringLiteral("\\Z001-2020-Y-0001_0006.pdf"), QStringLiteral("./z001-2020-Y-0001_0007.pdf")}) {
            // Rows added straight to the table with a random hex id, owned by second.
            QCOMPARE(BusinessFixture::exec(QStringLiteral("insert into [%1] ([sys_id],[archiveid],[filename]) values "
                                                          "(lower(hex(randomblob(16))),'%2','%3')")
                                               .arg(filesTable, second.sysId, stored)),
                     1);
        }
        VeskArchiveLevelRecordData fourth;
        QStringList fourthFiles = {"/src/g.pdf"};
        QCOMPARE(service.saveArchives(columns, {"Z001", "2020", "Y", "1", "丁"}, fourth, fourthFiles, 0), QString());
        // _0006 and _0007 are taken by the rows above, written with a leading backslash, a dot
        // segment or a lower-case z, so the next name is _0008.
        QCOMPARE(fourthFiles, QStringList{"Z001-2020-Y-0001_0008.pdf"});
        // No two attachment rows share a name when letter case is ignored.
        QCOMPARE(BusinessFixture::column(QStringLiteral("select [filename] from [%1] group by [filename] collate nocase"
                                                        " having count(0) > 1")
                                             .arg(filesTable)),
                 QStringList());

        // An empty prefix names every record's files "_0001" and so on.
        BuSysArchiveAttachmentData note;
        note.conditionString = Fx::bz;
        note.isColumnId = true;
        // Level 2 now names files by Fx::bz alone, and the saves below give no value for it.
        level2->attachments = {note};
        BuArchiveCategoryLevel unnamed(business->session(), level2);
        QStringList names;
        for (const char* title : {"丁", "戊"}) {
            VeskArchiveLevelRecordData record;
            QStringList files = {"/src/g.pdf"};
            QCOMPARE(unnamed.saveArchives({Fx::tm}, {title}, record, files, 0), QString());
            names += files;
        }
        // The prefix is empty for both records, and the second record's file goes on to _0002
        // instead of reusing _0001.
        QCOMPARE(names, QStringList({"_0001.pdf", "_0002.pdf"}));
    }

    // The record passed to updateArchive comes back as stored after the write: flag cleared, count
    // of the new files, values updated.
    void updateWithFilesReturnsTheRecordAfterThem()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        const QString id = saveOne("2020", "Y", "题名", {"/src/a.pdf"});
        const QString indexed
            = QStringLiteral("update [%1] set [sys_fullsearchindex]=1 where [sys_id]='%2'").arg(table2, id);
        // Sets the record's full-search flag by hand, so the update can be seen clearing it.
        QCOMPARE(BusinessFixture::exec(indexed), 1);
        VeskArchiveLevelRecordData record;
        record.sysId = id;
        QStringList files = {"/src/b.pdf", "/src/c.pdf"};
        QCOMPARE(service.updateArchive(record, {Fx::tm}, {"新题名"}, true, files, false), QString());
        QVERIFY(!record.fullSearchIndex);
        // Replacing files leaves only the two new ones.
        QCOMPARE(record.fileNumber, 2);
        // values.at(6) holds the Fx::tm value in the level's column order.
        QCOMPARE(record.values.at(6), QStringLiteral("新题名"));
        QCOMPARE(value(id, QStringLiteral("sys_fullsearchindex")), QStringLiteral("0"));

        // Files only: the caller's record gets the new count and flag.
        QCOMPARE(BusinessFixture::exec(indexed), 1);
        VeskArchiveLevelRecordData filesOnly;
        filesOnly.sysId = id;
        filesOnly.fullSearchIndex = true;
        QStringList more = {"/src/d.pdf"};
        // No columns, only files: the update still runs and fills the caller's record from the
        // stored row.
        QCOMPARE(service.updateArchive(filesOnly, {}, {}, true, more, false), QString());
        QVERIFY(!filesOnly.fullSearchIndex);
        // One file: the replacement drops b.pdf and c.pdf.
        QCOMPARE(filesOnly.fileNumber, 1);
    }

    // Each row gives only columns the service computes itself; the save must still number the
    // record and name its file.
    void saveWithOnlyComputedColumns_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("insert");

        QTest::newRow("no column") << QStringList() << QStringList() << false;
        QTest::newRow("automatic number zero") << QStringList{Fx::jh} << QStringList{"000"} << false;
        QTest::newRow("combined column") << QStringList{Fx::dh} << QStringList{"假档号"} << false;
        // An empty Fx::jh and a Fx::dh value, through insertArchives at position 1.
        QTest::newRow("both, inserted") << QStringList{Fx::jh, Fx::dh} << QStringList{"", "x"} << true;
    }

    void saveWithOnlyComputedColumns()
    {
        QFETCH(QStringList, columns);
        QFETCH(QStringList, values);
        QFETCH(bool, insert);

        BuArchiveCategoryLevel service(business->session(), level2);
        // An earlier record from saveOne with Z001 as its first value and the rest empty, so it
        // falls in another numbering group.
        const QString earlier = saveOne("", "", "");
        VeskArchiveLevelRecordData record;
        QStringList files = {"/src/a.pdf"};
        const QString error = insert ? service.insertArchives(1, columns, values, record, files, 0)
                                     : service.saveArchives(columns, values, record, files, 0);
        QCOMPARE(error, QString());
        // Exactly the earlier record and the new one.
        QCOMPARE(BusinessFixture::count(table2), 2);
        // Numbered in the group of empty conditions, apart from the earlier record of fonds Z001.
        const QString number = QStringLiteral("0001");
        QCOMPARE(value(record.sysId, physical(Fx::jh)), number);
        // Three empty parts and 0001 joined by '-' make ---0001.
        QCOMPARE(value(record.sysId, physical(Fx::dh)), QStringLiteral("---") + number);
        QCOMPARE(record.values.at(5), QStringLiteral("---") + number);
        QCOMPARE(files, QStringList{QStringLiteral("---%1_0001.pdf").arg(number)});
        QVERIFY(!earlier.isEmpty());
    }

    // Level 1 has no attachment rule, so files make both save and insert refuse before anything is
    // written.
    void filesNeedAttachmentRules()
    {
        BuArchiveCategoryLevel service(business->session(), level1);
        // Record table of level 1: the category table name and _1.
        const QString table1 = level1->category->category.tableName + QStringLiteral("_1");
        VeskArchiveLevelRecordData record;
        QStringList files = {"/src/a.pdf"};
        QCOMPARE(service.saveArchives({Fx::ajTm}, {"卷"}, record, files, 0), QStringLiteral("未配置电子文件"));
        // Inserting refuses too: names from an empty prefix would overwrite other records' files.
        QCOMPARE(service.insertArchives(1, {Fx::ajTm}, {"卷"}, record, files, 0), QStringLiteral("未配置电子文件"));
        QCOMPARE(BusinessFixture::count(table1), 0);
        // On refusal files keeps the source paths.
        QCOMPARE(files, QStringList({"/src/a.pdf"}));
    }

    // Columns and values of unequal length are refused by save and insert alike, and nothing is
    // written.
    void unequalListsAreRefused()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files;
        QCOMPARE(service.saveArchives({Fx::tm, Fx::bz}, {"a"}, record, files, 0), QStringLiteral("参数长度不匹配"));
        QCOMPARE(service.insertArchives(1, {Fx::tm}, {"a", "b"}, record, files, 0), QStringLiteral("参数长度不匹配"));
        QCOMPARE(BusinessFixture::count(table2), 0);
    }

    // Inserting at the order number of ids.at(2), 3 of 1 to 5, puts the new record there and moves
    // that record and each later one of the zone up by one.
    void insertMovesLaterRecords()
    {
        QStringList ids;
        for (int i = 0; i < 5; ++i)
            ids.append(saveOne("2020", "Y", QString::number(i)));
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files;
        const int mark = BusinessFixture::logLines().size();
        QCOMPARE(service.insertArchives(order(ids.at(2)), {Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm},
                                        {"Z001", "2020", "Y", "new"}, record, files, 0),
                 QString());
        QCOMPARE(record.userOrder, 3);
        // ids.at(1) keeps 2, ids.at(2) goes from 3 to 4 and ids.at(4) from 5 to 6.
        QCOMPARE(order(ids.at(1)), 2);
        QCOMPARE(order(ids.at(2)), 4);
        QCOMPARE(order(ids.at(4)), 6);
        // Numbered while still at the end of its zone.
        QCOMPARE(record.values.at(4), QStringLiteral("0006"));
        // An insert logs under its own action, not that of a save.
        QCOMPARE(BusinessFixture::logEntriesSince(mark).value(0),
                 QStringList({"admin", "insert", "文书档案-卷内-" + record.sysId}));

        // A position beyond the end of the zone moves nothing and fails.
        const QStringList before = snapshot();
        VeskArchiveLevelRecordData other;
        // Position 100 lies past the six records of zone 0.
        QCOMPARE(service.insertArchives(100, {Fx::tm}, {"x"}, other, files, 0), QStringLiteral("更新Order列失败"));
        QCOMPARE(snapshot(), before);
    }

    // Both overloads: by record with optional file replacement, and by id with an optional output
    // record.
    void updateBothForms()
    {
        const QString id = saveOne("2020", "Y", "old", {"/s/a.pdf"});
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files = {"/s/new.tif"};
        record.sysId = id;
        const int mark = BusinessFixture::logLines().size();
        // Changing a part of the combined number recomputes it and names the replacing file from
        // the new prefix.
        QCOMPARE(service.updateArchive(record, {Fx::bgqx, Fx::tm}, {"30年", "new"}, true, files, false), QString());
        // The record comes back with the option name, not the stored code.
        QCOMPARE(record.values.at(2), QStringLiteral("30年"));
        QCOMPARE(record.values.at(5), QStringLiteral("Z001-2020-D30-0001")); // archive number follows its parts
        QCOMPARE(files, QStringList({"Z001-2020-D30-0001_0001.tif"}));
        QCOMPARE(record.fileNumber, 1);
        // Only the new file's row remains.
        QCOMPARE(BusinessFixture::column(QStringLiteral("select [filename] from [%1]").arg(filesTable)),
                 QStringList({"Z001-2020-D30-0001_0001.tif"}));
        QCOMPARE(BusinessFixture::logEntriesSince(mark).value(0),
                 QStringList({"admin", "update", "文书档案-卷内-" + id}));

        // File replacement with no files removes every row.
        QStringList none;
        // true with an empty list replaces the files by none.
        QCOMPARE(service.updateArchive(record, {}, {}, true, none, false), QString());
        QCOMPARE(record.fileNumber, 0);
        QCOMPARE(BusinessFixture::count(filesTable), 0);

        // Id form.
        VeskArchiveLevelRecordData out;
        // The id form fills out with the stored record; values.at(7) holds Fx::bz.
        QCOMPARE(service.updateArchive(id, {Fx::bz}, {"备注"}, &out, false), QString());
        QCOMPARE(out.values.at(7), QStringLiteral("备注"));
        // With nullptr no record is returned, and the update still succeeds.
        QCOMPARE(service.updateArchive(id, {Fx::bz}, {"备注2"}, nullptr, false), QString());

        // Checks in their order.
        VeskArchiveLevelRecordData empty;
        // The id is checked first, then the empty column list, then the lengths.
        QCOMPARE(service.updateArchive(empty, {}, {}, false, none, false), QStringLiteral("id不正确"));
        QCOMPARE(service.updateArchive(record, {}, {}, false, none, false), QStringLiteral("没有更新项"));
        QCOMPARE(service.updateArchive(record, {Fx::tm}, {}, false, none, false), QStringLiteral("参数长度不匹配"));
    }

    // A record of the collection zone updated with only a computed column and the last argument
    // true.
    void moveToEndWithoutSurvivingColumns()
    {
        const QString first = saveOne("2020", "Y", "a");
        saveOne("2020", "Y", "b");
        const QString collected = saveOne("2020", "Y", "c", {}, collection);
        // Saved in the collection zone, so its number carries the offset.
        QVERIFY(order(collected) >= collection);
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        // The combined column is dropped by the normalisation: the record still moves.
        QCOMPARE(service.updateArchive(collected, {Fx::dh}, {"x"}, &record, true), QString());
        // It now follows the two zone-0 records at order number 3, the returned record says the
        // same, and first keeps 1.
        QCOMPARE(order(collected), 3);
        QCOMPARE(record.userOrder, 3);
        QCOMPARE(order(first), 1);
    }

    void writesRollBackOnFailure_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("save") << "save";
        QTest::newRow("insert") << "insert";
        QTest::newRow("update") << "update";
    }
    // Each write ends with its attachment rows, and the trigger makes that last step fail;
    // records, attachment rows, log and files must stay as they were.
    void writesRollBackOnFailure()
    {
        QFETCH(QString, operation);
        // The record the update form edits.
        const QString id = saveOne("2020", "Y", "kept");
        // The attachment rows are the last step of every write: make them fail.
        QVERIFY(BusinessFixture::exec(QStringLiteral("create trigger [fail_files] before insert on [%1] begin "
                                                     "select raise(abort, 'injected'); end")
                                          .arg(filesTable))
                >= 0);
        // Taken after the trigger exists; the trigger is not part of the snapshot.
        const QStringList before = snapshot();
        const int mark = BusinessFixture::logLines().size();
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files = {"/s/a.pdf"};
        QString error;
        if (operation == "save") {
            error = service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", "2020", "Y", "n"}, record, files,
                                         0);
        } else if (operation == "insert") {
            error = service.insertArchives(1, {Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", "2020", "Y", "n"}, record,
                                           files, 0);
        } else {
            record.sysId = id;
            // The record form with file replacement and true for both flags, so the failure must
            // undo every step of the edit.
            error = service.updateArchive(record, {Fx::tm, Fx::bgqx}, {"changed", "10年"}, true, files, true);
        }
        QVERIFY(!error.isEmpty());
        QCOMPARE(snapshot(), before);
        QCOMPARE(BusinessFixture::logLines().size(), mark);
        // files keeps the source path: it is rewritten only when the write succeeds.
        QCOMPARE(files, QStringList({"/s/a.pdf"}));
        // A new DBHelper sees no open transaction, so the failed write ended its own.
        QVERIFY(!DBHelper().inTrans());
    }

    // An outer transaction opened straight on the connection makes the service's own BEGIN fail;
    // each write and batch must report this with its prefix and SQLite's reason.
    void failedBeginEndsOperation()
    {
        const QString id = saveOne("2020", "Y", "a");
        const QStringList before = snapshot();
        DBHelper outer;
        QVERIFY(outer.beginTrans()); // a second BEGIN on this connection fails
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        QStringList files;
        // The record saves give the database's reason after their message.
        const QString cause = QStringLiteral("：cannot start a transaction within a transaction");
        QCOMPARE(service.saveArchives({Fx::tm}, {"x"}, record, files, 0), QStringLiteral("加入失败") + cause);
        QCOMPARE(service.insertArchives(1, {Fx::tm}, {"x"}, record, files, 0), QStringLiteral("加入失败") + cause);
        QCOMPARE(service.updateArchive(id, {Fx::tm}, {"y"}, nullptr, false), QStringLiteral("更新失败") + cause);
        // So do the batches, the import among them.
        QCOMPARE(service.remove(QStringList{id}, nullptr, nullptr), QStringLiteral("删除失败") + cause);
        QCOMPARE(service.unattachment(QStringList{id}, nullptr, nullptr), QStringLiteral("更新失败") + cause);
        QCOMPARE(service.redoInc(QStringList{id}, nullptr, nullptr), QStringLiteral("更新失败") + cause);
        QCOMPARE(service.import({Fx::tm}, {{"imp"}}, nullptr, nullptr, 0), QStringLiteral("加入失败") + cause);
        // Nothing was written inside the outer transaction.
        QVERIFY(outer.inTrans());
        QCOMPARE(snapshot(), before);
        // Rolled back, so cleanup finds no open transaction.
        outer.endTrans(false);
    }

    // Eight batch operations, two rows each: cancel at the second item and at the last.
    void batchCancel_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<QList<int>>("calls");
        const QStringList operations = {"remove",       "attachment",  "unattachment", "redoInc",
                                        "redoFillzero", "redoCombine", "redoDangHao",  "import"};
        for (const QString& op : operations) {
            // The redo operations report from 0 and the others from 1, so second and last are 1
            // and 3 for them and 2 and 4 for the rest.
            const bool index = op.startsWith("redo");
            // Four items: cancel at the second and after the last.
            const int second = index ? 1 : 2;
            const int last = index ? 3 : 4;
            QList<int> upToSecond = index ? QList<int>{0, 1} : QList<int>{1, 2};
            QList<int> all = index ? QList<int>{0, 1, 2, 3} : QList<int>{1, 2, 3, 4};
            // For attachment both rows cancel at 2, the value of the last counted record, so both
            // expect {1, 2}.
            if (op == "attachment") {
                // Only the records with files are counted: the first and third of four.
                upToSecond = {1, 2};
                all = {1, 2};
                QTest::newRow(qPrintable(op + "-second")) << op << 2 << upToSecond;
                QTest::newRow(qPrintable(op + "-last")) << op << 2 << all;
                continue;
            }
            QTest::newRow(qPrintable(op + "-second")) << op << second << upToSecond;
            QTest::newRow(qPrintable(op + "-last")) << op << last << all;
        }
    }
    // Builds four records with files, spoils their computed columns and adds folder files, then
    // runs the batch with a cancelling callback; a cancel returns no error but undoes the whole
    // batch, log included.
    void batchCancel()
    {
        QFETCH(QString, operation);
        QFETCH(int, cancelAt);
        QFETCH(QList<int>, calls);
        QStringList ids;
        for (int i = 0; i < 4; ++i)
            ids.append(saveOne("2020", "Y", QString::number(i), {"/s/f.pdf"}));
        // Spoil the computed columns so that the renumbering would change them.
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [%2]='9', [%3]=''").arg(table2, physical(Fx::jh), physical(Fx::dh)));
        // Attachment folder of the category; the two files give the first and third records
        // something for attachment to link.
        const QString folder = business->getAttachmentPath(level2->category->category.sysId);
        QVERIFY(!folder.isEmpty());
        touch(folder + "Z001-2020-Y-0001_0005.pdf");
        touch(folder + "Z001-2020-Y-0003_0005.pdf");
        BuArchiveCategoryLevel service(business->session(), level2);
        QList<VeskArchiveLevelRecordData> records;
        for (const QString& id : qAsConst(ids)) {
            VeskArchiveLevelRecordData record;
            QCOMPARE(service.loadArchive(id, record), QString());
            // Prefixes Z001-2020-Y-0001 to Z001-2020-Y-0004 go into values[5], numbered by how
            // many records the list holds so far.
            record.values[5] = QStringLiteral("Z001-2020-Y-000") + QString::number(records.size() + 1);
            records.append(record);
        }
        const QStringList before = snapshot();
        const int mark = BusinessFixture::logLines().size();
        Progress progress;
        progress.cancelAt = cancelAt;
        QString result;
        QList<int> counts;
        if (operation == "remove")
            result = service.remove(ids, &Progress::call, &progress);
        else if (operation == "attachment")
            result = service.attachment(folder, records, counts, &Progress::call, &progress);
        else if (operation == "unattachment")
            result = service.unattachment(ids, &Progress::call, &progress);
        else if (operation == "redoInc")
            result = service.redoInc(ids, &Progress::call, &progress);
        else if (operation == "redoFillzero")
            result = service.redoFillzero(ids, &Progress::call, &progress);
        else if (operation == "redoCombine")
            result = service.redoCombine(ids, &Progress::call, &progress);
        else if (operation == "redoDangHao")
            result = service.redoDangHao(ids, &Progress::call, &progress);
        else
            result = service.import({Fx::tm, Fx::bz}, {{"i1", ""}, {"i2", ""}, {"i3", ""}, {"i4", ""}}, &Progress::call,
                                    &progress, 0);
        // A cancel is not an error, so the result stays empty.
        QCOMPARE(result, QString());
        QCOMPARE(progress.values, calls);
        // Even a cancel at the last item leaves every record and attachment row as before.
        QCOMPARE(snapshot(), before);
        QCOMPARE(BusinessFixture::logLines().size(), mark);
        QVERIFY(!DBHelper().inTrans());
    }

    // Batches that succeed commit and write one log line each; a failed remove writes none.
    void batchesCommitAndLog()
    {
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids.append(saveOne("2020", "Y", QString::number(i)));
        // Every Fx::jh set to 5, so the renumbering must change them.
        BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='5'").arg(table2, physical(Fx::jh)));
        BuArchiveCategoryLevel service(business->session(), level2);
        const int mark = BusinessFixture::logLines().size();
        QCOMPARE(service.redoInc(ids, nullptr, nullptr), QString());
        // redoInc numbers in the order of the ids given: 1 to 3.
        QCOMPARE(value(ids.at(0), physical(Fx::jh)), QStringLiteral("1"));
        QCOMPARE(value(ids.at(2), physical(Fx::jh)), QStringLiteral("3"));
        // redoFillzero pads to four places: 3 becomes 0003.
        QCOMPARE(service.redoFillzero(ids, nullptr, nullptr), QString());
        QCOMPARE(value(ids.at(2), physical(Fx::jh)), QStringLiteral("0003"));
        QCOMPARE(service.redoDangHao(ids, nullptr, nullptr), QString());
        QCOMPARE(value(ids.at(2), physical(Fx::dh)), QStringLiteral("Z001-2020-Y-0003"));
        QCOMPARE(service.remove(ids.mid(1), nullptr, nullptr), QString());
        // Removing the last two leaves one record with sys_isdel 0.
        QCOMPARE(BusinessFixture::count(table2, "[sys_isdel]=0"), 1);
        // An unknown id fails both the batch form and the single form.
        QCOMPARE(service.remove(QStringList{"NO-SUCH-ID"}, nullptr, nullptr), QStringLiteral("删除失败"));
        QCOMPARE(service.remove(QStringLiteral("NO-SUCH-ID")), QStringLiteral("删除失败"));
        const QList<QStringList> log = BusinessFixture::logEntriesSince(mark);
        // redoInc, redoFillzero, redoDangHao and the remove; each entry ends in the number of
        // records handled, 3 and then 2.
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.at(0), QStringList({"admin", "redoInc", "文书档案-卷内-3"}));
        QCOMPARE(log.at(3), QStringList({"admin", "remove", "文书档案-卷内-2"}));

        // A level without the rules.
        BuArchiveCategoryLevel top(business->session(), level1);
        QCOMPARE(top.redoInc(ids, nullptr, nullptr), QStringLiteral("未配置自增项"));
        QCOMPARE(top.redoFillzero(ids, nullptr, nullptr), QStringLiteral("未配置补零项"));
        QCOMPARE(top.redoCombine(ids, nullptr, nullptr), QStringLiteral("未配置组合项"));
        QCOMPARE(top.redoDangHao(ids, nullptr, nullptr), QStringLiteral("档号不是置组合项"));
    }

    // The operations called inside another become parts of its transaction:
    // a part rolled back by a cancel leaves the others, and the parts' log
    // lines wait for the outer commit; an outer failure undoes every part.
    void partsOfOneTransaction()
    {
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids.append(saveOne("2020", "Y", QString::number(i)));
        // Every Fx::jh set to 9, so redoInc has work to do.
        BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='9'").arg(table2, physical(Fx::jh)));
        const QString numbers
            = QStringLiteral("select [%1] from [%2] order by [sys_userorder]").arg(physical(Fx::jh), table2);
        BuArchiveCategoryLevel service(business->session(), level2);
        const QStringList before = snapshot();
        int mark = BusinessFixture::logLines().size();
        // Starts as not run, so the check below also proves the lambda ran.
        QString numbered = QStringLiteral("not run");
        // The inner redoInc succeeds, but the outer step returns stopped, which run hands back;
        // the redoInc part is undone and its log line dropped.
        QCOMPARE(BuTransaction::run(QStringLiteral("更新失败"),
                                    [&]() {
                                        numbered = service.redoInc(ids, nullptr, nullptr);
                                        return QStringLiteral("stopped");
                                    }),
                 QStringLiteral("stopped"));
        QCOMPARE(numbered, QString());
        QCOMPARE(snapshot(), before);
        QCOMPARE(BusinessFixture::logLines().size(), mark);

        // Starts true, so the check passes only if the lambda ran and saw no new log line.
        bool loggedInside = true;
        Progress progress;
        // redoFillzero reports from 0, so it cancels at its second record.
        progress.cancelAt = 1;
        QCOMPARE(BuTransaction::run(QStringLiteral("更新失败"),
                                    [&]() {
                                        QString error = service.redoInc(ids, nullptr, nullptr);
                                        loggedInside = BusinessFixture::logLines().size() > mark;
                                        if (error.isEmpty())
                                            error = service.redoFillzero(ids, &Progress::call, &progress);
                                        return error;
                                    }),
                 QString());
        QVERIFY(!loggedInside);
        // The redoInc part is kept and the redoFillzero part rolled back: 1, 2 and 3, unpadded.
        QCOMPARE(BusinessFixture::column(numbers), QStringList({"1", "2", "3"}));
        QList<QStringList> log = BusinessFixture::logEntriesSince(mark);
        // Only the kept part is logged, once the outer transaction has committed.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.at(0).value(1), QStringLiteral("redoInc"));
        QVERIFY(!DBHelper().inTrans());

        // A failed BEGIN inside an outer transaction opened without the business
        // layer still ends the operation.
        mark = BusinessFixture::logLines().size();
        DBHelper outer;
        QVERIFY(outer.beginTrans());
        // renumber reports the failed BEGIN with its own prefix and writes no log line.
        QCOMPARE(service.renumber(ids),
                 QStringLiteral("重新编号失败：cannot start a transaction within a transaction"));
        outer.endTrans(false);
        QCOMPARE(BusinessFixture::logLines().size(), mark);
    }

    // The renumbering after an insert or a move is one transaction: a step the
    // table refuses leaves nothing of the steps before it.
    void renumberingIsAllOrNothing_data()
    {
        QTest::addColumn<QString>("refused"); // the step the table refuses, "" for none
        QTest::newRow("every step stored") << "";
        QTest::newRow("automatic numbers refused") << "numbers";
        QTest::newRow("zero filling refused") << "zeros";
        QTest::newRow("archive numbers refused") << "archive numbers";
    }
    // Renumbers four records whose Fx::jh and Fx::dh are spoiled, with a trigger refusing one
    // step; a refusal must undo all steps and log nothing, while without one every step is stored
    // and logged in order.
    void renumberingIsAllOrNothing()
    {
        QFETCH(QString, refused);
        QStringList ids;
        for (int i = 0; i < 4; ++i)
            ids.append(saveOne("2020", "Y", QString::number(i)));
        // Spoiled computed columns: each step changes them.
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [%2]='9', [%3]=''").arg(table2, physical(Fx::jh), physical(Fx::dh)));
        const QString jh = QStringLiteral("[%1]").arg(physical(Fx::jh));
        const QString dh = QStringLiteral("[%1]").arg(physical(Fx::dh));
        // Numbers are written unpadded, then padded with zeros.
        const QMap<QString, QString> refusal{
            {"numbers", QStringLiteral("of %1 on [%2] when new.%1<>old.%1 and new.%1 not like '0%'").arg(jh, table2)},
            {"zeros", QStringLiteral("of %1 on [%2] when new.%1<>old.%1 and new.%1 like '0%'").arg(jh, table2)},
            {"archive numbers", QStringLiteral("of %1 on [%2] when new.%1<>old.%1").arg(dh, table2)}};
        // The trigger aborts the matching update: numbers refuses an unpadded Fx::jh change, zeros
        // a padded one, archive numbers any Fx::dh change.
        if (!refused.isEmpty())
            QVERIFY(BusinessFixture::exec(QStringLiteral("create trigger [refuse_step] before update %1 begin "
                                                         "select raise(abort, 'refused'); end")
                                              .arg(refusal.value(refused)))
                    >= 0);
        const QStringList before = snapshot();
        const int mark = BusinessFixture::logLines().size();
        BuArchiveCategoryLevel service(business->session(), level2);
        const QString error = service.renumber(ids);
        // Dropped straight after the call, before any check can end the test.
        BusinessFixture::exec(QStringLiteral("drop trigger if exists [refuse_step]"));
        QVERIFY(!DBHelper().inTrans());
        if (!refused.isEmpty()) {
            // The message ends in the trigger's own text after the failing step's prefix.
            QVERIFY2(error.endsWith(QStringLiteral("失败：refused")), qPrintable(error));
            QCOMPARE(snapshot(), before);
            QCOMPARE(BusinessFixture::logLines().size(), mark);
            return;
        }
        QCOMPARE(error, QString());
        for (int i = 0; i < ids.size(); ++i) {
            // Four records numbered 1 to 4, padded to four places, then combined.
            QCOMPARE(value(ids.at(i), physical(Fx::jh)), QStringLiteral("000%1").arg(i + 1));
            QCOMPARE(value(ids.at(i), physical(Fx::dh)), QStringLiteral("Z001-2020-Y-000%1").arg(i + 1));
        }
        QStringList actions;
        for (const QStringList& entry : BusinessFixture::logEntriesSince(mark))
            actions.append(entry.value(1));
        // One log line per step, in the order the steps run.
        QCOMPARE(actions, QStringList({"redoInc", "redoFillzero", "redoCombine", "redoDangHao"}));
    }

    // Another program holds the write lock past the busy timeout: each write
    // waits for it, then fails whole, telling why, with the records and the
    // log as they were. Without the lock the same write completes.
    void busyDatabaseIsWaitedForThenTold_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("message"); // before the reason
        QTest::addColumn<int>("logged");      // log lines of a completed write
        // Each entry gives the operation, the prefix of its message and the log lines it writes
        // when it completes; the renumbering writes four, one per step.
        const QList<QStringList> operations{{"insert", "加入失败", "1"},
                                            {"edit", "更新失败", "1"},
                                            {"renumbering after an insert", "重新编号失败", "4"},
                                            {"automatic numbers and zero filling", "更新失败", "2"},
                                            {"index flags", "更新失败", "0"}};
        // Every operation runs once unlocked and once locked.
        for (const bool locked : {false, true}) {
            for (const QStringList& op : operations) {
                QTest::newRow(qPrintable(op.at(0) + (locked ? QStringLiteral(", locked") : QString())))
                    << op.at(0) << locked << op.at(1) << op.at(2).toInt();
            }
        }
    }
    // Holds the write lock of the database file or not, runs one write, then releases; expects
    // either the full busy message with nothing changed, or the write done with its log lines.
    void busyDatabaseIsWaitedForThenTold()
    {
        QFETCH(QString, operation);
        QFETCH(bool, locked);
        QFETCH(QString, message);
        QFETCH(int, logged);
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids.append(saveOne("2020", "Y", QString::number(i)));
        // Fx::jh spoiled, so the renumbering steps change something when unlocked.
        BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='9'").arg(table2, physical(Fx::jh)));
        BuArchiveCategoryLevel service(business->session(), level2);
        // The lock on the database file is taken only when hold is called.
        WriteLock other(fx->databaseFile());
        if (locked)
            QVERIFY(other.hold());
        const QStringList before = snapshot();
        const int mark = BusinessFixture::logLines().size();
        QString error;
        VeskArchiveLevelRecordData record;
        QStringList files;
        if (operation == "insert") {
            error = service.insertArchives(1, {Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", "2020", "Y", "new"}, record,
                                           files, 0);
        } else if (operation == "edit") {
            error = service.updateArchive(ids.at(1), {Fx::tm}, {"changed"}, nullptr, false);
        } else if (operation == "renumbering after an insert") {
            error = service.renumber(ids);
        } else if (operation == "automatic numbers and zero filling") {
            // Two batches as parts of one transaction; the second runs only if the first returned
            // no error.
            error = BuTransaction::run(QStringLiteral("更新失败"), [&]() {
                const QString numbered = service.redoInc(ids, nullptr, nullptr);
                return numbered.isEmpty() ? service.redoFillzero(ids, nullptr, nullptr) : numbered;
            });
        } else {
            error = service.updateFullSearchIndex(ids, true);
        }
        // Released before any check can end the test.
        other.release();
        QVERIFY(!DBHelper().inTrans());
        if (locked) {
            QCOMPARE(error, message + QStringLiteral("：数据库正被其他程序占用，请稍后再试（database is locked）"));
            QCOMPARE(snapshot(), before);
            QCOMPARE(BusinessFixture::logLines().size(), mark);
        } else {
            QCOMPARE(error, QString());
            // Unlocked, every operation changes something the snapshot covers.
            QVERIFY(snapshot() != before);
            QCOMPARE(BusinessFixture::logLines().size(), mark + logged);
        }
    }

    // Compares redoInc with DbArchivesCategoryLevel::updateInc called per id inside a transaction
    // that is rolled back; a batch with an unknown id fails whole, and without it the numbers must
    // match the store's while the stamps stay.
    void renumberingMatchesTheStore()
    {
        // Records in several groups, letter case differing in a condition, text and empty numbers,
        // a deleted record and one of the collection zone, renumbered in a shuffled order.
        QStringList ids;
        const QStringList years = {"2020", "2021", "2020", "2021", "2020", "2022", "2020", "2021"};
        for (int i = 0; i < years.size(); ++i)
            ids.append(saveOne(years.at(i), "Y", QString::number(i)));
        // A record of the collection zone, put into the renumbered list.
        const QString collected = saveOne("2020", "Y", "c", {}, collection);
        // ids.at(4) gets z001 in lower case, a condition differing only in letter case.
        BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='z001' where [sys_id]='%3'")
                                  .arg(table2, physical(Fx::qzh), ids.at(4)));
        // Text and empty numbers for ids.at(0) and ids.at(2).
        BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='12abc' where [sys_id]='%3'")
                                  .arg(table2, physical(Fx::jh), ids.at(0)));
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [%2]='' where [sys_id]='%3'").arg(table2, physical(Fx::jh), ids.at(2)));
        // ids.at(6) is marked removed straight in the table.
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [sys_isdel]=1 where [sys_id]='%2'").arg(table2, ids.at(6)));
        // Shuffled order holding the collected and the removed record, with an unknown id at the
        // end.
        const QStringList order
            = {ids.at(5), ids.at(2), collected, ids.at(6), ids.at(7), ids.at(4), ids.at(1), "NO-SUCH-ID"};
        const QString numbers
            = QStringLiteral("select [sys_id]||'='||[%1] from [%2] order by [sys_order]").arg(physical(Fx::jh), table2);

        QStringList byStore;
        {
            // The store's results are ignored, the unknown id's included; the values read inside
            // the transaction are the expectation, and the rollback restores the table for the
            // service run.
            DbArchivesCategoryLevel store(Session::userOf(business->session()), level2);
            BuTransaction transaction;
            QVERIFY(transaction.begin());
            for (const QString& id : order)
                store.updateInc(id, Fx::jh);
            byStore = BusinessFixture::column(numbers);
            transaction.rollback();
        }
        const QStringList stamps = setFormerStamps();
        BuArchiveCategoryLevel service(business->session(), level2);
        // The unknown id fails the whole batch with the gone message.
        QCOMPARE(service.redoInc(order, nullptr, nullptr),
                 QStringLiteral("更新自增列失败") + goneCause); // the unknown id
        QStringList valid = order;
        valid.removeLast();
        QCOMPARE(service.redoInc(valid, nullptr, nullptr), QString());
        // Without it the batch succeeds and leaves the store's values.
        QCOMPARE(BusinessFixture::column(numbers), byStore);
        // Renumbering is not an edit: the writer stamp of every record stays.
        QCOMPARE(BusinessFixture::column(stampQuery()), stamps);
    }

    // Each row lists creation indexes, or the names removed, collected and unknown, in the order
    // the batch takes them.
    void batchRenumberingMatchesOneRecordAtATime_data()
    {
        // Which of the 24 records (by creation index) are renumbered, in that order;
        // "removed" and "collected" are the removed and the collected record,
        // "unknown" an id of no record.
        QTest::addColumn<QStringList>("batch");
        QTest::addColumn<bool>("nulls");
        // Indexes from from toward to in steps of step, to excluded: (0, 24, 3) gives 0, 3, ...,
        // 21, and (23, -1, -1) gives 23 down to 0.
        auto indexes = [](int from, int to, int step) {
            QStringList out;
            for (int i = from; step > 0 ? i < to : i > to; i += step)
                out.append(QString::number(i));
            return out;
        };
        QTest::newRow("every third record") << indexes(0, 24, 3) << false;
        QTest::newRow("all records backwards") << indexes(23, -1, -1) << false;
        // 18 to 23, then 0, 2, ..., 10.
        QTest::newRow("later records first") << indexes(18, 24, 1) + indexes(0, 12, 2) << false;
        // 4 appears twice, and indexes(1, 24, 5) adds 1, 6, 11, 16, 21, so 16 repeats too.
        QTest::newRow("removed, collected and repeated records")
            << QStringList{"4", "removed", "collected", "16", "4", "22"} + indexes(1, 24, 5) << false;
        QTest::newRow("unknown id") << QStringList{"3", "9", "unknown", "15"} << false;
        // Even indexes 4 to 22, with NULL written into two records first.
        QTest::newRow("NULL values") << indexes(4, 24, 2) << true;
    }

    // Builds 24 imported records in six groups plus a removed and a collected record, and spoils
    // their numbers. redoInc and redoFillzero on the batch must equal a rolled-back
    // one-record-at-a-time run of the store. On failure they must leave the values untouched and
    // name the gone record.
    void batchRenumberingMatchesOneRecordAtATime()
    {
        QFETCH(QStringList, batch);
        QFETCH(bool, nulls);

        // Six numbering groups (three years, two retention periods) with gaps and a
        // tie in the order numbers, text, empty, padded and signed numbers, a
        // condition in another letter case, a removed and a collected record.
        QStringList ids;
        const QStringList years = {"2019", "2020", "2021"};
        const QStringList periods = {"Y", "D30"};
        QList<QStringList> rows;
        for (int i = 0; i < 24; ++i)
            rows.append({"Z001", years.at(i % 3), periods.at((i / 3) % 2), QString::number(i)});
        BuArchiveCategoryLevel service(business->session(), level2);
        // An import writes no numbers, so every Fx::jh is set below.
        QCOMPARE(service.import({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, rows, nullptr, nullptr, 0), QString());
        // Ids by order number, which after this import follows the row order.
        ids = BusinessFixture::column(QStringLiteral("select [sys_id] from [%1] order by [sys_userorder]").arg(table2));
        QCOMPARE(ids.size(), 24);
        const QString removed = saveOne("2020", "Y", "removed");
        const QString collected = saveOne("2020", "Y", "collected", {}, collection);
        const QString jh = physical(Fx::jh);
        // Eight values cycled by i % 8: text, empty, padded, a leading blank, a sign, a number
        // with letters and plain numbers.
        const QStringList numbers = {"abc", "", "0003", " 7", "-2", "12x", "40", "5"};
        for (int i = 0; i < ids.size(); ++i)
            BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='%3' where [sys_id]='%4'")
                                      .arg(table2, jh, numbers.at(i % numbers.size()), ids.at(i)));
        // Every zone-0 order number times ten opens gaps, 1, 2, 3 becoming 10, 20, 30; the
        // collected record is left alone.
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [sys_userorder]=[sys_userorder]*10 where [sys_userorder]<%2")
                .arg(table2)
                .arg(collection));
        // ids.at(17) takes ids.at(13)'s order number, a tie.
        BusinessFixture::exec(QStringLiteral("update [%1] set [sys_userorder]=(select [sys_userorder] from [%1] "
                                             "where [sys_id]='%2') where [sys_id]='%3'")
                                  .arg(table2, ids.at(13), ids.at(17)));
        BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='z001' where [sys_id]='%3'")
                                  .arg(table2, physical(Fx::qzh), ids.at(7)));
        // The removed record gets 99 and sys_isdel 1 in the table.
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [%2]='99', [sys_isdel]=1 where [sys_id]='%3'").arg(table2, jh, removed));
        if (nulls) {
            // NULL Fx::jh on ids.at(10) and NULL Fx::nd on ids.at(20).
            BusinessFixture::exec(
                QStringLiteral("update [%1] set [%2]=null where [sys_id]='%3'").arg(table2, jh, ids.at(10)));
            BusinessFixture::exec(QStringLiteral("update [%1] set [%2]=null where [sys_id]='%3'")
                                      .arg(table2, physical(Fx::nd), ids.at(20)));
        }
        QStringList order;
        for (const QString& which : batch) {
            if (which == "removed")
                order.append(removed);
            else if (which == "collected")
                order.append(collected);
            else if (which == "unknown")
                order.append("NO-SUCH-ID");
            else
                order.append(ids.at(which.toInt()).toLower()); // ids in another letter case
        }
        // ifnull shows a NULL as <null>, instead of letting it turn the whole joined line NULL.
        const QString values
            = QStringLiteral("select [sys_id]||'='||ifnull([%1],'<null>') from [%2] order by [sys_order]")
                  .arg(jh, table2);

        // One record at a time by the store; the first failure ends the batch and
        // leaves everything as it was.
        auto byStore
            = [&](const std::function<QString(DbArchivesCategoryLevel&, const QString&)>& call, QString* error) {
                  DbArchivesCategoryLevel store(Session::userOf(business->session()), level2);
                  BuTransaction transaction;
                  if (!transaction.begin())
                      return QStringList();
                  error->clear();
                  for (const QString& id : qAsConst(order)) {
                      *error = call(store, id);
                      if (!error->isEmpty())
                          break;
                  }
                  const QStringList out = BusinessFixture::column(values);
                  transaction.rollback();
                  return out;
              };

        // Values before redoInc, the expectation if it fails.
        const QStringList before = BusinessFixture::column(values);
        QString incError;
        const QStringList incExpected = byStore(
            [](DbArchivesCategoryLevel& store, const QString& id) { return store.updateInc(id, Fx::jh); }, &incError);
        // A failure is a record that is gone (removed, or no record at all), and says so.
        QCOMPARE(service.redoInc(order, nullptr, nullptr), withGoneCause(incError));
        // On failure the batch is undone, not left stopped halfway as the replay is.
        QCOMPARE(BusinessFixture::column(values), incError.isEmpty() ? incExpected : before);

        // Values after redoInc, the expectation if redoFillzero fails.
        const QStringList numbered = BusinessFixture::column(values);
        QString fillError;
        const QStringList fillExpected = byStore(
            [this](DbArchivesCategoryLevel& store, const QString& id) {
                for (const BuSysArchiveFillZeroData& rule : qAsConst(level2->fillZeros)) {
                    const QString error = store.updateFillZero(id, rule.columnId, rule.length);
                    if (!error.isEmpty())
                        return error;
                }
                return QString();
            },
            &fillError);
        QCOMPARE(service.redoFillzero(order, nullptr, nullptr), withGoneCause(fillError));
        QCOMPARE(BusinessFixture::column(values), fillError.isEmpty() ? fillExpected : numbered);
    }

    // redoFillzero must match updateFillZero run per record and rule, leave the writer stamps, and
    // fail whole on a removed record.
    void zeroFillingMatchesTheStore()
    {
        // Two rules for one column pad it twice; values longer than the length stay whole.
        BuSysArchiveFillZeroData second = level2->fillZeros.first();
        second.columnId = Fx::bz;
        second.length = 3;
        BuSysArchiveFillZeroData third = second;
        third.length = 6;
        level2->fillZeros << second << third;
        QStringList ids;
        const QStringList notes = {"", "12", "1234567", "x"};
        // The fourth record goes to the collection zone.
        for (int i = 0; i < notes.size(); ++i)
            ids.append(saveOne("2020", "Y", QString::number(i), {}, i == 3 ? collection : 0));
        // Fx::bz gets the note and Fx::jh 7 on every record.
        for (int i = 0; i < notes.size(); ++i)
            BusinessFixture::exec(QStringLiteral("update [%1] set [%2]='%3', [%4]='7' where [sys_id]='%5'")
                                      .arg(table2, physical(Fx::bz), notes.at(i), physical(Fx::jh), ids.at(i)));
        const QString values = QStringLiteral("select [%1]||'|'||[%2] from [%3] order by [sys_order]")
                                   .arg(physical(Fx::jh), physical(Fx::bz), table2);
        QStringList byStore;
        {
            // Every rule on every record through the store, read inside the transaction, then
            // rolled back so the service starts from the same values.
            DbArchivesCategoryLevel store(Session::userOf(business->session()), level2);
            BuTransaction transaction;
            QVERIFY(transaction.begin());
            for (const QString& id : ids) {
                for (const BuSysArchiveFillZeroData& rule : level2->fillZeros)
                    QCOMPARE(store.updateFillZero(id, rule.columnId, rule.length), QString());
            }
            byStore = BusinessFixture::column(values);
            transaction.rollback();
        }
        const QStringList stamps = setFormerStamps();
        BuArchiveCategoryLevel service(business->session(), level2);
        QCOMPARE(service.redoFillzero(ids, nullptr, nullptr), QString());
        QCOMPARE(BusinessFixture::column(values), byStore);
        QCOMPARE(BusinessFixture::column(stampQuery()), stamps);
        // Note 12 padded to 3 gives 012, then to 6 gives 000012, and Fx::jh's 7 becomes 0007.
        QCOMPARE(byStore.at(1), QStringLiteral("0007|000012"));
        // A removed record fails the whole batch.
        BusinessFixture::exec(QStringLiteral("update [%1] set [sys_isdel]=1, [%2]='1' where [sys_id]='%3'")
                                  .arg(table2, physical(Fx::bz), ids.at(0)));
        // ids.at(0) is now removed with note 1, and ids.at(1) gets 5, which padding would change.
        BusinessFixture::exec(
            QStringLiteral("update [%1] set [%2]='5' where [sys_id]='%3'").arg(table2, physical(Fx::bz), ids.at(1)));
        // ids.at(1) comes first in the batch, yet its 5 stays: the failure on ids.at(0) undoes it.
        QCOMPARE(service.redoFillzero({ids.at(1), ids.at(0)}, nullptr, nullptr),
                 QStringLiteral("更新补零列失败") + goneCause);
        QCOMPARE(
            BusinessFixture::scalar(
                QStringLiteral("select [%1] from [%2] where [sys_id]='%3'").arg(physical(Fx::bz), table2, ids.at(1)))
                .toString(),
            QStringLiteral("5"));
    }

    // Loads keep the stored order for other templates; with the level template id below, level 2
    // comes back sorted by the option order of Fx::jgwt.
    void personnelFilesComeGroupedByOption()
    {
        BuArchiveCategoryLevel writer(business->session(), level2);
        QStringList files;
        // Each title repeats its Fx::jgwt value, so the loaded order can be read from
        // values.at(6).
        for (const QString& organisation : QStringList{"财务科", "其他", "办公室", "CWK"}) {
            VeskArchiveLevelRecordData record;
            QCOMPARE(writer.saveArchives({Fx::jgwt, Fx::tm}, {organisation, organisation}, record, files, 0),
                     QString());
        }
        QList<VeskArchiveLevelRecordData> records;
        QCOMPARE(writer.loadArchives(records, QList<VeskArchiveLevelFilterData>(), QList<VeskArchiveLevelFilterData>(),
                                     0, 0, nullptr),
                 QString());
        QCOMPARE(records.at(0).values.at(6), QStringLiteral("财务科")); // other templates keep the stored order
        // Level 2 of the personnel template lists its records by the option order.
        level2->levelTemplate.sysId = QStringLiteral("00000001-0005-0000-0000-000000000000");
        BuArchiveCategoryLevel personnel(business->session(), level2);
        records.clear();
        QCOMPARE(personnel.loadArchives(records, QList<VeskArchiveLevelFilterData>(),
                                        QList<VeskArchiveLevelFilterData>(), 0, 0, nullptr),
                 QString());
        QStringList titles;
        for (const VeskArchiveLevelRecordData& record : qAsConst(records))
            titles.append(record.values.at(6));
        QCOMPARE(titles, QStringList({"办公室", "财务科", "CWK", "其他"}));
    }

    // loadArchivesAnsyc reports each record by readedOneArchive and the end by readFinished, and
    // the service then deletes itself.
    void asynchronousLoad()
    {
        saveOne("2020", "Y", "a");
        saveOne("2020", "D30", "b");
        // Allocated with new and not deleted here: the QPointer below checks that the service
        // deletes itself.
        auto* service = new BuArchiveCategoryLevel(business->session(), level2);
        QStringList periods;
        connect(service, &BuArchiveCategoryLevel::readedOneArchive, this, [&periods](void* archive) {
            // Each signal passes a record the receiver must delete.
            auto* record = static_cast<VeskArchiveLevelRecordData*>(archive);
            periods.append(record->values.at(2));
            delete record;
        });
        QSignalSpy finished(service, &BuArchiveCategoryLevel::readFinished);
        QPointer<BuArchiveCategoryLevel> alive(service);
        QCOMPARE(
            service->loadArchivesAnsyc(QList<VeskArchiveLevelFilterData>(), QList<VeskArchiveLevelFilterData>(), 0, 0),
            QString());
        // The load ends within a second on a quiet machine; the deadlines allow for a loaded one.
        QVERIFY(finished.wait(120000));
        // values.at(2) comes back as option names, in save order.
        QCOMPARE(periods, QStringList({"永久", "30年"}));
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 120000); // the object deletes itself after the end of the load
    }

    // Moving a record onto another takes its place. With orders 1 to 6, ids.at(4) onto ids.at(1)
    // gives ids.at(4) 2 and shifts ids.at(1) to 3. ids.at(2) and ids.at(3) also move on by one,
    // and ids.at(5) stays at 6.
    void moveShiftsTheZone()
    {
        QStringList ids;
        for (int i = 0; i < 6; ++i)
            ids.append(saveOne("2020", "Y", QString::number(i)));
        BuArchiveCategoryLevel service(business->session(), level2);
        QCOMPARE(service.move(ids.at(4), ids.at(1), 0), QString());
        QCOMPARE(order(ids.at(4)), 2);
        QCOMPARE(order(ids.at(1)), 3);
        QCOMPARE(order(ids.at(3)), 5);
        QCOMPARE(order(ids.at(5)), 6);
        // Onto itself is refused with a message.
        QCOMPARE(service.move(ids.at(4), ids.at(4), 0), QStringLiteral("not need move"));
        QCOMPARE(service.move("NO-SUCH-ID", ids.at(4), 0), QStringLiteral("没有记录"));
    }

    // 10001 sources with one prefix: numbers are padded to four digits and grow past them from
    // 10000.
    void attachmentNames()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        // The name takes its prefix from values.at(5).
        record.values = QStringList{"Z001", "2021", "永久", "", "0003", "Z001-2021-Y-0003", "t", ""};
        QStringList sources;
        for (int i = 0; i < 10001; ++i)
            sources.append(QStringLiteral("/s/f.pdf"));
        QStringList names;
        service.createAttachmentFileName(record, sources, names);
        QCOMPARE(names.first(), QStringLiteral("Z001-2021-Y-0003_0001.pdf"));
        // Index 9998 is the 9999th file.
        QCOMPARE(names.at(9998), QStringLiteral("Z001-2021-Y-0003_9999.pdf"));
        QCOMPARE(names.at(9999), QStringLiteral("Z001-2021-Y-0003_10000.pdf")); // never cut to four digits
        QCOMPARE(names.last(), QStringLiteral("Z001-2021-Y-0003_10001.pdf"));
    }

    // Archive numbers that would leave the attachment folder become relative paths inside it.
    void attachmentNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("archiveNumber");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parent") << "../../etc/x"
                                << "etc/x_0001.pdf";
        QTest::newRow("absolute") << "/tmp/x"
                                  << "tmp/x_0001.pdf";
        QTest::newRow("backslash") << "\\..\\a\\b"
                                   << "a/b_0001.pdf";
        QTest::newRow("dots") << "a/./b//c"
                              << "a/b/c_0001.pdf";
        // A prefix ending in / names files 0001 and on inside that folder, with no underscore.
        QTest::newRow("folder") << "2021/Y/"
                                << "2021/Y/0001.pdf";
        // ../ loses its only segment, leaving an empty prefix and the underscore.
        QTest::newRow("only dots") << "../"
                                   << "_0001.pdf";
    }
    void attachmentNamesStayInTheFolder()
    {
        QFETCH(QString, archiveNumber);
        QFETCH(QString, expected);
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        record.values = QStringList{"", "", "", "", "", archiveNumber, "", ""};
        QStringList names;
        service.createAttachmentFileName(record, {"/s/a.pdf"}, names);
        QCOMPARE(names, QStringList{expected});
    }

    // A file belongs to a record when its name, ignoring case, is the prefix followed by _ or a
    // dot, directly in the base folder and not hidden. Found names join what the list already
    // holds and come back sorted.
    void foundFilesBelongToTheirRecord()
    {
        const QString base = fx->dataPath() + "files/" + Fx::categoryName + "/";
        // Z-10, Z-11 and Z-1x extend the prefix, Y-1 is another, and the sub/ and leading-dot
        // files are skipped, so three match.
        for (const char* name : {"Z-1_0001.pdf", "z-1.jpg", "Z-10_0001.pdf", "Z-11.pdf", "Z-1x.pdf", "Y-1_0001.pdf",
                                 "sub/Z-1_0002.pdf", ".Z-1_hidden.pdf", "Z-1_0002.PDF"})
            touch(base + QString::fromUtf8(name));
        BuArchiveCategoryLevel service(business->session(), level2);
        VeskArchiveLevelRecordData record;
        record.values = QStringList{"", "", "", "", "", "Z-1", "", ""};
        QStringList files = {"kept"};
        service.getPathAttachmentFileNames(base, record, files);
        QCOMPARE(files, QStringList({"Z-1_0001.pdf", "Z-1_0002.PDF", "kept", "z-1.jpg"}));

        // A prefix ending in "/" takes the whole folder; one leaving the base takes nothing outside.
        record.values[5] = "sub/";
        QStringList inFolder;
        service.getPathAttachmentFileNames(base, record, inFolder);
        // The folder's file comes back with the folder in its name.
        QCOMPARE(inFolder, QStringList({"sub/Z-1_0002.pdf"}));
        touch(fx->dataPath() + "files/outside_0001.pdf");
        record.values[5] = "../outside";
        QStringList outside;
        service.getPathAttachmentFileNames(base, record, outside);
        // outside_0001.pdf exists one folder up, yet nothing is found.
        QCOMPARE(outside, QStringList());
    }

    // attachment links folder files by each record's prefix, replacing the rows of records with
    // matches and leaving the others; it appends one count per record to counts.
    void attachmentReplacesRowsOfRecordsWithFiles()
    {
        const QString withFiles = saveOne("2020", "Y", "a", {"/s/old.pdf"});
        const QString keepsRows = saveOne("2020", "Y", "b", {"/s/old.pdf"});
        const QString folder = business->getAttachmentPath(level2->category->category.sysId);
        touch(folder + "Z001-2020-Y-0001_0001.pdf");
        touch(folder + "Z001-2020-Y-0001_0002.pdf");
        BuArchiveCategoryLevel service(business->session(), level2);
        QList<VeskArchiveLevelRecordData> records;
        for (const QString& id : {withFiles, keepsRows}) {
            VeskArchiveLevelRecordData record;
            QCOMPARE(service.loadArchive(id, record), QString());
            records.append(record);
        }
        // No folder file has prefix 0009, so keepsRows keeps its row.
        records[1].values[5] = "Z001-2020-Y-0009";
        // A record whose attachment name is still empty links none of the folder's files.
        VeskArchiveLevelRecordData unnamed = records.at(1);
        unnamed.values[5].clear();
        records.append(unnamed);
        QList<int> counts = {7};
        QCOMPARE(service.attachment(folder, records, counts, nullptr, nullptr), QString());
        // 7 was there before; then 2 for withFiles, and 0 for keepsRows and for the unnamed copy.
        QCOMPARE(counts, QList<int>({7, 2, 0, 0}));
        QStringList names;
        QCOMPARE(service.loadAttachment(withFiles, names), QString());
        QCOMPARE(names, QStringList({"Z001-2020-Y-0001_0001.pdf", "Z001-2020-Y-0001_0002.pdf"}));
        names = QStringList{"first"};
        QCOMPARE(service.loadAttachment(keepsRows, names), QString());
        // loadAttachment appends to names; keepsRows still has the name its save gave under prefix
        // 0002.
        QCOMPARE(names, QStringList({"first", "Z001-2020-Y-0002_0001.pdf"}));

        QCOMPARE(service.unattachment({withFiles}, nullptr, nullptr), QString());
        QCOMPARE(BusinessFixture::count(filesTable, QStringLiteral("[archiveid]='%1'").arg(withFiles)), 0);
        // The unknown id in the list is passed over, and only keepsRows gets the flag.
        QCOMPARE(service.updateFullSearchIndex({keepsRows, "NO-SUCH-ID"}, true), QString());
        QCOMPARE(BusinessFixture::count(table2, "[sys_fullsearchindex]=1"), 1);
    }

    // Saves store option codes, and loads turn node lists, filters and column subsets back into
    // option names.
    void loadsConvertOptionsAndSecondLevelNodes()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        QStringList files;
        for (const QString& organisation : QStringList{"办公室", "财务科", "BGS", "其他"}) {
            VeskArchiveLevelRecordData record;
            QCOMPARE(service.saveArchives({Fx::jgwt, Fx::bgqx, Fx::tm}, {organisation, "10年", organisation}, record,
                                          files, 0),
                     QString());
        }
        // An option without code is stored under its name.
        QCOMPARE(BusinessFixture::count(table2, QStringLiteral("[%1]='10年'").arg(physical(Fx::bgqx))), 4);

        QList<VeskArchiveLevelRecordData> records;
        int total = -1;
        // Two chosen nodes: records of either of them.
        QCOMPARE(
            service.loadArchives(records, QStringList{"办公室", "财务科"}, QStringList{"BGS", "CWK"}, {}, 0, 0, &total),
            QString());
        // Three of the four saved records fall under the chosen nodes.
        QCOMPARE(total, 3);
        QCOMPARE(records.at(0).values.at(3), QStringLiteral("办公室"));
        // The two node lists must be of equal length.
        QCOMPARE(service.loadArchives(records, QStringList{"a", "b"}, QStringList{"x"}, {}, 0, 0, nullptr),
                 QStringLiteral("参数长度不匹配"));

        // A filter given by option name matches the stored code.
        records.clear();
        QCOMPARE(service.loadArchives(records, QStringList(), QStringList(),
                                      {VeskArchiveLevelFilterData(Fx::jgwt, "=", "财务科")}, 0, 0, &total),
                 QString());
        QCOMPARE(total, 1);

        // Column-subset loads.
        records.clear();
        // Only Fx::tm and Fx::jgwt, in that order, two records from 0; total counts all four.
        QCOMPARE(service.getArchives(records, {Fx::tm, Fx::jgwt}, {}, {}, 0, 2, &total), QString());
        QCOMPARE(total, 4);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).values, QStringList({"办公室", "办公室"}));
        // An unknown column id fails the load.
        QCOMPARE(service.getArchives(records, {"NO-SUCH-COLUMN"}, {}, {}, 0, 0, nullptr),
                 QStringLiteral("内部错误:load3"));
        VeskArchiveLevelRecordData one;
        // One record with one column.
        QCOMPARE(service.loadArchive(records.at(1).sysId, {Fx::jgwt}, one), QString());
        QCOMPARE(one.values, QStringList({"财务科"}));
    }

    // Each row gives columns, rows and the precheck message, empty for none; message rows count
    // from 2, the first data row.
    void importPrecheckMessages_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("required column") << QStringList{Fx::bz} << QList<QStringList>{{"a"}}
                                         << "Excel中数据无必填写项：[题名]";
        // The second row's empty Fx::tm is row [3], column [2].
        QTest::newRow("empty cell") << QStringList{Fx::bz, Fx::tm} << QList<QStringList>{{"a", "t"}, {"b", ""}}
                                    << "Excel中数据不能为空：[3]行,[2]列";
        // A row shorter than the columns counts as an empty cell.
        QTest::newRow("short row") << QStringList{Fx::bz, Fx::tm} << QList<QStringList>{{"a", "t"}, {"b"}}
                                   << "Excel中数据不能为空：[3]行,[2]列";
        QTest::newRow("blanks fill") << QStringList{Fx::tm} << QList<QStringList>{{" "}} << "";
        // Rows 2 to 6: row 4 equals row 2 and row 6 equals row 3; row 5 differs from row 2 only in
        // letter case and is not listed.
        QTest::newRow("equal rows") << QStringList{Fx::tm, Fx::bz}
                                    << QList<QStringList>{{"a", "1"}, {"b", "1"}, {"a", "1"}, {"A", "1"}, {"b", "1"}}
                                    << "Excel中数据相同：\n [2]行=[4]\n [3]行=[6]\n";
        QList<QStringList> many;
        for (int i = 0; i < 40; ++i)
            many.append(QStringList{"same"});
        QString report = "Excel中数据相同：\n";
        QString text;
        // Lines are 10 characters for rows 3 to 9 and 11 from row 10 on; the loop stops once the
        // text passes 99, at 103 characters after rows 3 to 12, the report expected of 40 equal
        // rows.
        for (int b = 1; text.size() <= 99; ++b)
            text += QStringLiteral(" [2]行=[%1]\n").arg(b + 2);
        QTest::newRow("report stops") << QStringList{Fx::tm} << many << report + text;

        // Text within its bounds before anything else: a cell of at most
        // 32,767 characters, and all cells together at most 256 M characters,
        // a text that many rows name counting once for each of them.
        const QString atCellBound(32767, QLatin1Char('x'));
        QTest::newRow("cell at its bound") << QStringList{Fx::tm} << QList<QStringList>{{"a"}, {atCellBound}} << "";
        // The bound is checked before the empty cells of the third row.
        QTest::newRow("cell past its bound")
            << QStringList{Fx::bz, Fx::tm} << QList<QStringList>{{"a", "t"}, {"b", atCellBound + "x"}, {"", ""}}
            << "Excel:行[3]列[2]中数据超过32767个字符，请检查导入数据！";
        // 1 << 20 = 1,048,576 characters, over the cell bound; all 2000 rows share the one text.
        const QString million(1 << 20, QChar(0x6587));
        QList<QStringList> naming;
        for (int i = 0; i < 2000; ++i)
            naming.append(QStringList{million, QString::number(i)});
        QTest::newRow("one long text named by every row")
            << QStringList{Fx::tm, Fx::bz} << naming << "Excel:行[2]列[1]中数据超过32767个字符，请检查导入数据！";
        QList<QStringList> past;
        // 8193 cells of 32,767 characters make 268,464,127, past 268,435,456 (1 << 28); 8191 make
        // 268,398,593 plus 31,654 digits, 268,430,247, within it.
        for (int i = 0; i < 8193; ++i)
            past.append(QStringList{atCellBound, QString::number(i)});
        const QList<QStringList> within = past.mid(0, 8191);
        QTest::newRow("rows naming one text within the total") << QStringList{Fx::tm, Fx::bz} << within << "";
        QTest::newRow("rows naming one text past the total")
            << QStringList{Fx::tm, Fx::bz} << past << "Excel中数据总字符数超过导入上限268435456个，请检查导入数据！";
    }
    void importPrecheckMessages()
    {
        QFETCH(QStringList, columns);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, message);
        BuArchiveCategoryLevel service(business->session(), level2);
        // import reports the same message and inserts nothing.
        QCOMPARE(service.importPrecheck(columns, rows), message);
        if (!message.isEmpty()) {
            QCOMPARE(service.import(columns, rows, nullptr, nullptr, 0), message);
            QCOMPARE(BusinessFixture::count(table2), 0);
        }
    }

    // Imports into the collection zone start at its base and accept options by name or code; an
    // option not in the list refuses the whole import.
    void importOptionsAndOrder()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        const int mark = BusinessFixture::logLines().size();
        QCOMPARE(service.import({Fx::tm, Fx::bgqx}, {{"a", "永久"}, {"b", "D30"}, {"c", "10年"}}, nullptr, nullptr,
                                collection),
                 QString());
        // The first value is stored as code Y, the code D30 as given, and the third, an option
        // without code, as its own name.
        QCOMPARE(BusinessFixture::column(
                     QStringLiteral("select [%1] from [%2] order by [sys_userorder]").arg(physical(Fx::bgqx), table2)),
                 QStringList({"Y", "D30", "10年"}));
        QCOMPARE(BusinessFixture::column(
                     QStringLiteral("select [sys_userorder] from [%1] order by [sys_userorder]").arg(table2)),
                 QStringList({"1000000000", "1000000001", "1000000002"}));
        // The log names the number of rows imported.
        QCOMPARE(BusinessFixture::logEntriesSince(mark).value(0), QStringList({"admin", "import", "文书档案-卷内-3"}));
        // No numbering, zero filling or combining on import.
        QCOMPARE(BusinessFixture::count(table2, QStringLiteral("[%1]<>''").arg(physical(Fx::dh))), 0);

        // Row [3], column [2]: the second row's option is not in the list.
        QCOMPARE(service.import({Fx::tm, Fx::bgqx}, {{"d", "永久"}, {"e", "五年"}}, nullptr, nullptr, 0),
                 QStringLiteral("Excel:行[3]列[2]中数据不在选择列表中，请检查导入数据！"));
        // An empty option cell is refused as not in the list.
        QCOMPARE(service.import({Fx::tm, Fx::jgwt}, {{"d", ""}}, nullptr, nullptr, 0),
                 QStringLiteral("Excel:行[2]列[2]中数据不在选择列表中，请检查导入数据！"));
        // Only the three rows of the first import.
        QCOMPARE(BusinessFixture::count(table2), 3);
    }

    // Import refuses rows equal to a record of the same zone, and nothing of such an import is
    // inserted.
    void importDuplicateRule()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        QCOMPARE(service.import({Fx::tm}, {{"a"}, {"b"}}, nullptr, nullptr, 0), QString());
        // A row equal to a record of the zone is refused; nothing is inserted.
        QCOMPARE(service.import({Fx::tm}, {{"c"}, {"a"}}, nullptr, nullptr, 0),
                 QStringLiteral("Excel中部分数据已经存在于档案目录中，请检查导入数据！"));
        // Neither c nor the second a went in.
        QCOMPARE(BusinessFixture::count(table2), 2);
        // The other zone does not count.
        QCOMPARE(service.import({Fx::tm}, {{"a"}}, nullptr, nullptr, collection), QString());
        // Equal records already in the zone do not refuse an import of new rows...
        BusinessFixture::exec(
            QStringLiteral("insert into [%1]([sys_id],[sys_userorder],[%2]) values('X1',10,'dup'),('X2',11,'dup')")
                .arg(table2, physical(Fx::tm)));
        // X1 and X2 are two equal records of zone 0 written straight in the table, and new rows
        // still go in beside them.
        QCOMPARE(service.import({Fx::tm}, {{"new1"}, {"new2"}}, nullptr, nullptr, 0), QString());
        // a, b, the two dup records, new1 and new2; the collection zone's a lies above the bound.
        QCOMPARE(BusinessFixture::count(table2, "[sys_userorder]<1000000000"), 6);
        // ...but a row equal to one of them still is refused, also when it differs only in letter case.
        QCOMPARE(service.import({Fx::tm}, {{"other"}, {"NEW1"}}, nullptr, nullptr, 0),
                 QStringLiteral("Excel中部分数据已经存在于档案目录中，请检查导入数据！"));
        // x and X in one import are refused with the same message.
        QCOMPARE(service.import({Fx::tm}, {{"x"}, {"X"}}, nullptr, nullptr, 0),
                 QStringLiteral("Excel中部分数据已经存在于档案目录中，请检查导入数据！"));
        QCOMPARE(BusinessFixture::count(table2, "[sys_userorder]<1000000000"), 6);
        // An empty row list inserts nothing and succeeds.
        QCOMPARE(service.import({Fx::tm}, {}, nullptr, nullptr, 0), QString());
    }

    // Rows are grouped by a hash no rows can be chosen to fill one bucket of:
    // texts built of the blocks "0@" and "1!" all share one value of
    // h * 31 + c, and imported beside two equal records of the zone (which
    // makes the import compare its rows in memory) they cost no more
    // comparisons than honest rows, not one for each pair.
    void importComparisonsStayLinear_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QList<QStringList> honest;
        QList<QStringList> colliding;
        // Row i spells i's ten bits from the highest as 0@ or 1!: i = 5 is 0@ seven times, then
        // 1!, 0@, 1!.
        for (int i = 0; i < 1024; ++i) {
            honest.append(QStringList{QStringLiteral("题名%1").arg(i)});
            QString text;
            for (int bit = 9; bit >= 0; --bit)
                text += (i >> bit) & 1 ? QStringLiteral("1!") : QStringLiteral("0@");
            colliding.append(QStringList{text});
        }
        QTest::newRow("honest rows") << honest;
        QTest::newRow("rows colliding under h*31+c") << colliding;
    }
    void importComparisonsStayLinear()
    {
        QFETCH(QList<QStringList>, rows);
        // Two equal records already in the zone, the case that puts the import on its in-memory
        // comparison.
        BusinessFixture::exec(
            QStringLiteral("insert into [%1]([sys_id],[sys_userorder],[%2]) values('X1',10,'dup'),('X2',11,'dup')")
                .arg(table2, physical(Fx::tm)));
        BuArchiveCategoryLevel service(business->session(), level2);
        Progress progress;
        // A counter kept by RecordValues; only its difference across the import is used.
        const quint64 before = RecordValues::comparisonCount();
        QCOMPARE(service.import({Fx::tm}, rows, &Progress::call, &progress, 0), QString());
        const quint64 comparisons = RecordValues::comparisonCount() - before;
        // Pairs of rows would be 523,776.
        QVERIFY2(comparisons <= quint64(rows.size()), qPrintable(QString::number(comparisons)));
        QCOMPARE(BusinessFixture::count(table2), rows.size() + 2);
        // One progress call per row.
        QCOMPARE(progress.values.size(), rows.size());
        // A row equal to a record of the zone is still found among them.
        QCOMPARE(service.import({Fx::tm}, {{"新"}, rows.at(700)}, nullptr, nullptr, 0),
                 QStringLiteral("Excel中部分数据已经存在于档案目录中，请检查导入数据！"));
        // rows.at(3) twice, at rows 2 and 4.
        QCOMPARE(service.importPrecheck({Fx::tm}, {rows.at(3), rows.at(700), rows.at(3)}),
                 QStringLiteral("Excel中数据相同：\n [2]行=[4]\n"));
    }

    // preProcess drops Fx::dh and a Fx::jh of 000, turns option names into codes and keeps the
    // rest in order.
    void preProcessNormalises()
    {
        BuArchiveCategoryLevel service(business->session(), level2);
        QStringList ids = {Fx::jh, Fx::dh, Fx::bgqx, Fx::tm, Fx::jh};
        QStringList values = {"000", "x", "30年", "t", "0010"};
        service.preProcess(ids, values);
        QCOMPARE(ids, QStringList({Fx::bgqx, Fx::tm, Fx::jh}));
        QCOMPARE(values, QStringList({"D30", "t", "0010"}));
        // isUpdateInc is true for Fx::jh when Fx::nd is among the columns and false for Fx::tm
        // alone; isUpdateCombine is true for Fx::dh with Fx::jh and false for Fx::tm.
        QVERIFY(service.isUpdateInc(Fx::jh, {Fx::tm, Fx::nd}));
        QVERIFY(!service.isUpdateInc(Fx::jh, {Fx::tm}));
        QVERIFY(service.isUpdateCombine(Fx::dh, {Fx::jh}));
        QVERIFY(!service.isUpdateCombine(Fx::tm, {Fx::jh}));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
