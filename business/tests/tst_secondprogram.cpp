// Two programs on one data directory, each with the configuration it read at
// its start (two Business objects stand in for them): a program whose settings
// another one changed, or whose category another one removed, writes nothing;
// the files a renumbering left under another record's name stay with the record
// whose rows hold them; a renumbering that fails says why.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/butransaction.h"
#include "businessfixture.h"
#include "sqlaide/dbhelper.h"
#include "testsupport/categorylookup.h"

namespace {

// Opens two Business objects on one fixture database: first carries the test category and writes,
// while second logs in separately and keeps the configuration it read then. The tests put records
// in place through first and change or remove the category through it, then drive second and
// compare snapshot(), the log length and the transaction state before and after. Other tests check
// that a failed settings save keeps the stored version, that the login upgrade restores a dropped
// version column, how attaching binds files after an insert and renumbering, and how a failed
// renumbering reports its cause.
const QString staleText = QStringLiteral("档案设置已被其他程序修改，请重新打开");
// Expected instead of staleText when the row removes the category rather than replacing a column.
const QString removedText = QStringLiteral("档案门类已被删除，请重新打开");

// Returns true only when the file opened and every byte was written; a short write counts as
// failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile does not create folders, so the parent path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Returns the hex MD5 of the file's bytes, or a marker no digest can equal when the file cannot be
// opened, so a vanished file never matches a stored hash.
QByteArray md5Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

} // namespace

// Each slot runs between init and cleanup, so every test starts from a freshly opened fixture and
// two fresh programs.
class TestSecondProgram : public QObject
{
    Q_OBJECT

private:
    // Owns the database both programs open; deleted after both of them in cleanup.
    BusinessFixture* fx = nullptr;
    Business* first = nullptr;  // the program that changes the settings
    Business* second = nullptr; // the program that read them before
    // Table names are resolved once in init from first's levels; both programs share the database,
    // so the names hold for second too.
    QString table1;
    QString table2;
    // Holds one row per attachment, pairing archiveid with filename.
    QString filesTable;

    BuVeskArchiveCategoryLevelData* level(Business* business, int number)
    {
        return BusinessFixture::level(business, number);
    }
    // Saves one level-2 record with fixed values and the given title; on failure it only warns and
    // returns an empty sysId, so callers check isEmpty.
    QString saveOne(Business* business, const QString& title, const QStringList& files = {})
    {
        BuArchiveCategoryLevel service(business->session(), level(business, 2));
        VeskArchiveLevelRecordData record;
        // saveArchives rewrites this list into the stored names, so the caller's files are copied
        // rather than passed through.
        QStringList names = files;
        const QString error = service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm, Fx::bz},
                                                   {"Z001", "2020", "Y", title, "责任者"}, record, names, 0);
        if (!error.isEmpty())
            qWarning() << "save failed:" << error;
        return record.sysId;
    }
    // Every column of every record of both levels and every attachment row.
    QStringList snapshot()
    {
        QStringList out;
        for (const QString& table : {table1, table2}) {
            // Concatenating the fields gives one string per row, so a single column query captures
            // the whole row and one QStringList comparison checks everything.
            QString columns = QStringLiteral("[sys_id]||'|'||[sys_userorder]||'|'||[sys_isdel]||'|'||[sys_filenumber]"
                                             "||'|'||[sys_fullsearchindex]");
            for (int c = 1; c <= 10; ++c)
                columns += QStringLiteral("||'|'||[c%1]").arg(c);
            // Ordering by sys_order makes a change of position show up as a difference too.
            out += BusinessFixture::column(
                QStringLiteral("select %1 from [%2] order by [sys_order]").arg(columns, table));
        }
        out += BusinessFixture::column(
            QStringLiteral("select [archiveid]||'|'||[filename] from [%1] order by rowid").arg(filesTable));
        return out;
    }
    // The first program replaces the column 备注 (C8) by a new column 附注, which
    // takes over C8.
    void replaceColumn()
    {
        BuVeskArchiveCategoryLevelData* files = level(first, 2);
        QList<BuSysArchiveColumnData> columns;
        // Keeps every column but 备注; the new one is appended last, which later code relies on
        // through columns.last().
        for (const BuSysArchiveColumnData& c : qAsConst(files->columns)) {
            if (c.sysId != Fx::bz)
                columns.append(c);
        }
        BuSysArchiveColumnData added(2);
        added.archiveId = files->category->category.sysId;
        added.name = QStringLiteral("附注");
        added.columnTemplateId = QStringLiteral("00000001-0009-0001-0027-000000000000");
        added.dataType = QStringLiteral("string");
        added.maxSize = 100;
        columns.append(added);
        files->columns = columns;
        BuSysArchivesCategory categories(first->session(), Fx::unitId);
        // false is passed the same way in every save call in this file.
        QCOMPARE(categories.save(files, false), QString());
        // The new column must reuse C8, so a stale write to 备注 would land in 附注; that is what
        // staleProgramWritesNothing guards against.
        QCOMPARE(files->columns.last().realColumnName, QStringLiteral("C8"));
    }

private slots:
    void init()
    {
        fx = new BusinessFixture;
        // first is opened with the test category; second logs in afterwards on the same data and
        // so reads the configuration as it stands before any test changes it.
        first = fx->openWithTestCategory();
        QVERIFY(first);
        second = fx->login();
        QVERIFY(second);
        table1 = BusinessFixture::table(level(first, 1), QStringLiteral("_1"));
        table2 = BusinessFixture::table(level(first, 2), QStringLiteral("_2"));
        filesTable = BusinessFixture::table(level(first, 2), QStringLiteral("_files"));
    }
    void cleanup()
    {
        // Deleted in reverse order of creation, the fixture last.
        delete second;
        second = nullptr;
        delete first;
        first = nullptr;
        delete fx;
        fx = nullptr;
    }

    // 22 operations times two kinds of change give 44 rows, each run against a fresh fixture.
    void staleProgramWritesNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("operation");
        const QStringList operations
            = {"save",        "insert",       "update",      "replace files", "remove",    "remove batch",
               "attachment",  "unattachment", "index flags", "import",        "redoInc",   "redoFillzero",
               "redoCombine", "redoDangHao",  "renumber",    "move",          "moveBlock", "box column",
               "new box",     "renumber box", "remove box",  "settings save"};
        for (const QString& change : {QStringLiteral("column"), QStringLiteral("category removed")}) {
            for (const QString& operation : operations)
                QTest::newRow(qPrintable(change + " / " + operation)) << change << operation;
        }
    }
    // Every record write of the second program after the first one changed the
    // settings or removed the category is refused, and nothing of it is stored:
    // no value lands in the column that now means something else.
    void staleProgramWritesNothing()
    {
        QFETCH(QString, change);
        QFETCH(QString, operation);
        // r1 carries a file so that the file operations have something to act on; r3 is put into a
        // box below.
        const QString r1 = saveOne(first, "一", {"/s/a.pdf"});
        const QString r2 = saveOne(first, "二");
        const QString r3 = saveOne(first, "三");
        QVERIFY(!r1.isEmpty() && !r2.isEmpty() && !r3.isEmpty());
        // A box of level 1 holding r3 under the box number in 备注.
        BuArchiveCategoryLevel firstBoxes(first->session(), level(first, 1));
        BuArchiveCategoryLevel firstFiles(first->session(), level(first, 2));
        VeskArchiveLevelRecordData box;
        // Box number "1" goes into 备注, the column replaceColumn later takes away, so the box
        // operations also write to a column whose meaning changes.
        QCOMPARE(firstBoxes.saveBox({Fx::ajQzh, Fx::ajTm}, {"Z001", "1"}, box, firstFiles, {r3}, Fx::bz, "1"),
                 QString());
        const QString folder = first->getAttachmentPath(level(first, 2)->category->category.sysId);
        // A file named after the record number pattern but held by no row, so the attachment
        // operation has something it could bind.
        QVERIFY(writeFile(folder + "Z001-2020-Y-0001_0009.pdf", "unowned"));
        // The second program reads the records as they are now.
        BuArchiveCategoryLevel files(second->session(), level(second, 2));
        BuArchiveCategoryLevel boxes(second->session(), level(second, 1));
        QList<VeskArchiveLevelRecordData> records;
        // second loads r1 and r2 before the change, so insert, replace files and attachment work
        // with records in the old shape.
        for (const QString& id : {r1, r2}) {
            VeskArchiveLevelRecordData record;
            QCOMPARE(files.loadArchive(id, record), QString());
            records.append(record);
        }

        QString expected = staleText;
        if (change == QLatin1String("column")) {
            replaceColumn();
        } else {
            BuSysArchivesCategory categories(first->session(), Fx::unitId);
            QCOMPARE(categories.remove(level(first, 2)->category->category.sysId), QString());
            expected = removedText;
        }
        // Taken after the change, so the comparison checks only what second's refused call left
        // behind.
        const QStringList before = snapshot();
        // The log length is compared too: a refused operation must not log anything.
        const int mark = BusinessFixture::logLines().size();

        VeskArchiveLevelRecordData record;
        // One new file for save, insert and replace files; the other operations ignore it.
        QStringList names = {"/s/new.pdf"};
        QList<int> counts;
        QString result;
        const QStringList all = {r1, r2, r3};
        if (operation == "save") {
            result = files.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm, Fx::bz},
                                        {"Z001", "2020", "Y", "新", "责任者甲"}, record, names, 0);
        } else if (operation == "insert") {
            result = files.insertArchives(records.at(0).userOrder, {Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm, Fx::bz},
                                          {"Z001", "2020", "Y", "插入", "责任者乙"}, record, names, 0);
        } else if (operation == "update") {
            result = files.updateArchive(r1, {Fx::bz}, {"责任者丙"}, nullptr, false);
        } else if (operation == "replace files") {
            record = records.at(0);
            result = files.updateArchive(record, {}, {}, true, names, false);
        } else if (operation == "remove") {
            result = files.remove(r1);
        } else if (operation == "remove batch") {
            result = files.remove(all, nullptr, nullptr);
        } else if (operation == "attachment") {
            result = files.attachment(folder, records, counts, nullptr, nullptr);
        } else if (operation == "unattachment") {
            result = files.unattachment(all, nullptr, nullptr);
        } else if (operation == "index flags") {
            result = files.updateFullSearchIndex(all, true);
        } else if (operation == "import") {
            result = files.import({Fx::tm, Fx::bz}, {{"导入", "责任者丁"}}, nullptr, nullptr, 0);
        } else if (operation == "redoInc") {
            result = files.redoInc(all, nullptr, nullptr);
        } else if (operation == "redoFillzero") {
            result = files.redoFillzero(all, nullptr, nullptr);
        } else if (operation == "redoCombine") {
            result = files.redoCombine(all, nullptr, nullptr);
        } else if (operation == "redoDangHao") {
            result = files.redoDangHao(all, nullptr, nullptr);
        } else if (operation == "renumber") {
            result = files.renumber(all);
        } else if (operation == "move") {
            result = files.move(r3, r1, 0);
        } else if (operation == "moveBlock") {
            result = files.moveBlock({r2, r3}, r1, false, 0);
        } else if (operation == "box column") {
            result = files.updateArchives({r1, r2}, Fx::bz, "2");
        } else if (operation == "new box") {
            result = boxes.saveBox({Fx::ajQzh, Fx::ajTm}, {"Z001", "2"}, record, files, {r1}, Fx::bz, "2");
        } else if (operation == "renumber box") {
            result = boxes.renumberBox(box.sysId, Fx::ajTm, files, {r3}, Fx::bz, "5");
        } else if (operation == "remove box") {
            result = boxes.removeBoxes({box.sysId}, files, {r3}, Fx::bz);
        } else {
            BuSysArchivesCategory categories(second->session(), Fx::unitId);
            // Renames the eighth column of second's outdated copy; the save must still be refused
            // because that copy no longer matches the stored version.
            level(second, 2)->columns[7].name = QStringLiteral("责任者");
            result = categories.save(level(second, 2), false);
        }
        QCOMPARE(result, expected);
        QCOMPARE(snapshot(), before);
        QCOMPARE(BusinessFixture::logLines().size(), mark);
        // The refusal must not leave a transaction open on the shared database.
        QVERIFY(!DBHelper().inTrans());
        // After a category removal there is nothing left to write into, so only the column case
        // goes on.
        if (change != QLatin1String("column"))
            return;

        // The program that made the change writes on, into the new column.
        BuArchiveCategoryLevel current(first->session(), level(first, 2));
        VeskArchiveLevelRecordData added;
        QStringList none;
        // replaceColumn appended 附注 last, so its id is the last column's.
        const QString fuzhu = level(first, 2)->columns.last().sysId;
        QCOMPARE(current.saveArchives({Fx::tm, fuzhu}, {"后来", "附注甲"}, added, none, 0), QString());
        // Confirms the new value is stored in c8, the real column 备注 used to occupy.
        QCOMPARE(BusinessFixture::scalar(
                     QStringLiteral("select [c8] from [%1] where [sys_id]='%2'").arg(table2, added.sysId))
                     .toString(),
                 QStringLiteral("附注甲"));
        // Read again, the second program's settings are the store's.
        second->refresh();
        BuArchiveCategoryLevel reread(second->session(), level(second, 2));
        QCOMPARE(reread.updateArchive(r1, {fuzhu}, {"附注乙"}, nullptr, false), QString());
    }

    // The settings save of the program that read them stores a new version in its
    // transaction; a failed save keeps the version, so the records' writes go on.
    void failedSettingsSaveKeepsTheVersion()
    {
        const QString categoryId = level(first, 2)->category->category.sysId;
        const QVariant before = BusinessFixture::scalar(
            QStringLiteral("select [settingsversion] from [sys_archives_category] where [sys_id]='%1'")
                .arg(categoryId));
        BuVeskArchiveCategoryLevelData* files = level(second, 2);
        // An empty name on the eighth column makes the save fail validation, with the message
        // compared below.
        files->columns[7].name.clear(); // "字段未填写完整"
        BuSysArchivesCategory categories(second->session(), Fx::unitId);
        QCOMPARE(categories.save(files, false), QStringLiteral("字段未填写完整"));
        // The version is read straight from the table: a failed save must leave it as it was.
        QCOMPARE(BusinessFixture::scalar(
                     QStringLiteral("select [settingsversion] from [sys_archives_category] where [sys_id]='%1'")
                         .arg(categoryId)),
                 before);
        // first read the same version earlier, so if the failed save had kept a new version this
        // write would be refused as stale.
        QVERIFY(!saveOne(first, "照写").isEmpty());
    }

    // A database of an earlier program has no settings version: the upgrade at
    // the login adds it, and records are written as before.
    void olderDatabaseGetsTheVersion()
    {
        // exec returns a negative value on failure; the count below confirms the column is gone.
        QVERIFY(
            BusinessFixture::exec(QStringLiteral("alter table [sys_archives_category] drop column [settingsversion]"))
            >= 0);
        const QString hasVersion = QStringLiteral(
            "select count(0) from pragma_table_info('sys_archives_category') where [name]='settingsversion'");
        QCOMPARE(BusinessFixture::scalar(hasVersion).toInt(), 0);
        // dbUpgrade must add the column back; the count goes from 0 to 1.
        Business::dbUpgrade();
        QCOMPARE(BusinessFixture::scalar(hasVersion).toInt(), 1);
        Business* reopened = fx->login();
        QVERIFY(reopened);
        // A program that logs in after the upgrade writes normally.
        QVERIFY(!saveOne(reopened, "升级之后").isEmpty());
        // The first program read the version of before the upgrade.
        BuArchiveCategoryLevel stale(first->session(), level(first, 2));
        VeskArchiveLevelRecordData record;
        QStringList none;
        // first read its settings before the drop, so its version no longer matches the store and
        // its write is refused.
        QCOMPARE(stale.saveArchives({Fx::tm}, {"旧"}, record, none, 0), staleText);
        delete reopened;
    }

    void attachmentKeepsEachRecordsFiles_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("leftOut");
        // counts is the file count reported per record in the order of records; leftOut is how
        // many files in the folder were bound to no record.
        QTest::newRow("both records") << "both" << QList<int>{0, 0} << 2;
        QTest::newRow("after the original record's removal") << "removed" << QList<int>{0} << 1;
        // The inserted record takes the file nobody held beside the file its
        // rows hold, which stays out of the original record's.
        QTest::newRow("with a file nobody holds") << "unheld" << QList<int>{2, 0} << 2;
    }
    // An insert names the new record's files with the number it has at the end of
    // its zone; the renumbering that follows gives that number to the record it
    // was put before, and its own to the new one. Attaching by name binds neither
    // record to the other's files, nor to those of a removed record.
    void attachmentKeepsEachRecordsFiles()
    {
        QFETCH(QString, situation);
        QFETCH(QList<int>, counts);
        QFETCH(int, leftOut);
        BuArchiveCategoryLevel service(first->session(), level(first, 2));
        const QString folder = first->getAttachmentPath(level(first, 2)->category->category.sysId);
        QStringList names = {"/s/original.pdf"};
        VeskArchiveLevelRecordData original;
        QCOMPARE(service.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm}, {"Z001", "2020", "Y", "原有"}, original,
                                      names, 0),
                 QString());
        // The first record of the zone gets number 0001 and file suffix _0001.
        QCOMPARE(names, QStringList{"Z001-2020-Y-0001_0001.pdf"});
        QVERIFY(writeFile(folder + names.first(), "原有档案的文件"));
        names = QStringList{"/s/inserted.pdf"};
        VeskArchiveLevelRecordData inserted;
        QCOMPARE(service.insertArchives(original.userOrder, {Fx::qzh, Fx::nd, Fx::bgqx, Fx::tm},
                                        {"Z001", "2020", "Y", "插入"}, inserted, names, 0),
                 QString());
        // The names stay those made at the end of the zone.
        QCOMPARE(names, QStringList{"Z001-2020-Y-0002_0001.pdf"});
        QVERIFY(writeFile(folder + names.first(), "插入档案的文件"));
        // After renumbering, inserted holds 0001 and original holds 0002, as the checks on
        // values.at(5) confirm, so each record's file now carries the other record's number.
        QCOMPARE(service.renumber({inserted.sysId, original.sysId}), QString());
        // Matches inserted's new number, but no row holds it until attachment runs.
        const QString unheld = QStringLiteral("Z001-2020-Y-0001_0002.pdf");
        if (situation == QLatin1String("unheld"))
            QVERIFY(writeFile(folder + unheld, "上传的文件"));

        // Pairs each stored name with its content hash, so a row pointing at the wrong file shows
        // up even when the name is right.
        auto md5sOf = [&](const QString& id) {
            QStringList stored;
            service.loadAttachment(id, stored);
            QStringList out;
            for (const QString& name : qAsConst(stored))
                out << name + QLatin1Char('=') + QString::fromLatin1(md5Of(folder + name));
            return out;
        };
        const QStringList originalFiles = md5sOf(original.sysId);
        const QStringList insertedFiles = md5sOf(inserted.sysId);
        QCOMPARE(originalFiles, QStringList{"Z001-2020-Y-0001_0001.pdf="
                                            + QString::fromLatin1(md5Of(folder + "Z001-2020-Y-0001_0001.pdf"))});
        QCOMPARE(insertedFiles, QStringList{"Z001-2020-Y-0002_0001.pdf="
                                            + QString::fromLatin1(md5Of(folder + "Z001-2020-Y-0002_0001.pdf"))});
        // The two files differ in content, so a swapped binding cannot compare equal.
        QVERIFY(originalFiles.first() != insertedFiles.first());

        QList<VeskArchiveLevelRecordData> records;
        for (const QString& id : {inserted.sysId, original.sysId}) {
            VeskArchiveLevelRecordData record;
            QCOMPARE(service.loadArchive(id, record), QString());
            records.append(record);
        }
        // values.at(5) holds the record number the renumbering assigned.
        QCOMPARE(records.at(0).values.at(5), QStringLiteral("Z001-2020-Y-0001"));
        QCOMPARE(records.at(1).values.at(5), QStringLiteral("Z001-2020-Y-0002"));
        if (situation == QLatin1String("removed")) {
            QCOMPARE(service.remove(original.sysId), QString());
            // The removed record is also dropped from the list passed to attachment, so the counts
            // have one entry.
            records.removeLast();
        }
        QList<int> found;
        int left = -1;
        // Traced for "both": each record keeps its own file only and gains none, giving counts {0,
        // 0}, and the two files bound to no record give left 2.
        QCOMPARE(service.attachment(folder, records, found, nullptr, nullptr, &left), QString());
        QCOMPARE(found, counts);
        QCOMPARE(left, leftOut);
        QCOMPARE(md5sOf(original.sysId), originalFiles);
        // In the unheld case, the file held by no row joins inserted's files and comes first in
        // the stored order.
        if (situation == QLatin1String("unheld"))
            QCOMPARE(md5sOf(inserted.sysId),
                     QStringList{unheld + QLatin1Char('=') + QString::fromLatin1(md5Of(folder + unheld))}
                         + insertedFiles);
        else
            QCOMPARE(md5sOf(inserted.sysId), insertedFiles);
        // The stored counts are those of the rows.
        for (const QString& id : {inserted.sysId, original.sysId}) {
            // sys_filenumber must equal the attachment rows: 2 for inserted in the unheld case, 1
            // otherwise.
            QCOMPARE(BusinessFixture::scalar(
                         QStringLiteral("select [sys_filenumber] from [%1] where [sys_id]='%2'").arg(table2, id))
                         .toInt(),
                     id == inserted.sysId && situation == QLatin1String("unheld") ? 2 : 1);
        }
    }

    void renumberingFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("cause");
        // A record removed by first and an id that never existed produce the same cause.
        QTest::newRow("a record another program removed") << "removed"
                                                          << "所选档案已被删除（可能是其他程序删除的），请刷新后重试";
        QTest::newRow("a record that is not there") << "unknown"
                                                    << "所选档案已被删除（可能是其他程序删除的），请刷新后重试";
        // The cause here is the text the trigger below raises.
        QTest::newRow("a statement the database refuses") << "refused"
                                                          << "不许改";
    }
    // 重排自增 is redoInc and then redoFillzero on the selected records: a
    // failure of either names its cause after its message.
    void renumberingFailureSaysWhy()
    {
        QFETCH(QString, failure);
        QFETCH(QString, cause);
        QStringList ids = {saveOne(first, "一"), saveOne(first, "二")};
        // Gives every row of level 2 the same c5 value before the passes run.
        BusinessFixture::exec(QStringLiteral("update [%1] set [c5]='7'").arg(table2));
        BuArchiveCategoryLevel stale(second->session(), level(second, 2));
        if (failure == QLatin1String("removed")) {
            BuArchiveCategoryLevel other(first->session(), level(first, 2));
            QCOMPARE(other.remove(ids.at(1)), QString());
        } else if (failure == QLatin1String("unknown")) {
            // An id with no row, passed alongside the real ones.
            ids << QStringLiteral("NO-SUCH-RECORD");
        } else {
            // The trigger aborts only an update that changes c5, so the passes are refused only if
            // they rewrite that column.
            QVERIFY(BusinessFixture::exec(
                        QStringLiteral("create trigger [refuse] before update of [c5] on [%1] when new.[c5]<>old.[c5] "
                                       "begin select raise(abort, '不许改'); end")
                            .arg(table2))
                    >= 0);
        }
        const QStringList before = snapshot();
        // The page runs both passes as one transaction.
        const QString error = BuTransaction::run(QStringLiteral("更新失败"), [&]() {
            QString failed = stale.redoInc(ids, nullptr, nullptr);
            if (failed.isEmpty())
                failed = stale.redoFillzero(ids, nullptr, nullptr);
            return failed;
        });
        // The message starts with the failing pass's prefix and ends with "：" and the cause, which
        // is checked next.
        QVERIFY2(error.startsWith(QStringLiteral("更新补零列失败："))
                     || error.startsWith(QStringLiteral("更新自增列失败：")),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("：") + cause), qPrintable(error));
        // The rollback must leave every row as it was, including any changes redoInc made before
        // redoFillzero failed.
        QCOMPARE(snapshot(), before);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSecondProgram)
#include "tst_secondprogram.moc"
