// The full-text index follows the store: the notes a change makes in its own
// transaction, their completion against the records as the store holds them,
// an index run's end, and searches made while another program holds the index.

#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/buindexfollow.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/butransaction.h"
#include "businessfixture.h"
#include "textfind/fullsearchtext.h"

namespace {

const QStringList kResult{"CATID", "AID", "DH", "ND", "BGQX", "JQWT", "ZTM", "ZRZ", "RQ"};

} // namespace

class TestIndexFollow : public QObject
{
    Q_OBJECT

private:
    BusinessFixture* fx = nullptr;
    Business* business = nullptr;
    BuVeskArchiveCategoryLevelData* level = nullptr;
    QString table;
    QStringList ids; // three indexed records, then one that is not

    QString categoryId() const { return level->category->category.sysId; }
    int notes() { return BusinessFixture::scalar(QStringLiteral("select count(*) from [sys_index_pending]")).toInt(); }
    QString dataPath() const { return fx->dataPath(); }
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // The document fields of a record as the store holds it (option names).
    QStringList storeFields(const QString& id)
    {
        BuArchiveCategoryLevel op(business->session(), level);
        VeskArchiveLevelRecordData record;
        if (!op.loadArchive(id, record).isEmpty())
            return {};
        QStringList out;
        for (int p : BuIndexFollow::positions(level))
            out << (p >= 0 ? record.values.value(p) : QString());
        return out;
    }
    // Hits of a search for the records' common text: record id -> the
    // catalogue fields of the hit.
    QMap<QString, QStringList> hits(int* total = nullptr)
    {
        QMap<QString, QStringList> out;
        const QList<QStringList> rows
            = BuIndexFollow::search(business->archiveData, QString(), dataPath(), QStringLiteral("共同的全文"), kResult,
                                    {}, QStringLiteral("TEXT"), {categoryId()}, false, nullptr, 0, 0, total);
        for (const QStringList& row : rows)
            out.insert(row.value(1), row.mid(2));
        return out;
    }
    // Runs change and notes in one transaction, as a change of the desktop does.
    QString changed(const std::function<QString()>& change)
    {
        return BuTransaction::run(QStringLiteral("更新失败"), change);
    }

private slots:
    void init()
    {
        fx = new BusinessFixture;
        business = fx->openWithTestCategory();
        QVERIFY(business);
        level = BusinessFixture::level(business, 2);
        table = BusinessFixture::table(level, QStringLiteral("_2"));
        BuArchiveCategoryLevel op(business->session(), level);
        ids.clear();
        for (int i = 0; i < 4; ++i) {
            VeskArchiveLevelRecordData record;
            QStringList none;
            QCOMPARE(op.saveArchives({Fx::qzh, Fx::nd, Fx::bgqx, Fx::jgwt, Fx::tm},
                                     {"Z001", "2021", "永久", "办公室", QStringLiteral("记录%1").arg(i)}, record, none,
                                     0),
                     QString());
            ids << record.sysId;
        }
        // The first three indexed as an index run leaves them.
        FullSearchText index(QString(), dataPath());
        QVERIFY(index.beginIndexWrite());
        for (int i = 0; i < 3; ++i)
            QVERIFY(index.indexWrite(QStringList{"CATID", "AID"} + BuIndexFollow::fields() + QStringList{"TEXT"},
                                     QStringList{categoryId(), ids.at(i)} + storeFields(ids.at(i))
                                         + QStringList{QStringLiteral("共同的全文")}));
        QVERIFY(index.endIndexWrite(true));
        QCOMPARE(op.updateFullSearchIndex(ids.mid(0, 3), true), QString());
        QCOMPARE(hits().size(), 3);
    }
    void cleanup()
    {
        delete business;
        business = nullptr;
        delete fx;
        fx = nullptr;
    }

    // Catalogue changes note only the records that have documents, files and
    // removals every record named; nothing outside the transaction.
    void notesFollowTheTransaction()
    {
        QCOMPARE(changed([&]() { return BuIndexFollow::noteValues(level, ids); }), QString());
        QCOMPARE(notes(), 3);
        QCOMPARE(changed([&]() { return BuIndexFollow::noteFiles(level, {ids.at(3), ids.at(3)}); }), QString());
        QCOMPARE(notes(), 4);
        {
            BuTransaction dropped;
            QVERIFY(dropped.begin());
            QCOMPARE(BuIndexFollow::noteFiles(level, ids), QString());
        }
        QCOMPARE(notes(), 4);
        const BuIndexFollow::Completion done = BuIndexFollow::complete(business->archiveData, dataPath());
        QCOMPARE(done.error, QString());
        QCOMPARE(done.completed, 4);
        QCOMPARE(notes(), 0);
    }

    void completionAgrees_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("values") << "values";
        QTest::newRow("removed") << "removed";
        QTest::newRow("files") << "files";
        QTest::newRow("values of a record without a document") << "unindexed";
    }

    // Whatever the change, the completion leaves each noted record with a
    // document exactly when it is current and flagged, holding the values
    // the store holds (option names, as loads give them); a second
    // completion has nothing left to do.
    void completionAgrees()
    {
        QFETCH(QString, change);
        BuArchiveCategoryLevel op(business->session(), level);
        const QString id = change == QLatin1String("unindexed") ? ids.at(3) : ids.at(1);
        QString error = changed([&]() {
            if (change == QLatin1String("removed")) {
                const QString removed = op.remove(id);
                return removed.isEmpty() ? BuIndexFollow::noteFiles(level, {id}) : removed;
            }
            if (change == QLatin1String("files")) {
                const QString unbound = op.unattachment({id}, nullptr, nullptr);
                return unbound.isEmpty() ? BuIndexFollow::noteFiles(level, {id}) : unbound;
            }
            const QString noted = BuIndexFollow::noteValues(level, {id});
            return noted.isEmpty() ? op.updateArchive(id, {Fx::tm, Fx::bgqx}, {"改过的题名", "30年"}, nullptr, false)
                                   : noted;
        });
        QCOMPARE(error, QString());
        QCOMPARE(notes(), change == QLatin1String("unindexed") ? 0 : 1);
        const BuIndexFollow::Completion done = BuIndexFollow::complete(business->archiveData, dataPath());
        QCOMPARE(done.error, QString());
        QCOMPARE(notes(), 0);
        const QMap<QString, QStringList> found = hits();
        if (change == QLatin1String("values")) {
            QCOMPARE(found.size(), 3);
            QCOMPARE(found.value(id), storeFields(id));
            QCOMPARE(found.value(id).value(2), QStringLiteral("30年"));
            QCOMPARE(found.value(id).value(4), QStringLiteral("改过的题名"));
        } else if (change == QLatin1String("unindexed")) {
            QCOMPARE(found.size(), 3);
            QVERIFY(!found.contains(id));
        } else {
            QCOMPARE(found.keys(), sorted({ids.at(0), ids.at(2)}));
        }
        QCOMPARE(BuIndexFollow::complete(business->archiveData, dataPath()).completed, 0);
    }

    // While another program holds the index, changes keep their notes and a
    // search shows what the store holds: a removed record's document counts
    // nowhere, a changed record's hit shows its new values. Once the index is
    // free the next completion makes the documents agree.
    void busyIndexSearchShowsTheStore()
    {
        FullSearchText other(QString(), dataPath());
        QVERIFY(other.holdWriter(0));
        BuArchiveCategoryLevel op(business->session(), level);
        QCOMPARE(changed([&]() {
                     const QString noted = BuIndexFollow::noteValues(level, {ids.at(0)});
                     return noted.isEmpty() ? op.updateArchive(ids.at(0), {Fx::tm}, {"新题名"}, nullptr, false) : noted;
                 }),
                 QString());
        QCOMPARE(changed([&]() {
                     const QString removed = op.remove(ids.at(2));
                     return removed.isEmpty() ? BuIndexFollow::noteFiles(level, {ids.at(2)}) : removed;
                 }),
                 QString());
        const BuIndexFollow::Completion busy = BuIndexFollow::complete(business->archiveData, dataPath());
        QVERIFY(busy.busy);
        QCOMPARE(notes(), 2);
        int total = 0;
        const QMap<QString, QStringList> found = hits(&total);
        QCOMPARE(total, 2);
        QCOMPARE(found.keys(), sorted({ids.at(0), ids.at(1)}));
        QCOMPARE(found.value(ids.at(0)).value(4), QStringLiteral("新题名"));
        QCOMPARE(found.value(ids.at(1)), storeFields(ids.at(1)));

        other.releaseWriter();
        QCOMPARE(BuIndexFollow::complete(business->archiveData, dataPath()).completed, 2);
        QCOMPARE(notes(), 0);
        FullSearchText plain(QString(), dataPath());
        const QList<QStringList> rows = plain.search(QStringLiteral("共同的全文"), kResult, {}, QStringLiteral("TEXT"),
                                                     {categoryId()}, false, nullptr, 0, 0, &total);
        QCOMPARE(total, 2);
        for (const QStringList& row : rows)
            QCOMPARE(row.mid(2), storeFields(row.value(1)));
    }

    // An index run's end: the records whose files another program changed
    // after the run began stay unflagged and lose the run's document; the
    // others are flagged, and their documents hold the values the store holds
    // at the end, whatever values the run wrote.
    void runEndFlagsWhatItRead()
    {
        FullSearchText index(QString(), dataPath());
        qint64 mark = -1;
        QCOMPARE(BuIndexFollow::beginRun(business->archiveData, index, mark), QString());
        QVERIFY(mark >= 0);
        for (const QString& id : ids)
            QVERIFY(
                index.indexWrite(QStringList{"CATID", "AID", "ZTM", "TEXT"},
                                 {categoryId(), id, QStringLiteral("运行时的题名"), QStringLiteral("新的共同的全文")}));
        // Meanwhile: one record's files replaced, another's title changed.
        BuArchiveCategoryLevel op(business->session(), level);
        QCOMPARE(changed([&]() {
                     const QString unbound = op.unattachment({ids.at(3)}, nullptr, nullptr);
                     return unbound.isEmpty() ? BuIndexFollow::noteFiles(level, {ids.at(3)}) : unbound;
                 }),
                 QString());
        QCOMPARE(changed([&]() { return op.updateArchive(ids.at(0), {Fx::tm}, {"后来的题名"}, nullptr, false); }),
                 QString());
        QStringList flagged;
        QCOMPARE(BuIndexFollow::finishRun(business->archiveData, level, index, ids.mid(0, 4), {}, mark, flagged),
                 QString());
        QCOMPARE(sorted(flagged), sorted(ids.mid(0, 3)));
        QCOMPARE(notes(), 0);
        int total = 0;
        const QMap<QString, QStringList> found = hits(&total);
        QCOMPARE(found.keys().size(), 3);
        QVERIFY(!found.contains(ids.at(3)));
        for (const QString& id : ids.mid(0, 3))
            QCOMPARE(found.value(id), storeFields(id));
        QCOMPARE(found.value(ids.at(0)).value(4), QStringLiteral("后来的题名"));
    }

    void settingsSaveNotesWhatDocumentsHold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("noted");
        QTest::newRow("年度 removed") << "remove year" << 3;
        // The new column takes over the removed one's physical column.
        QTest::newRow("题名 replaced by a new 题名") << "replace title" << 3;
        // One of the indexed records holds another option.
        QTest::newRow("option 永久 renamed 长期") << "rename option" << 2;
        QTest::newRow("备注 renamed, no catalogue field") << "rename remark" << 0;
    }
    // A settings save notes, in its own transaction, the indexed records whose
    // documents it changes; their completion leaves each document with the
    // catalogue values as loads give them under the new settings.
    void settingsSaveNotesWhatDocumentsHold()
    {
        QFETCH(QString, change);
        QFETCH(int, noted);
        BuArchiveCategoryLevel op(business->session(), level);
        QCOMPARE(changed([&]() {
                     const QString note = BuIndexFollow::noteValues(level, {ids.at(1)});
                     return note.isEmpty() ? op.updateArchive(ids.at(1), {Fx::bgqx}, {"30年"}, nullptr, false) : note;
                 }),
                 QString());
        QCOMPARE(BuIndexFollow::complete(business->archiveData, dataPath()).completed, 1);
        bool withOptions = false;
        QList<BuSysArchiveColumnData> columns;
        for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
            if ((change == QLatin1String("remove year") && column.sysId == Fx::nd)
                || (change == QLatin1String("replace title") && column.sysId == Fx::tm))
                continue;
            columns.append(column);
            if (change == QLatin1String("rename remark") && column.sysId == Fx::bz)
                columns.last().name = QStringLiteral("附注");
        }
        if (change == QLatin1String("replace title")) {
            BuSysArchiveColumnData title = level->columns.at(level->columnPosition(Fx::tm));
            title.sysId.clear();
            title.realColumnName.clear();
            columns.append(title);
        }
        if (change == QLatin1String("rename option")) {
            withOptions = true;
            for (BuSysComboxData& entry : level->category->comboxes) {
                if (entry.name == QStringLiteral("永久"))
                    entry.name = QStringLiteral("长期");
            }
        }
        level->columns = columns;
        BuSysArchivesCategory categories(business->session(), Fx::unitId);
        QCOMPARE(categories.save(level, withOptions), QString());
        if (change == QLatin1String("replace title"))
            QCOMPARE(level->columns.last().realColumnName, QStringLiteral("C7"));
        QCOMPARE(notes(), noted);

        // The next start.
        business->refresh();
        level = BusinessFixture::level(business, 2);
        const BuIndexFollow::Completion done = BuIndexFollow::complete(business->archiveData, dataPath());
        QCOMPARE(done.error, QString());
        QCOMPARE(done.completed, noted);
        QCOMPARE(notes(), 0);
        const QMap<QString, QStringList> found = hits();
        QCOMPARE(found.size(), 3);
        for (const QString& id : ids.mid(0, 3))
            QCOMPARE(found.value(id), storeFields(id));
        const QStringList first = found.value(ids.at(0));
        if (change == QLatin1String("remove year"))
            QCOMPARE(first.value(1), QString());
        else if (change == QLatin1String("replace title"))
            QCOMPARE(first.value(4), QString());
        else if (change == QLatin1String("rename option"))
            QCOMPARE(first.value(2), QStringLiteral("长期"));
    }
};

QTEST_MAIN(TestIndexFollow)
#include "tst_indexfollow.moc"
