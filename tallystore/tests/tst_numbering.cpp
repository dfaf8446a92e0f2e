/*
 * Checks that the numbering rules of a category level give the same results whether they run as
 * the store's SQL statements or in memory through RecordValues, IncNumbering and ZeroFillValues.
 * The rules covered are reading an integer from text, folding letter case for group keys,
 * auto-numbering within groups, and zero filling. init builds a fresh category with its own tables
 * for every test function. Its level carries two auto-number rules on JH, conditioned on ND and on
 * BGQX. Each data row is run through both forms and the outcomes are compared, so a change to
 * either form alone shows up as a mismatch.
 */
#include <QtTest>

#include <memory>

#include "storefixture.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsql.h"
#include "tallystore/dbuser.h"
#include "tallystore/incnumbering.h"
#include "tallystore/recordvalues.h"
#include "tallystore/zerofill.h"
#include "tallystore/zerofillvalues.h"

// The numbering rules exist twice: as the store's statements and in memory for
// batches. Every table of cases here runs through both forms.
namespace {

// Zone argument for insert that places a record in the collection zone; 0 places it in the
// arranged zone.
const int Collection = 1000000000;

// JH is the int column the rules number; ND and BGQX are the condition columns, stored as C1 and
// C2 while JH is stored as C3.
QList<TestColumn> numberingColumns()
{
    return {
        {QStringLiteral("ND"), QStringLiteral("C1"), QStringLiteral("0002")},
        {QStringLiteral("BGQX"), QStringLiteral("C2"), QStringLiteral("0003")},
        {QStringLiteral("JH"), QStringLiteral("C3"), QString(), QStringLiteral("int")},
    };
}

} // namespace

class TestNumbering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void integerCast_data();
    void integerCast();
    void letterCase_data();
    void letterCase();
    void autoNumbers_data();
    void autoNumbers();
    void zeroFill_data();
    void zeroFill();

private:
    // Reads one stored cell by physical column name, for the record whose sys_id is id.
    QString value(const QString& id, const QString& column) const;

    StoreFixture fixture;
    DbUser user;
    std::unique_ptr<TestCategory> cat;
    std::unique_ptr<DbArchivesCategoryLevel> store;
    // Counter that gives each test's category a new name (NUM1, NUM2, ...), so its tables never
    // meet those of an earlier test.
    int serial = 0;
};

void TestNumbering::initTestCase()
{
    // Every test needs the fixture's database, so the whole run fails here if it cannot be opened.
    QVERIFY(fixture.open());
    // The store is built with this user for every test.
    user.loginName = QStringLiteral("clerk");
}

void TestNumbering::init()
{
    // A new name per test keeps the tables apart even if an earlier cleanup left tables behind.
    cat.reset(new TestCategory(QStringLiteral("NUM%1").arg(++serial), 1, numberingColumns()));
    // createTables returns an empty text on success and the error text otherwise.
    QCOMPARE(cat->createTables(), QString());
    // Two rules on JH: byYear makes ND a condition, and byPeriod, copied from it, makes BGQX one,
    // the same pair IncNumbering::load is given in autoNumbers.
    BuSysArchiveIncreasementData byYear;
    byYear.columnId = QStringLiteral("JH");
    byYear.conditionColumnId = QStringLiteral("ND");
    BuSysArchiveIncreasementData byPeriod = byYear;
    byPeriod.conditionColumnId = QStringLiteral("BGQX");
    cat->level(0)->increasements = {byYear, byPeriod};
    // The store is built on the level that now carries both rules.
    store.reset(new DbArchivesCategoryLevel(&user, cat->level(0)));
}

void TestNumbering::cleanup()
{
    // The store holds the category's level, so it is released before the category.
    store.reset();
    cat.reset();
}

QString TestNumbering::value(const QString& id, const QString& column) const
{
    // The id is placed between quotes as it is, so only ids without a quote character can be read
    // this way; the tests use none.
    return StoreFixture::scalar(
               QStringLiteral("select [%1] from [%2] where [sys_id]='%3'").arg(column, store->tableName, id))
        .toString();
}

void TestNumbering::integerCast_data()
{
    // Each row is a text and the integer that both SQLite's cast to int and
    // RecordValues::leadingInteger must give: leading blanks skipped, an optional sign, then ASCII
    // digits, clamped to the qint64 range.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("number") << "12" << qint64(12);
    QTest::newRow("leading zeros") << "0007" << qint64(7);
    QTest::newRow("trailing text") << "12abc" << qint64(12);
    // Reading stops at the first non-digit, so "3.9" gives 3 and "1e3" gives 1.
    QTest::newRow("decimal") << "3.9" << qint64(3);
    QTest::newRow("exponent") << "1e3" << qint64(1);
    QTest::newRow("negative") << "-5" << qint64(-5);
    QTest::newRow("plus sign") << "+8" << qint64(8);
    // Tab, newline and carriage return before the number are skipped like spaces.
    QTest::newRow("blanks before") << " \t\n\r12" << qint64(12);
    QTest::newRow("vertical tab and form feed") << "\v\f4" << qint64(4);
    // A blank between the sign and the digits ends the number before any digit, so the result is
    // 0.
    QTest::newRow("blank after sign") << "- 5" << qint64(0);
    QTest::newRow("text") << "abc" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    // Only ASCII digits count: full-width digits and a leading CJK character both give 0.
    QTest::newRow("full-width digits") << "１２" << qint64(0);
    QTest::newRow("CJK before digits") << "第3号" << qint64(0);
    QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
    // Values past the largest qint64 clamp to it instead of wrapping to a negative number.
    QTest::newRow("beyond largest") << "9223372036854775808" << std::numeric_limits<qint64>::max();
    QTest::newRow("far beyond largest") << "99999999999999999999999" << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
    QTest::newRow("beyond smallest") << "-99999999999999999999999" << std::numeric_limits<qint64>::min();
}

void TestNumbering::integerCast()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);

    // DbSql::quote turns the text into an SQL literal; the select reads no table, so only SQLite's
    // own cast is at work.
    const QVariant bySql = StoreFixture::scalar(QStringLiteral("select cast(%1 as int)").arg(DbSql::quote(text)));
    QCOMPARE(bySql.toLongLong(), expected);
    QCOMPARE(RecordValues::leadingInteger(text), expected);
}

void TestNumbering::letterCase_data()
{
    // Each row holds two texts and whether they count as equal under SQLite's NOCASE collation,
    // which folds ASCII letters only.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("ASCII letters") << "Z001abc"
                                   << "z001ABC" << true;
    QTest::newRow("different text") << "Z001"
                                    << "Z002" << false;
    // '[' (0x5B) and '{' (0x7B) differ by 0x20, as 'Z' and 'z' do, so a fold that only set that
    // bit would make them equal.
    QTest::newRow("brackets are no letters") << "["
                                             << "{" << false;
    // Non-ASCII letters are left as they are, so their upper and lower forms stay different.
    QTest::newRow("accented letters keep their case") << "Ä"
                                                      << "ä" << false;
    QTest::newRow("full-width letters keep their case") << "Ｚ"
                                                        << "ｚ" << false;
    QTest::newRow("Chinese") << "文书"
                             << "文书" << true;
    QTest::newRow("empty") << ""
                           << "" << true;
}

void TestNumbering::letterCase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);

    // The comparison yields 1 or 0, read as whether the pair is equal.
    const QVariant bySql
        = StoreFixture::scalar(QStringLiteral("select %1 = %2 collate nocase").arg(DbSql::quote(a), DbSql::quote(b)));
    QCOMPARE(bySql.toInt() == 1, equal);
    // The in-memory key built from a one-cell group must agree with the SQL comparison.
    QCOMPARE(RecordValues::groupKey({a}) == RecordValues::groupKey({b}), equal);
    QCOMPARE(RecordValues::foldAscii(a) == RecordValues::foldAscii(b), equal);
    // Compared and hashed without keys, the same.
    QCOMPARE(RecordValues::groupEqual({a, a}, {b, b}), equal);
    // Hashes are compared only for equal pairs, since two different values may still share a hash.
    if (equal)
        QCOMPARE(RecordValues::groupHash({a, a}, 7), RecordValues::groupHash({b, b}, 7));
    // Cells never run into each other.
    QVERIFY(RecordValues::groupKey({a + b, QString()}) != RecordValues::groupKey({a, b}) || b.isEmpty());
    QVERIFY(!RecordValues::groupEqual({a + b, QString()}, {a, b}) || b.isEmpty());
    // The number of cells is part of the key: a group with an extra empty cell is a different
    // group.
    QVERIFY(!RecordValues::groupEqual({a}, {a, QString()}));
}

void TestNumbering::autoNumbers_data()
{
    // Each record: "id|year|period|number", "+c" after it puts it in the collection
    // zone, "+d" removes it. Records are renumbered in the order given by "order".
    QTest::addColumn<QStringList>("records");
    // Holds ids in the order updateInc is applied; records not named keep their stored number and
    // are read as part of their group.
    QTest::addColumn<QStringList>("order");

    QTest::newRow("one group") << QStringList{"A|2020|Y|", "B|2020|Y|", "C|2020|Y|"} << QStringList{"A", "B", "C"};
    QTest::newRow("renumbered backwards")
        << QStringList{"A|2020|Y|", "B|2020|Y|", "C|2020|Y|"} << QStringList{"C", "B", "A"};
    // Mixes years and periods so that each record is numbered only among those sharing its ND and
    // BGQX values.
    QTest::newRow("groups") << QStringList{"A|2020|Y|", "B|2021|Y|", "C|2020|D30|", "D|2020|Y|", "E|2021|Y|"}
                            << QStringList{"E", "D", "C", "B", "A"};
    // "y" and "Y" must fall into one group in both forms, as under NOCASE.
    QTest::newRow("letter case of a condition")
        << QStringList{"A|2020|y|", "B|2020|Y|", "C|2020|y|"} << QStringList{"C", "B", "A"};
    // "12abc" counts as 12 and "x" and empty numbers as 0 when the next number of the group is
    // derived.
    QTest::newRow("text and empty numbers")
        << QStringList{"A|2020|Y|12abc", "B|2020|Y|", "C|2020|Y|x", "D|2020|Y|"} << QStringList{"D", "C"};
    QTest::newRow("negative and zero-filled numbers")
        << QStringList{"A|2020|Y|-4", "B|2020|Y|0009", "C|2020|Y|", "D|2020|Y|"} << QStringList{"C", "D"};
    QTest::newRow("removed and collected records")
        << QStringList{"A|2020|Y|7+d", "B|2020|Y|", "C|2020|Y|+c", "D|2020|Y|"} << QStringList{"A", "B", "C", "D"};
    // Only B and D are renumbered; A, C and E keep their stored numbers and must still count for
    // the group.
    QTest::newRow("records outside the batch")
        << QStringList{"A|2020|Y|5", "B|2020|Y|", "C|2020|Y|9", "D|2020|Y|", "E|2020|Y|50"} << QStringList{"B", "D"};
    // Ids given in lower case must find the records stored in upper case.
    QTest::newRow("ids in another letter case")
        << QStringList{"A|2020|Y|", "B|2021|Y|", "C|2020|Y|"} << QStringList{"c", "b", "a"};
    // The number after the largest qint64 must come out the same in both forms, whatever it is.
    QTest::newRow("number at the end of the integer range")
        << QStringList{"A|2020|Y|9223372036854775807", "B|2020|Y|"} << QStringList{"B"};
    QTest::newRow("number beyond the integer range")
        << QStringList{"A|2020|Y|99999999999999999999", "B|2020|Y|"} << QStringList{"B"};
}

void TestNumbering::autoNumbers()
{
    QFETCH(QStringList, records);
    QFETCH(QStringList, order);

    const QStringList columns = {"ND", "BGQX", "JH"};
    QStringList ids;
    // Each record is taken by value so that chop does not change the data row.
    for (QString record : records) {
        const bool collected = record.endsWith(QLatin1String("+c"));
        const bool removed = record.endsWith(QLatin1String("+d"));
        if (collected || removed)
            record.chop(2);
        const QStringList cells = record.split(QLatin1Char('|'));
        // cells.mid(1) gives year, period and number for ND, BGQX and JH; an empty number is
        // stored as an empty text.
        QCOMPARE(store->insert(cells.at(0), columns, cells.mid(1), collected ? Collection : 0), QString());
        // The record is inserted first and then removed, so it stays in the table as a deleted
        // row.
        if (removed)
            QCOMPARE(store->remove(cells.at(0)), QString());
        ids.append(cells.at(0));
    }
    // Lists every row, deleted and collection ones included, as "id=number" in sys_order order, so
    // both forms are compared on the whole table.
    const QString numbers
        = QStringLiteral("select [sys_id]||'='||[C3] from [%1] order by [sys_order]").arg(store->tableName);

    // The store's statement, one record at a time.
    QVERIFY(store->beginTrans());
    for (const QString& id : qAsConst(order))
        QCOMPARE(store->updateInc(id, QStringLiteral("JH")), QString());
    const QStringList byStore = StoreFixture::column(numbers);
    QVERIFY(store->endTrans(false));

    // The same in memory, with the store for the records the numbering does not hold.
    QVERIFY(store->beginTrans());
    IncNumbering numbering;
    // load reads the groups of the ids in order from the store and returns false if it cannot.
    QVERIFY(numbering.load(*store, QStringLiteral("JH"), {QStringLiteral("ND"), QStringLiteral("BGQX")}, order));
    // One prepared statement writes JH by row for every changed record; it must be freed with
    // freePrepareObj.
    void* write = store->prepareUpdateNumberingAt(QStringLiteral("JH"));
    QVERIFY(write);
    for (const QString& id : qAsConst(order)) {
        QString number;
        // When the numbering holds no number for the id, the store's own statement numbers that
        // record.
        if (!numbering.number(id, &number)) {
            QCOMPARE(store->updateInc(id, QStringLiteral("JH")), QString());
            continue;
        }
        // Only changed numbers are written, and set records the new value so later records of the
        // same group count it.
        if (number != numbering.value(id)) {
            QCOMPARE(store->updateNumberingAt(write, numbering.row(id), number), QString());
            numbering.set(id, number);
        }
    }
    store->freePrepareObj(write);
    const QStringList inMemory = StoreFixture::column(numbers);
    QVERIFY(store->endTrans(false));

    // Both passes ran from the same starting state, so their tables must match row for row.
    QCOMPARE(inMemory, byStore);
}

void TestNumbering::zeroFill_data()
{
    // Each row holds a stored value, a width and the expected result: zeros are added on the left
    // up to the width in characters, longer values stay whole, and a width of 0 or less leaves the
    // value as it is.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short value padded") << "7" << 4 << "0007";
    QTest::newRow("longer value kept whole") << "12345" << 4 << "12345";
    QTest::newRow("exact length kept") << "0042" << 4 << "0042";
    QTest::newRow("empty value") << "" << 4 << "0000";
    QTest::newRow("length above ten") << "42" << 15 << "000000000000042";
    QTest::newRow("text value") << "A1" << 3 << "0A1";
    // "第3" is two characters, so two zeros are added for width 4.
    QTest::newRow("Chinese value") << "第3" << 4 << "00第3";
    // "𠀀1" is three UTF-16 units but two characters; two zeros are added, so the width counts
    // characters.
    QTest::newRow("character beyond the basic plane") << "𠀀1" << 4 << "00𠀀1";
    // A width past ZeroFill::maxLength is cut to it: the result is maxLength characters, maxLength
    // - 1 zeros and the "1".
    QTest::newRow("longest width") << "1" << ZeroFill::maxLength + 5 << QString(ZeroFill::maxLength - 1, '0') + "1";
    QTest::newRow("zero length") << "7" << 0 << "7";
    QTest::newRow("negative length") << "7" << -2 << "7";
}

void TestNumbering::zeroFill()
{
    QFETCH(QString, stored);
    QFETCH(int, length);
    QFETCH(QString, expected);

    QCOMPARE(ZeroFill::pad(stored, length), expected);

    // The store's statement.
    QCOMPARE(store->insert(QStringLiteral("Z1"), {QStringLiteral("JH")}, {stored}, 0), QString());
    QCOMPARE(store->insert(QStringLiteral("Z2"), {QStringLiteral("JH")}, {stored}, Collection), QString());
    // The id is given as "z1" and still finds Z1, so ids match regardless of ASCII case.
    QCOMPARE(store->updateFillZero(QStringLiteral("z1"), QStringLiteral("JH"), length), QString());
    QCOMPARE(value(QStringLiteral("Z1"), QStringLiteral("C3")), expected);

    // In memory, for both zones.
    ZeroFillValues values;
    // Values are loaded for an existing id in the other letter case and for an id with no record.
    values.load(*store, QStringLiteral("JH"), {QStringLiteral("z2"), QStringLiteral("NO-SUCH-ID")});
    QString current;
    QString padded;
    // padded returns the stored value in current and the zero-filled one in padded, and true when
    // the id is held.
    QVERIFY(values.padded(QStringLiteral("z2"), length, &current, &padded));
    QCOMPARE(current, stored);
    QCOMPARE(padded, expected);
    // set stores the new value under "Z2", and the next call reads it back as current.
    values.set(QStringLiteral("Z2"), padded);
    QVERIFY(values.padded(QStringLiteral("Z2"), length, &current, &padded));
    QCOMPARE(current, expected);
    // An id with no record is not held, so padded returns false.
    QVERIFY(!values.padded(QStringLiteral("NO-SUCH-ID"), length, &current, &padded));

    QCOMPARE(store->updateFillZero(QStringLiteral("Z1"), QStringLiteral("NOPE"), length), QStringLiteral("存在未知列"));
    if (length > 0) {
        QCOMPARE(store->remove(QStringLiteral("Z1")), QString());
        // A removed record is not padded; the call returns an error text instead of an empty one.
        QCOMPARE(store->updateFillZero(QStringLiteral("Z1"), QStringLiteral("JH"), length),
                 QStringLiteral("更新补零列失败"));
    }
}

QTEST_GUILESS_MAIN(TestNumbering)
#include "tst_numbering.moc"
