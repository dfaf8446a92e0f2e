/*
 * Exercises FullSearchText end to end against a fresh temporary data directory for each test
 * function and data row. Helpers write documents with fixed catalogue fields in batches, and new
 * objects read them back, so each check sees only what was committed. The cases cover how keywords
 * match the tokenised text and which query syntax is taken literally. They also cover batch commit
 * and rollback, removal and field updates, refused documents, the write lock across objects,
 * hidden documents, paging and ranking, readers and writers on threads at once, and backup and
 * restore of the index file.
 */
#include "textfind/fullsearchtext.h"

#include <QtTest>

#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace {

// Result rows follow this order when these are the result fields, so AID is column 1 of a hit;
// aids() and the other readers take row.value(1).
const QStringList kFields{"CATID", "AID", "DH", "ND", "BGQX", "JQWT", "ZTM", "ZRZ", "RQ"};
// Passed as secondFields, which search accepts and ignores.
const QStringList kSecond{"CATID", "ND", "BGQX", "JQWT"};

QStringList docValues(const QString& catId, const QString& aid)
{
    // The values line up with kFields. DH and the title derive from the aid, so tests can predict
    // them: aid A2 gives DH "DH-A2".
    return {catId, aid, "DH-" + aid, "2023", "永久", "办公室", "题名" + aid, "作者", "20230101"};
}

bool writeDoc(FullSearchText& index, const QString& catId, const QString& aid, const QString& text)
{
    // TEXT goes last as an ordinary field. The write goes into the object's open batch and fails
    // without one.
    return index.indexWrite(kFields + QStringList{"TEXT"}, docValues(catId, aid) + QStringList{text});
}

// The same with the text given apart in UTF-8.
bool writeUtf8Doc(FullSearchText& index, const QString& catId, const QString& aid, const QString& text)
{
    return index.indexWrite(kFields, docValues(catId, aid), text.toUtf8());
}

} // namespace

class TestFullSearchText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void missingIndex();
    void matching_data();
    void matching();
    void hostileKeywords_data();
    void hostileKeywords();
    void wordsAsTyped();
    void batchCommitAndRollback();
    void removalLastsAndUnknownIdsHarmless();
    void reindexKeepsOneDocument();
    void refusedWrites();
    void refusedDocumentKeepsFormer_data();
    void refusedDocumentKeepsFormer();
    void writeLockAcrossObjects();
    void hiddenDocuments();
    void unwritableDataDirectory();
    void categoryFilterExact();
    void windows();
    void tiesKeepWriteOrder();
    void resultRows();
    void updatedFieldsKeepText();
    void readerWhileWriterCommits();
    void readerDuringOpenBatch();
    void writersTakeTurns();
    void backupWhileWriterHoldsBatch();
    void backupFailureNamedWhereShown();
    void restoreReplacesIndex();
    void restoreWaitsForWriter();
    void restoreRefusesDamagedBackup_data();
    void restoreRefusesDamagedBackup();

private:
    QString dataPath() const { return m_dir->path() + "/"; }
    // Searches in the given categories and returns the hit AIDs, sorted.
    QStringList aids(const QString& keyword, const QStringList& categories = {"C1"}, int* total = nullptr);
    void fillMatchingFixture();
    // Writes and commits one document per id with the same text.
    void commitDocs(const QString& path, const QStringList& ids, const QString& text);

    QScopedPointer<QTemporaryDir> m_dir;
};

// Runs before each test function and each of its data rows, so every case starts with no index
// folder.
void TestFullSearchText::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QStringList TestFullSearchText::aids(const QString& keyword, const QStringList& categories, int* total)
{
    // A new object per call has no open batch of its own, so it sees only the last commit.
    FullSearchText index("/app/", dataPath());
    QStringList out;
    // With withText false, start 0 and count 0, this returns every hit with the stored fields
    // only.
    const auto hits = index.search(keyword, kFields, kSecond, "TEXT", categories, false, nullptr, 0, 0, total);
    for (const QStringList& row : hits)
        out << row.value(1);
    out.sort();
    return out;
}

void TestFullSearchText::missingIndex()
{
    FullSearchText index("/app/", dataPath());
    // Preset to a non-zero value to show that search writes 0 when there is no index.
    int total = 7;
    QString words;
    QVERIFY(index.search("档案", kFields, kSecond, "TEXT", {"C1"}, true, &words, 0, 0, &total).isEmpty());
    QCOMPARE(total, 0);
    // words is still filled from the keyword, though there is nothing to search.
    QCOMPARE(words, QString("档案"));
    // Removal from a missing index succeeds and must not create the index folder.
    QVERIFY(index.removeIndex("AID", {"A1"}));
    QVERIFY(!QFileInfo::exists(FullSearchText::indexFolder(dataPath())));
}

void TestFullSearchText::fillMatchingFixture()
{
    FullSearchText index("/app/", dataPath());
    QVERIFY(index.beginIndexWrite());
    // A1 holds the pair 年度 inside a longer run, and a full-width comma between 报告 and 问题. A4 holds
    // 问\r\n题 in brackets and 2023 年度 with a space; A3 holds full-width letters and digits; A5
    // holds a two-character run.
    QVERIFY(writeDoc(index, "C1", "A1", "本年度档案工作报告，问题已解决。"));
    QVERIFY(writeDoc(index, "C1", "A2", "Annual REPORT of the Archive"));
    QVERIFY(writeDoc(index, "C1", "A3", "全角ＡＢＣ和数字１２３"));
    QVERIFY(writeDoc(index, "C1", "A4", "（问\r\n题）处理 2023 年度"));
    QVERIFY(writeDoc(index, "C1", "A5", "馆藏"));
    QVERIFY(index.endIndexWrite(true));
}

void TestFullSearchText::matching_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two chars inside a run") << "年度" << QStringList{"A1", "A4"};
    QTest::newRow("three chars") << "年度档" << QStringList{"A1"};
    QTest::newRow("one char") << "档" << QStringList{"A1"};
    QTest::newRow("one char at run end") << "藏" << QStringList{"A5"};
    // Both characters occur in A1 but never next to each other, so their pair token is absent.
    QTest::newRow("not a substring") << "报档" << QStringList{};
    // The keyword's full-width comma is part of the run, so it matches A1's text across it.
    QTest::newRow("across punctuation") << "告，问" << QStringList{"A1"};
    // The comma holds a position in A1's text, so leaving it out breaks the chain of consecutive
    // pairs.
    QTest::newRow("punctuation not skipped") << "报告问题" << QStringList{};
    QTest::newRow("latin lower") << "annual" << QStringList{"A2"};
    QTest::newRow("latin upper") << "ARCHIVE" << QStringList{"A2"};
    // Latin words match only whole; there is no prefix matching.
    QTest::newRow("latin partial word") << "arch" << QStringList{};
    QTest::newRow("full-width query") << "ａｎｎｕａｌ" << QStringList{"A2"};
    QTest::newRow("half-width query") << "abc" << QStringList{"A3"};
    QTest::newRow("half-width digits") << "123" << QStringList{"A3"};
    // A1 has the two characters adjacent; A4 has them split by a line break, which the tokenizer
    // joins.
    QTest::newRow("layout break in text") << "问题" << QStringList{"A1", "A4"};
    QTest::newRow("bracketed") << "（问题）" << QStringList{"A4"};
    // In A4 a space stands between the digits and the run. White space takes no position, so the
    // tokens are still consecutive.
    QTest::newRow("digits then run") << "2023年度" << QStringList{"A4"};
    QTest::newRow("two words") << "工作 报告" << QStringList{"A1"};
    // Every word must be in one document: A1 has the first, A2 the second, and none has both.
    QTest::newRow("all words needed") << "年度 annual" << QStringList{};
    QTest::newRow("spaces around") << "  报告  " << QStringList{"A1"};
    // NUL and BEL split the keyword into two words, like white space, and both are in A1.
    QTest::newRow("control characters separate") << QString("工作") + QChar(0) + "报告\u0007" << QStringList{"A1"};
    QTest::newRow("space only") << "   " << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestFullSearchText::matching()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, expected);
    fillMatchingFixture();
    int total = -1;
    // With no window asked for, total equals the hit count.
    QCOMPARE(aids(keyword, {"C1"}, &total), expected);
    QCOMPARE(total, expected.size());
}

void TestFullSearchText::hostileKeywords_data()
{
    QTest::addColumn<QString>("keyword");
    // Each keyword carries FTS5 query syntax or SQL and must be searched as plain words, which no
    // fixture document holds all of. For example, "年度 OR annual" needs 年度, OR and annual together.
    QTest::newRow("quote") << "\"";
    QTest::newRow("quotes around") << "\"年度\" OR \"annual\"";
    QTest::newRow("unbalanced quote") << "年度\" OR \"x";
    QTest::newRow("star") << "*";
    QTest::newRow("prefix star") << "年度*";
    QTest::newRow("colon") << ":";
    QTest::newRow("column filter") << "body:年度";
    QTest::newRow("near") << "NEAR(年度 报告)";
    QTest::newRow("and") << "AND";
    QTest::newRow("or") << "年度 OR annual";
    QTest::newRow("not") << "年度 NOT 报告";
    QTest::newRow("parentheses") << "(年度)";
    QTest::newRow("caret") << "^年度";
    QTest::newRow("minus") << "-年度";
    QTest::newRow("plus") << "年度 + 报告";
    QTest::newRow("sql") << "'; DROP TABLE doc; --";
    QTest::newRow("sql or") << "' OR 1=1 --";
    QTest::newRow("braces") << "{body} : 年度";
}

void TestFullSearchText::hostileKeywords()
{
    QFETCH(QString, keyword);
    fillMatchingFixture();
    int total = -1;
    QCOMPARE(aids(keyword, {"C1"}, &total), QStringList{});
    QCOMPARE(total, 0);
    // The index is untouched afterwards.
    QCOMPARE(aids("年度"), (QStringList{"A1", "A4"}));
}

void TestFullSearchText::wordsAsTyped()
{
    fillMatchingFixture();
    FullSearchText index("/app/", dataPath());
    QString words;
    const auto hits
        = index.search("  Annual\u3000REPORT 问 题 ", kFields, kSecond, "TEXT", {"C1"}, false, &words, 0, 0, nullptr);
    // The ideographic space splits words like a space, and the spaces between the two Chinese
    // characters are joined away. Letter case stays as typed.
    QCOMPARE(words, QString("Annual REPORT 问题"));
    // No document holds all three words: A2 has the Latin ones, and A1 and A4 the Chinese one.
    QVERIFY(hits.isEmpty());
    index.search("年度 annual", kFields, kSecond, "TEXT", {"C1"}, false, &words, 0, 0, nullptr);
    QCOMPARE(words, QString("年度 annual"));
}

void TestFullSearchText::batchCommitAndRollback()
{
    {
        FullSearchText first("/app/", dataPath());
        QVERIFY(first.beginIndexWrite());
        QVERIFY(writeDoc(first, "C1", "OLD", "旧的档案文本"));
        QVERIFY(first.endIndexWrite(true));
    }
    FullSearchText writer("/app/", dataPath());
    QVERIFY(writer.beginIndexWrite());
    for (int i = 0; i < 3; ++i)
        QVERIFY(writeDoc(writer, "C1", QString("B%1").arg(i), "批次文本内容"));
    // A search through another object does not see the open batch.
    QCOMPARE(aids("批次"), QStringList{});
    QVERIFY(writer.endIndexWrite(true));
    QCOMPARE(aids("批次"), (QStringList{"B0", "B1", "B2"}));

    // Removal first, then a discarded batch: the removal stays, the batch is gone.
    QVERIFY(writer.removeIndex("AID", {"OLD", "B0"}));
    QVERIFY(writer.beginIndexWrite());
    QVERIFY(writeDoc(writer, "C1", "R1", "回滚文本内容"));
    // OLD is re-added inside a batch that is then discarded, so OLD stays removed.
    QVERIFY(writeDoc(writer, "C1", "OLD", "旧的档案文本"));
    QVERIFY(writer.endIndexWrite(false));
    QCOMPARE(aids("回滚"), QStringList{});
    QCOMPARE(aids("旧的"), QStringList{});
    QCOMPARE(aids("批次"), (QStringList{"B1", "B2"}));

    // A batch left open by a destroyed object is discarded too.
    {
        FullSearchText abandoned("/app/", dataPath());
        QVERIFY(abandoned.beginIndexWrite());
        // The object is destroyed here with its batch still open.
        QVERIFY(writeDoc(abandoned, "C1", "X1", "放弃的批次"));
    }
    QCOMPARE(aids("放弃"), QStringList{});
}

void TestFullSearchText::removalLastsAndUnknownIdsHarmless()
{
    fillMatchingFixture();
    {
        FullSearchText index("/app/", dataPath());
        // An unknown id and an empty value beside a real one still give true, and A1 is gone.
        QVERIFY(index.removeIndex("AID", {"A1", "NO-SUCH-ID", ""}));
        // An empty list succeeds and changes nothing.
        QVERIFY(index.removeIndex("AID", {}));
        QVERIFY(index.removeIndex("AID", {"NO-SUCH-ID"}));
    }
    QCOMPARE(aids("年度"), QStringList{"A4"});
    QCOMPARE(aids("annual"), QStringList{"A2"});
    {
        // Removal by another stored field.
        FullSearchText index("/app/", dataPath());
        // DH is a stored field, and A2's DH is "DH-A2" from docValues.
        QVERIFY(index.removeIndex("DH", {"DH-A2"}));
    }
    QCOMPARE(aids("annual"), QStringList{});
    QCOMPARE(aids("abc"), QStringList{"A3"});
}

// A document replaces the former one of its record, whichever form its
// text is given in.
void TestFullSearchText::reindexKeepsOneDocument()
{
    FullSearchText index("/app/", dataPath());
    QVERIFY(index.beginIndexWrite());
    QVERIFY(writeDoc(index, "C1", "A1", "第一次的文本"));
    // The same AID in one batch, this time with UTF-8 text, replaces the first document, so 文本
    // finds one document and a total of 1.
    QVERIFY(writeUtf8Doc(index, "C1", "A1", "第二次的文本"));
    QVERIFY(index.endIndexWrite(true));
    QCOMPARE(aids("第二次", {"C1"}), QStringList{"A1"});
    int total = 0;
    QCOMPARE(aids("文本", {"C1"}, &total), QStringList{"A1"});
    QCOMPARE(total, 1);

    QVERIFY(index.beginIndexWrite());
    // A different category makes no second document: the AID alone names it, so C1 loses A1.
    QVERIFY(writeDoc(index, "C2", "A1", "第三次的文本"));
    QVERIFY(index.endIndexWrite(true));
    QCOMPARE(aids("文本", {"C1", "C2"}, &total), QStringList{"A1"});
    QCOMPARE(total, 1);
    QCOMPARE(aids("第三次", {"C2"}), QStringList{"A1"});
    QCOMPARE(aids("第二次", {"C1", "C2"}), QStringList{});
}

void TestFullSearchText::refusedWrites()
{
    FullSearchText index("/app/", dataPath());
    // This write is outside any batch.
    QVERIFY(!writeDoc(index, "C1", "A1", "没有批次"));
    QVERIFY(!index.endIndexWrite(true));
    QVERIFY(index.beginIndexWrite());
    // A second begin while the batch is open is refused, and the open batch goes on.
    QVERIFY(!index.beginIndexWrite());
    // Two fields but only one value.
    QVERIFY(!index.indexWrite({"AID", "TEXT"}, {"A1"}));
    QVERIFY(!index.indexWrite({"CATID", "TEXT"}, {"C1", "没有记录号"}));
    // AID is present but empty.
    QVERIFY(!index.indexWrite({"AID", "TEXT"}, {"", "空的记录号"}));
    // AID, CATID and TEXT alone are enough.
    QVERIFY(index.indexWrite({"AID", "CATID", "TEXT"}, {"A9", "C1", "最少的字段"}));
    QVERIFY(index.endIndexWrite(true));
    QVERIFY(!index.endIndexWrite(true));
    QCOMPARE(aids("字段"), QStringList{"A9"});
    // None of the refused documents reached the index.
    QCOMPARE(aids("记录号"), QStringList{});
}

void TestFullSearchText::refusedDocumentKeepsFormer_data()
{
    QTest::addColumn<int>("characters"); // of the refused document's text
    QTest::addColumn<int>("before");     // documents written before it in the batch
    QTest::addColumn<bool>("utf8");      // the text given apart in UTF-8
    // The limit below is 6,000 bytes: 3,500 characters are refused as they
    // are bound (7,000 bytes of UTF-16), 2,500 Chinese characters only as
    // the row is stored (5,000 bytes bound, 7,500 bytes of UTF-8), after
    // the former document was taken out; in UTF-8 as they are bound.
    QTest::newRow("refused as bound") << 3500 << 3 << false;
    QTest::newRow("refused as stored, first of the batch") << 2500 << 0 << false;
    QTest::newRow("refused as stored, among others") << 2500 << 3 << false;
    QTest::newRow("refused as stored, after a full chunk") << 2500 << 600 << false;
    QTest::newRow("in UTF-8, refused as bound") << 2500 << 3 << true;
    QTest::newRow("in UTF-8, after a full chunk") << 2500 << 600 << true;
}

// A document that the database refuses (here past its length limit) is told
// with the cause; the record keeps its former document, and the rest of the
// batch, before and after it, is committed.
void TestFullSearchText::refusedDocumentKeepsFormer()
{
    QFETCH(int, characters);
    QFETCH(int, before);
    QFETCH(bool, utf8);
    // Both helpers share one signature, so the row chooses which text form is written.
    auto write = utf8 ? writeUtf8Doc : writeDoc;
    // A1's former document is committed before the limit is lowered.
    commitDocs(dataPath(), {"A1"}, "原来的文本");
    // The hook is static and applies to every connection opened until the guard resets it,
    // including those aids() opens here.
    FullSearchText::connectionHook = [](sqlite3* db) { sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 6000); };
    const auto unhook = qScopeGuard([] { FullSearchText::connectionHook = nullptr; });
    FullSearchText index("/app/", dataPath());
    QVERIFY(index.beginIndexWrite());
    for (int i = 0; i < before; ++i)
        QVERIFY(write(index, "C1", QString("B%1").arg(i), "之前写入的文本"));
    // The replacement for A1 is past the limit and is refused.
    QVERIFY(!write(index, "C1", "A1", QString(characters, QChar(0x6587))));
    QCOMPARE(index.lastError(), QString("string or blob too big"));
    QVERIFY(!index.writerBusy());
    // The batch stays usable after the refusal.
    QVERIFY(write(index, "C1", "A2", "之后写入的文本"));
    QVERIFY(index.endIndexWrite(true));
    QCOMPARE(aids("原来"), QStringList{"A1"});
    // 写入 is in the earlier documents and in A2: with before 3 that makes 4 hits.
    QCOMPARE(aids("写入").size(), before + 1);
    int total = 0;
    aids("文", {"C1"}, &total);
    // 文 is also in A1's kept former text, so the total is before + 2, which is 5 for before 3.
    QCOMPARE(total, before + 2);
}

// The write lock is shared by every object, across threads and programs: a
// holder keeps it over several batches; another object is refused at once
// when it does not wait, and is told that another writer holds it.
void TestFullSearchText::writeLockAcrossObjects()
{
    commitDocs(dataPath(), {"A1"}, "第一批");
    FullSearchText holder("/app/", dataPath());
    // A wait of 0 means no waiting, and the holder keeps the lock across the two batches below.
    QVERIFY(holder.holdWriter(0));
    QVERIFY(holder.beginIndexWrite());
    QVERIFY(writeDoc(holder, "C1", "A2", "第二批"));
    QVERIFY(holder.endIndexWrite(true));
    FullSearchText other("/app/", dataPath());
    // Another object in the same program is refused at once.
    QVERIFY(!other.holdWriter(0));
    QVERIFY(other.writerBusy());
    QCOMPARE(other.lastError(), FullSearchText::busyText());
    bool began = true;
    std::thread elsewhere([&] {
        FullSearchText third("/app/", dataPath());
        // A third object on another thread waits 50 ms and still fails, since the holder keeps the
        // lock between its batches.
        began = third.holdWriter(50);
    });
    elsewhere.join();
    QVERIFY(!began);
    QVERIFY(holder.beginIndexWrite());
    QVERIFY(writeDoc(holder, "C1", "A3", "第三批"));
    QVERIFY(holder.endIndexWrite(true));
    holder.releaseWriter();
    // After the release, the attempt without waiting succeeds, and the busy flag is no longer set.
    QVERIFY(other.holdWriter(0));
    QVERIFY(!other.writerBusy());
    QCOMPARE(aids("批"), (QStringList{"A1", "A2", "A3"}));
}

// Documents hidden from an object's searches count neither in its hits nor in
// its total, whichever window is asked for.
void TestFullSearchText::hiddenDocuments()
{
    commitDocs(dataPath(), {"A1", "A2", "A3", "A4"}, "隐藏的文本");
    FullSearchText index("/app/", dataPath());
    // "NONE" has no document and does no harm.
    index.hideDocuments({"A2", "A4", "NONE"});
    int total = 0;
    const auto first = index.search("隐藏", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 1, &total);
    // The total counts only the two visible documents, though the window holds one.
    QCOMPARE(total, 2);
    QCOMPARE(first.size(), 1);
    const auto all = index.search("隐藏", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total);
    QStringList found;
    for (const QStringList& row : all)
        found << row.value(1);
    found.sort();
    QCOMPARE(found, (QStringList{"A1", "A3"}));
    // An empty list shows every document again.
    index.hideDocuments({});
    QCOMPARE(index.search("隐藏", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total).size(), 4);
    QCOMPARE(total, 4);
}

void TestFullSearchText::unwritableDataDirectory()
{
    QFile blocker(m_dir->path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The data path is a regular file, so no index folder can be made under it.
    FullSearchText index("/app/", blocker.fileName()); // a file, not a folder
    QVERIFY(!index.beginIndexWrite());
    QVERIFY(!writeDoc(index, "C1", "A1", "写不进去"));
    QVERIFY(!index.endIndexWrite(true));
    int total = 3;
    // Searching there gives no hits and sets total from 3 to 0.
    QVERIFY(index.search("写不", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total).isEmpty());
    QCOMPARE(total, 0);

    FullSearchText noPath("/app/", QString());
    QVERIFY(!noPath.beginIndexWrite());
    // Unlike a missing index, an empty data path makes removal fail.
    QVERIFY(!noPath.removeIndex("AID", {"A1"}));

    // A FIFO where the index folder belongs: refused at once with a reason,
    // never waited on.
    const QString fifoData = m_dir->path() + "/fifo/";
    QVERIFY(QDir().mkpath(fifoData));
    // indexFolder ends in "/", which is cut off so the FIFO takes the folder's own name.
    QCOMPARE(::mkfifo(QFile::encodeName(FullSearchText::indexFolder(fifoData).chopped(1)).constData(), 0600), 0);
    FullSearchText fifo("/app/", fifoData);
    // Refused, with a reason, but not reported as busy.
    QVERIFY(!fifo.holdWriter(0));
    QVERIFY(!fifo.writerBusy());
    QVERIFY(!fifo.lastError().isEmpty());
    QVERIFY(!fifo.beginIndexWrite());
}

void TestFullSearchText::categoryFilterExact()
{
    FullSearchText index("/app/", dataPath());
    QVERIFY(index.beginIndexWrite());
    QVERIFY(writeDoc(index, "C1", "A1", "共同的词语"));
    QVERIFY(writeDoc(index, "C10", "A2", "共同的词语"));
    QVERIFY(writeDoc(index, "c1", "A3", "共同的词语"));
    QVERIFY(writeDoc(index, "C2", "A4", "共同的词语"));
    // A category of "%" shows whether the filter takes values literally.
    QVERIFY(writeDoc(index, "%", "A5", "共同的词语"));
    QVERIFY(index.endIndexWrite(true));
    int total = 0;
    // The match is exact and case-sensitive: C10 and c1 are not C1.
    QCOMPARE(aids("词语", {"C1"}, &total), QStringList{"A1"});
    QCOMPARE(total, 1);
    QCOMPARE(aids("词语", {"C2", "C10"}, &total), (QStringList{"A2", "A4"}));
    QCOMPARE(total, 2);
    // "C_" and "%" act as no wildcards, and the quoted value matches nothing, so only A5, whose
    // category is "%", is found.
    QCOMPARE(aids("词语", {"C_", "%", "\"C1\""}, &total), QStringList{"A5"});
    QCOMPARE(total, 1);
    QCOMPARE(aids("词语", {}, &total), QStringList{});
    QCOMPARE(total, 0);
}

void TestFullSearchText::windows()
{
    FullSearchText index("/app/", dataPath());
    QVERIFY(index.beginIndexWrite());
    for (int i = 0; i < 7; ++i)
        QVERIFY(
            writeDoc(index, i % 2 ? "C1" : "C2", QString("W%1").arg(i), QString("窗口").repeated(i + 1) + "其余文字"));
    QVERIFY(index.endIndexWrite(true));

    auto page = [&](int start, int count, int* total) {
        QStringList ids;
        for (const QStringList& row :
             index.search("窗口", kFields, kSecond, "TEXT", {"C1", "C2"}, false, nullptr, start, count, total))
            ids << row.value(1);
        return ids;
    };
    int total = 0;
    const QStringList all = page(0, 0, &total);
    QCOMPARE(all.size(), 7);
    QCOMPARE(total, 7);
    // More occurrences rank first.
    QCOMPARE(all, (QStringList{"W6", "W5", "W4", "W3", "W2", "W1", "W0"}));
    QCOMPARE(page(0, 0, nullptr), all); // the order is stable
    QStringList joined;
    // Pages at 0, 3 and 6 of size 3 give 3, 3 and 1 hits, which join into the full order.
    for (int start = 0; start < 7; start += 3) {
        const QStringList part = page(start, 3, &total);
        QCOMPARE(total, 7);
        QVERIFY(part.size() <= 3);
        joined += part;
    }
    QCOMPARE(joined, all);
    QCOMPARE(page(6, 5, &total), QStringList{all.last()});
    // A start at the end gives no hits, and total stays 7.
    QCOMPARE(page(7, 5, &total), QStringList{});
    QCOMPARE(total, 7);
    QCOMPARE(page(100, 0, &total), QStringList{});
    QCOMPARE(total, 7);
    // A negative start is taken as 0.
    QCOMPARE(page(-3, 2, &total), all.mid(0, 2));
    // A negative count returns every hit.
    QCOMPARE(page(0, -1, &total), all);
}

void TestFullSearchText::tiesKeepWriteOrder()
{
    FullSearchText index("/app/", dataPath());
    QVERIFY(index.beginIndexWrite());
    // The same text gives the same rank; written as Z, A, M, they come back in that order, not
    // sorted by AID.
    for (const char* aid : {"Z", "A", "M"})
        QVERIFY(writeDoc(index, "C1", aid, "同样的文本"));
    QVERIFY(index.endIndexWrite(true));
    QStringList order;
    for (const QStringList& row : index.search("文本", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, nullptr))
        order << row.value(1);
    QCOMPARE(order, (QStringList{"Z", "A", "M"}));
}

void TestFullSearchText::resultRows()
{
    FullSearchText index("/app/", dataPath());
    QVERIFY(index.beginIndexWrite());
    const QString text = "正文第一行\r\n第二行 with Latin";
    QVERIFY(writeDoc(index, "C1", "A1", text));
    QVERIFY(index.endIndexWrite(true));

    auto rows = index.search("第二行", kFields, kSecond, "TEXT", {"C1"}, true, nullptr, 0, 20, nullptr);
    QCOMPARE(rows.size(), 1);
    // withText appends the text exactly as written, line break included.
    QCOMPARE(rows[0], docValues("C1", "A1") + QStringList{text});

    rows = index.search("第二行", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 20, nullptr);
    QCOMPARE(rows[0], docValues("C1", "A1"));

    // Result fields may come in any order, and an unknown one gives "". DH serves as the text
    // field and is appended last. The lower-case Latin keyword matches "Latin".
    rows = index.search("latin", {"ZTM", "NOFIELD", "AID"}, kSecond, "DH", {"C1"}, true, nullptr, 0, 0, nullptr);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0], (QStringList{"题名A1", "", "A1", "DH-A1"}));
}

// A renumbering rewrites the stored catalogue values; the text, the record and
// its category stay, and ids without a document (or without an index) are harmless.
void TestFullSearchText::updatedFieldsKeepText()
{
    {
        FullSearchText none("/app/", dataPath());
        // With no index this returns true, and no folder is created.
        QVERIFY(none.updateFields({"A1"}, {"DH"}, {{"X"}}));
        QVERIFY(!QFileInfo::exists(FullSearchText::indexFolder(dataPath())));
    }
    commitDocs(dataPath(), {"A1", "A2"}, "重新编号之后");
    FullSearchText index("/app/", dataPath());
    // For A1, DH and ND take the new values; AID, CATID and TEXT are listed but stay. NOPE has no
    // document.
    QVERIFY(index.updateFields({"A1", "NOPE"}, {"DH", "AID", "CATID", "TEXT", "ND"},
                               {{"DH-新", "B9", "C9", "别的", "2031"}, {"x", "x", "x", "x", "x"}}));
    // No values are given for the one aid, so this is refused.
    QVERIFY(!index.updateFields({"A1"}, {"DH"}, {}));
    const auto rows = index.search("重新编号", {"AID", "CATID", "DH", "ND", "ZTM"}, kSecond, "TEXT", {"C1"}, true,
                                   nullptr, 0, 0, nullptr);
    QCOMPARE(rows.size(), 2);
    // A1 keeps its text and category but now shows DH-新 and 2031. The ranks tie, so write order
    // puts A1 first.
    QCOMPARE(rows.at(0), (QStringList{"A1", "C1", "DH-新", "2031", "题名A1", "重新编号之后"}));
    QCOMPARE(rows.at(1), (QStringList{"A2", "C1", "DH-A2", "2023", "题名A2", "重新编号之后"}));
    // TEXT's new value was never indexed.
    QVERIFY(index.search("别的", {"AID"}, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, nullptr).isEmpty());
}

void TestFullSearchText::readerWhileWriterCommits()
{
    const int batches = 8;
    const int perBatch = 25;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> searches{0};
    const QString path = dataPath();

    // Each pass uses a new object. A torn read shows as a total that is no whole number of
    // batches, or a hit list that differs from the total.
    std::thread reader([&] {
        while (!done.load()) {
            FullSearchText index("/app/", path);
            int total = 0;
            const auto hits = index.search("并发", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total);
            if (total % perBatch != 0 || hits.size() != total)
                ++torn;
            ++searches;
        }
    });
    bool written = true;
    for (int b = 0; b < batches; ++b) {
        FullSearchText writer("/app/", path);
        written = written && writer.beginIndexWrite();
        for (int i = 0; i < perBatch; ++i)
            written = written && writeDoc(writer, "C1", QString("T%1-%2").arg(b).arg(i), "并发写入的文本");
        // Keeps the batch open a little longer before its commit.
        QThread::msleep(5);
        // endIndexWrite comes first, so the batch is ended even when an earlier step failed.
        written = writer.endIndexWrite(true) && written;
    }
    // Makes sure the reader did at least 3 searches before it stops.
    while (searches.load() < 3)
        QThread::msleep(1);
    done = true;
    reader.join();
    QVERIFY(written);
    QCOMPARE(torn.load(), 0);
    int total = 0;
    aids("并发", {"C1"}, &total);
    // 8 × 25 = 200 documents.
    QCOMPARE(total, batches * perBatch);
}

void TestFullSearchText::readerDuringOpenBatch()
{
    {
        FullSearchText first("/app/", dataPath());
        QVERIFY(first.beginIndexWrite());
        QVERIFY(writeDoc(first, "C1", "OLD", "已经提交的文本"));
        QVERIFY(first.endIndexWrite(true));
    }
    FullSearchText writer("/app/", dataPath());
    QVERIFY(writer.beginIndexWrite());
    QVERIFY(writeDoc(writer, "C1", "NEW", "尚未提交的文本"));
    QVERIFY(writer.removeIndex("AID", {"OLD"})); // inside the open batch
    // A reader on another thread gets the last commit at once, not a timeout.
    QStringList seen;
    std::thread reader([&] { seen = aids("文本"); });
    reader.join();
    // The reader sees OLD, which the open batch removed, and not NEW, which the batch added.
    QCOMPARE(seen, QStringList{"OLD"});
    QVERIFY(writer.endIndexWrite(true));
    QCOMPARE(aids("文本"), QStringList{"NEW"});
}

void TestFullSearchText::writersTakeTurns()
{
    const QString path = dataPath();
    std::atomic<bool> firstHasBatch{false};
    bool firstOk = false;
    std::thread first([&] {
        FullSearchText writer("/app/", path);
        firstOk = writer.beginIndexWrite();
        firstHasBatch = true;
        // Twenty documents 5 ms apart keep the batch open for about 100 ms.
        for (int i = 0; i < 20 && firstOk; ++i) {
            firstOk = writeDoc(writer, "C1", QString("F%1").arg(i), "第一个写入者");
            QThread::msleep(5);
        }
        firstOk = writer.endIndexWrite(true) && firstOk;
    });
    // The second writer starts only once the first holds its batch.
    while (!firstHasBatch.load())
        QThread::msleep(1);
    // The second writer waits for the first batch instead of failing.
    FullSearchText second("/app/", path);
    const bool began = second.beginIndexWrite();
    const bool wrote = began && writeDoc(second, "C1", "S1", "第二个写入者");
    const bool committed = began && second.endIndexWrite(true);
    first.join();
    QVERIFY(firstOk);
    QVERIFY(began && wrote && committed);
    int total = 0;
    aids("写入者", {"C1"}, &total);
    // 20 documents from the first writer plus 1 from the second.
    QCOMPARE(total, 21);
}

void TestFullSearchText::commitDocs(const QString& path, const QStringList& ids, const QString& text)
{
    FullSearchText writer("/app/", path);
    QVERIFY(writer.beginIndexWrite());
    // Every document goes into category C1.
    for (const QString& id : ids)
        QVERIFY(writeDoc(writer, "C1", id, text));
    QVERIFY(writer.endIndexWrite(true));
}

void TestFullSearchText::backupWhileWriterHoldsBatch()
{
    commitDocs(dataPath(), {"A1", "A2"}, "备份之前的文本");
    // No index yet: nothing is copied and no folder made.
    const QString elsewhere = m_dir->path() + "/none/";
    bool copied = true;
    QCOMPARE(FullSearchText::backupIndex(elsewhere, m_dir->path() + "/unused/", &copied), QString());
    QVERIFY(!copied);
    QVERIFY(!QFileInfo::exists(m_dir->path() + "/unused"));

    FullSearchText writer("/app/", dataPath());
    QVERIFY(writer.beginIndexWrite());
    QVERIFY(writeDoc(writer, "C1", "B1", "备份之时的文本"));
    // Inside the batch, A1 is removed and B1 added, neither committed yet.
    QVERIFY(writer.removeIndex("AID", {"A1"}));
    // The copy holds the last commit, whole, while the batch stays open.
    const QString copyData = m_dir->path() + "/copy/";
    const QString target = FullSearchText::indexFolder(copyData);
    QCOMPARE(FullSearchText::backupIndex(dataPath(), target, &copied), QString());
    QVERIFY(copied);
    QVERIFY(writer.endIndexWrite(true));
    // The target holds the index file alone, with no side files of the database.
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{FullSearchText::indexFileName()});

    FullSearchText copy("/app/", copyData);
    int total = 0;
    const auto hits = copy.search("文本", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total);
    QCOMPARE(total, 2);
    QStringList found;
    for (const QStringList& row : hits)
        found << row.value(1);
    found.sort();
    QCOMPARE(found, (QStringList{"A1", "A2"}));
    // The live index after the commit: A1 is gone and B1 is in.
    QCOMPARE(aids("文本"), (QStringList{"A2", "B1"}));

    // A second backup replaces the first.
    QCOMPARE(FullSearchText::backupIndex(dataPath(), target, &copied), QString());
    // The second backup leaves the live index unchanged.
    QCOMPARE(aids("文本", {"C1"}), (QStringList{"A2", "B1"}));
}

// A copy written through another path (an open folder's handle) that fails
// is named at the folder the caller shows, with the system's cause; nothing
// is left beside it.
void TestFullSearchText::backupFailureNamedWhereShown()
{
    commitDocs(dataPath(), {"A1"}, "备份之前的文本");
    const QString target = m_dir->path() + "/through/";
    // A folder stands where the copy's file must go, so the copy cannot take its place.
    QVERIFY(QDir().mkpath(target + FullSearchText::indexFileName() + "/taken"));
    bool copied = true;
    int cause = 0;
    // The message names the shown folder, not target, with the index file name after a "/".
    QCOMPARE(FullSearchText::backupIndex(dataPath(), target, &copied, "/chosen/fullsearchindex", &cause),
             QStringLiteral("全文索引备份失败：/chosen/fullsearchindex/") + FullSearchText::indexFileName());
    QVERIFY(!copied);
    // The system's cause here is that the name is a directory.
    QCOMPARE(cause, int(EISDIR));
    // Only the blocking folder remains, with no partial copy beside it.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{FullSearchText::indexFileName()});
    // A copy that works says no cause.
    QVERIFY(QDir(target + FullSearchText::indexFileName()).removeRecursively());
    QCOMPARE(FullSearchText::backupIndex(dataPath(), target, &copied, "/chosen/fullsearchindex", &cause), QString());
    QVERIFY(copied);
    // On success, cause goes back to 0.
    QCOMPARE(cause, 0);
}

void TestFullSearchText::restoreReplacesIndex()
{
    commitDocs(dataPath(), {"K1", "K2"}, "保存下来的文本");
    const QString backupData = m_dir->path() + "/backup/";
    const QString folder = FullSearchText::indexFolder(backupData);
    bool copied = false;
    QCOMPARE(FullSearchText::backupIndex(dataPath(), folder, &copied), QString());
    QVERIFY(copied);
    // L1 is written after the backup, so the live index holds 3 documents and the backup 2.
    commitDocs(dataPath(), {"L1"}, "后来写入的文本");

    // A reader that stays open sees the restored index at its next search.
    FullSearchText reader("/app/", dataPath());
    int total = 0;
    reader.search("文本", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total);
    QCOMPARE(total, 3);
    QCOMPARE(FullSearchText::restoreIndex(folder, dataPath(), &copied), QString());
    QVERIFY(copied);
    reader.search("文本", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total);
    // The same object now counts 2, since L1 went with the replaced index.
    QCOMPARE(total, 2);
    QCOMPARE(aids("文本"), (QStringList{"K1", "K2"}));
    // The restored index takes new batches.
    commitDocs(dataPath(), {"M1"}, "还原以后的文本");
    QCOMPARE(aids("还原以后"), QStringList{"M1"});

    // Into a data directory without an index, and from a folder without one.
    const QString fresh = m_dir->path() + "/fresh/";
    // fresh has no index, so the restore creates it.
    QCOMPARE(FullSearchText::restoreIndex(folder, fresh, &copied), QString());
    QVERIFY(copied);
    FullSearchText restored("/app/", fresh);
    restored.search("保存", kFields, kSecond, "TEXT", {"C1"}, false, nullptr, 0, 0, &total);
    QCOMPARE(total, 2);
    // A folder with no index gives "" and copied false, and the live index is untouched.
    QCOMPARE(FullSearchText::restoreIndex(m_dir->path() + "/empty/", dataPath(), &copied), QString());
    QVERIFY(!copied);
    QCOMPARE(aids("文本"), (QStringList{"K1", "K2", "M1"}));
    const QStringList left = QDir(FullSearchText::indexFolder(dataPath())).entryList(QDir::Files | QDir::Hidden);
    // No file with ".part" in its name is left in the index folder.
    QVERIFY2(left.filter(".part").isEmpty(), qPrintable(left.join(' ')));
}

void TestFullSearchText::restoreWaitsForWriter()
{
    commitDocs(dataPath(), {"P1"}, "备份的文本");
    const QString folder = m_dir->path() + "/backup/";
    bool copied = false;
    // The backup folder here is a plain folder, not the indexFolder of a data path.
    QCOMPARE(FullSearchText::backupIndex(dataPath(), folder, &copied), QString());
    const QString path = dataPath();
    std::atomic<bool> hasBatch{false};
    bool writerOk = false;
    std::thread writer([&] {
        FullSearchText index("/app/", path);
        writerOk = index.beginIndexWrite();
        hasBatch = true;
        // Holds the open batch for 200 ms before writing and committing.
        QThread::msleep(200);
        writerOk = writerOk && writeDoc(index, "C1", "Q1", "写入者的文本") && index.endIndexWrite(true);
    });
    while (!hasBatch.load())
        QThread::msleep(1);
    // The restore takes its turn after the batch, never in the middle of it.
    const QString error = FullSearchText::restoreIndex(folder, path, &copied);
    writer.join();
    QVERIFY(writerOk);
    QCOMPARE(error, QString());
    // Q1, committed before the restore ran, is replaced by the backup, which holds only P1.
    QCOMPARE(aids("文本"), QStringList{"P1"});
}

void TestFullSearchText::restoreRefusesDamagedBackup_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("text") << QByteArray("text");
    QTest::newRow("truncated") << QByteArray("truncated");
}

void TestFullSearchText::restoreRefusesDamagedBackup()
{
    QFETCH(QByteArray, kind);
    commitDocs(dataPath(), {"G1", "G2", "G3"}, "完好的文本");
    const QString folder = m_dir->path() + "/bad/";
    bool copied = false;
    QCOMPARE(FullSearchText::backupIndex(dataPath(), folder, &copied), QString());
    const QString file = folder + FullSearchText::indexFileName();
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    f.resize(0);
    f.seek(0);
    // The "text" row writes a short line of text in place of a database; the "truncated" row keeps
    // the first third of the file's bytes.
    f.write(kind == "text" ? QByteArray("这不是索引\n") : bytes.left(bytes.size() / 3));
    f.close();

    const QString error = FullSearchText::restoreIndex(folder, dataPath(), &copied);
    // The error names the damaged file's path.
    QVERIFY(error.contains(file));
    QVERIFY(!copied);
    // The live index keeps all three documents.
    QCOMPARE(aids("完好"), (QStringList{"G1", "G2", "G3"}));
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestFullSearchText)
#include "tst_fullsearchtext.moc"
