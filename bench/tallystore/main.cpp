// Prints, in one run:
//  - 100,000 record inserts through the store in one transaction, against raw
//    prepared SQLite inserts of the same rows into a table of the same layout
//    (goal: ratio at most 1.5);
//  - on a 1,000,000-record level, 5,000-record pages at offsets 0, 500,000 and
//    995,000 in order-number order filtered on the fonds-number column (goal under
//    100 ms each), and the same pages sorted on the configured default-sort column
//    (goal under 500 ms);
//  - on the same level, the store's per-record numbering statements (zero filling,
//    combining, automatic numbering) over records spread through the table, in
//    one transaction that is rolled back. Zero filling and combining find each
//    record through the [sys_id] index, so their cost per record does not grow
//    with the table (through the zone index they walked every current record).
//    Automatic numbering reads the earlier records of the record's condition
//    group through the numbering index: its cost grows with the group's size.
// Usage: bench_tallystore [work folder]   (default: a temporary folder)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <functional>

#include "datamodel/buarchivedata.h"
#include "sqlaide/dbhelper.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsysarchivescategory.h"
#include "tallystore/dbuser.h"

namespace {

// Sizes of the three measurements: rows inserted by each side, records in the paged level, records
// per page, and value columns in every level's template.
const int InsertRows = 100000;
const int LevelRows = 1000000;
const int PageSize = 5000;
const int ValueColumns = 20;

// One stdout stream holds all results. It is flushed after each result so lines appear while
// later, slower steps still run.
QTextStream out(stdout);

// An in-memory company, category and level chain describing a table named after the given text. It
// has ValueColumns columns, COL1 to COL20, stored in C1 to C20, and a default sort on COL2 then
// COL5. The objects are created with new and linked under root.
struct Level
{
    BuVeskArchiveData root;
    BuVeskArchiveCategoryLevelData* level = nullptr;

    explicit Level(const QString& table)
    {
        auto* company = new BuVeskCompanyData(&root, BuSysCompanyData("UNIT", "单位", "Z001"));
        root.companies.append(company);
        auto* category = new BuVeskArchiveCategoryData(company, BuSysArchiveCategoryData(table, table, "TPL", table));
        company->categories.append(category);
        level = new BuVeskArchiveCategoryLevelData(category,
                                                   BuSysArchiveTemplateData("TPL", "文件", 1, ValueColumns, false));
        category->levels.append(level);
        // Role codes for the first nine columns, used as they stand inside the column template id.
        // The empty fifth entry leaves COL5 without one.
        const char* roles[] = {"0001", "0002", "0003", "0004", "", "0010", "0020", "0023", "0025"};
        for (int i = 1; i <= ValueColumns; ++i) {
            BuSysArchiveColumnData column(1);
            column.sysId = QStringLiteral("COL%1").arg(i);
            column.realColumnName = QStringLiteral("C%1").arg(i);
            if (i <= 9 && roles[i - 1][0])
                column.columnTemplateId
                    = QStringLiteral("00000001-0001-0001-%1-000000000000").arg(QLatin1String(roles[i - 1]));
            // COL5, the item number, is the only column marked int. main later passes each sort
            // column's isNumber() to the store.
            if (i == 5)
                column.dataType = QStringLiteral("int");
            level->columns.append(column);
        }
        // The default sort: year, then item number as a number.
        BuSysArchiveOrderData year;
        year.columnId = QStringLiteral("COL2");
        BuSysArchiveOrderData item;
        item.columnId = QStringLiteral("COL5");
        level->orders = {year, item};
    }
    // Returns the column sys ids in column order, which matches the value order of rowValues.
    QStringList columnIds() const
    {
        QStringList ids;
        for (const auto& c : level->columns)
            ids.append(c.sysId);
        return ids;
    }
};

// Builds the 20 values of row i deterministically: fonds, year, retention, unit, item number,
// archive number, title, a fixed text and a fixed date, then empty strings. For i = 1234 this
// gives year 2010, retention D30, unit ZZK, item 235 and archive number Z001-2010-D30-0235.
QStringList rowValues(int i)
{
    static const char* const retention[] = {"Y", "D30", "D10"};
    static const char* const units[] = {"BGS", "CWK", "RSK", "JJK", "ZZK"};
    QStringList v;
    const QString year = QString::number(2000 + i % 24);
    v << "Z001" << year << QLatin1String(retention[i % 3]) << QLatin1String(units[i % 5])
      << QString::number(i % 1000 + 1);
    v << QStringLiteral("Z001-%1-%2-%3")
             .arg(year, QLatin1String(retention[i % 3]))
             .arg(i % 1000 + 1, 4, 10, QLatin1Char('0'));
    v << QStringLiteral("关于第%1号文件的通知").arg(i) << QStringLiteral("办公室") << QStringLiteral("2020-01-01");
    while (v.size() < ValueColumns)
        v << QString();
    return v;
}

// Converts nanoseconds to fractional milliseconds, so steps shorter than a millisecond still show.
double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Registers the level's category with the store, then creates its record table, its attachment
// table and the store's indexes. Any error is printed and gives false.
bool makeTables(BuVeskArchiveCategoryLevelData* level, DbUser* user)
{
    DbSysArchivesCategory categories(user);
    // The store writes records only into a category it knows.
    const QString added = categories.add(level->category->company->company.sysId, level->category->category);
    if (!added.isEmpty()) {
        out << "category: " << added << "\n";
        return false;
    }
    // The record table is named from tableName; the statements below address it as RAW_1 and
    // BIG_1.
    QString error = categories.createTable(level->category->category.tableName, 1, ValueColumns);
    if (error.isEmpty())
        error = categories.createAttchmentTable(level->category->category.tableName);
    if (!error.isEmpty()) {
        out << "table: " << error << "\n";
        return false;
    }
    DbArchivesCategoryLevel store(user, level);
    return store.createIndexes().isEmpty();
}

// The baseline inserts the same rows through a separate raw SQLite connection to the same file.
// One prepared statement is reused for every row, all inside one transaction. Returns -1 when the
// file or the statement cannot be opened.
double rawInserts(const QString& file, const QString& table, const QList<QStringList>& rows, const QStringList& ids)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return -1;
    // The busy timeout makes SQLite wait up to 5 seconds for a lock instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    QString sql = QStringLiteral("insert into [%1] ([sys_userorder],[sys_id]").arg(table);
    for (int i = 1; i <= ids.size(); ++i)
        sql += QStringLiteral(",[C%1]").arg(i);
    sql += QStringLiteral(",[sys_userid]) values(?");
    // One ? is already written, and this loop adds ids.size() + 2 more. With 20 ids that makes 23
    // placeholders, for sys_userorder, sys_id, C1 to C20 and sys_userid.
    for (int i = 0; i <= ids.size() + 1; ++i)
        sql += QStringLiteral(",?");
    sql += QLatin1Char(')');
    sqlite3_stmt* stmt = nullptr;
    QElapsedTimer t;
    // The clock starts before BEGIN and the prepare, so both count in the raw time, just as
    // beginTrans counts in the store time.
    t.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        out << "raw prepare: " << sqlite3_errmsg(db) << "\n";
        sqlite3_close(db);
        return -1;
    }
    const QString login = QStringLiteral("bench");
    for (int r = 0; r < rows.size(); ++r) {
        const QString id = QStringLiteral("RAW-%1").arg(r);
        sqlite3_bind_int(stmt, 1, r + 1);
        // Lengths are in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy each text,
        // because id and the bound strings are temporaries of this iteration.
        sqlite3_bind_text16(stmt, 2, id.utf16(), id.size() * 2, SQLITE_TRANSIENT);
        const QStringList& values = rows.at(r);
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text16(stmt, 3 + i, values.at(i).utf16(), values.at(i).size() * 2, SQLITE_TRANSIENT);
        sqlite3_bind_text16(stmt, 3 + values.size(), login.utf16(), login.size() * 2, SQLITE_TRANSIENT);
        // A failed step stops the loop, but the rows already inserted are still committed and
        // timed.
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            out << "raw insert: " << sqlite3_errmsg(db) << "\n";
            break;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double elapsed = ms(t);
    sqlite3_close(db);
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    // The database goes in the given folder, or in a temporary folder that is removed when temp is
    // destroyed. An earlier bench.db is deleted so each run starts empty.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString file = folder + QStringLiteral("/bench.db");
    QFile::remove(file);
    if (!DBHelper::setDatabase(file, QString(), QString()).isEmpty()) {
        out << "cannot open " << file << "\n";
        return 1;
    }
    // The system tables: the store writes only into categories they hold.
    DBHelper().upgrade();
    // Every store call acts as this user, which carries the administrator's id.
    DbUser user;
    user.sysId = DbUser::adminSysId();
    user.loginName = QStringLiteral("bench");

    // 1. Inserts.
    Level stored(QStringLiteral("INS"));
    Level raw(QStringLiteral("RAW"));
    // Both levels get identical tables, so the store and the raw inserts write the same layout;
    // the raw side only uses RAW's table.
    if (!makeTables(stored.level, &user) || !makeTables(raw.level, &user))
        return 1;
    // Rows are built before timing, so generating values counts on neither side.
    QList<QStringList> rows;
    rows.reserve(InsertRows);
    for (int i = 0; i < InsertRows; ++i)
        rows.append(rowValues(i));
    const QStringList ids = stored.columnIds();

    QElapsedTimer t;
    {
        DbArchivesCategoryLevel store(&user, stored.level);
        t.start();
        // All store inserts share one transaction, committed at the end. Any failing insert or a
        // failed commit ends the program.
        if (!store.beginTrans())
            return 1;
        for (int i = 0; i < rows.size(); ++i) {
            const QString error = store.insert(QStringLiteral("REC-%1").arg(i), ids, rows.at(i), 0);
            if (!error.isEmpty()) {
                out << "store insert: " << error << "\n";
                return 1;
            }
        }
        if (!store.endTrans(true)) {
            out << "store inserts: commit failed\n";
            return 1;
        }
    }
    // storeMs is read after the store's scope closes, so destroying the store is timed too.
    const double storeMs = ms(t);
    const double rawMs = rawInserts(file, QStringLiteral("RAW_1"), rows, ids);
    out << QStringLiteral("inserts: %1 rows, store %2 ms, raw prepared SQLite %3 ms, ratio %4 (goal <= 1.5)\n")
               .arg(InsertRows)
               .arg(storeMs, 0, 'f', 0)
               .arg(rawMs, 0, 'f', 0)
               .arg(storeMs / rawMs, 0, 'f', 2);
    out.flush();

    // 2. Pages of a large level.
    Level big(QStringLiteral("BIG"));
    {
        // Item number within year and retention period; the archive number combined from
        // fonds, year and item number; the item number zero filled to 4.
        BuSysArchiveIncreasementData year;
        year.columnId = QStringLiteral("COL5");
        year.conditionColumnId = QStringLiteral("COL2");
        BuSysArchiveIncreasementData retention = year;
        retention.conditionColumnId = QStringLiteral("COL3");
        big.level->increasements = {year, retention};
        // Each combine part targets COL6 and is either a column id or literal text. The five parts
        // give the form fonds-year-item, for example Z001-2010-235.
        auto part = [](const QString& text, bool isColumn) {
            BuSysArchiveCombineData p;
            p.columnId = QStringLiteral("COL6");
            p.conditionString = text;
            p.isColumnId = isColumn;
            return p;
        };
        big.level->combines
            = {part("COL1", true), part("-", false), part("COL2", true), part("-", false), part("COL5", true)};
    }
    if (!makeTables(big.level, &user))
        return 1;
    {
        // Fills all LevelRows records in one statement. The recursive CTE counts x from 0 to
        // LevelRows - 1, and each x gives sys_userorder x + 1, sys_id BIG-x and values following
        // rowValues' pattern. The differences are that C6 holds Z001-year-item with no retention
        // or zero filling, and C10 onwards are not written.
        QString fill
            = QStringLiteral(
                  "insert into "
                  "[BIG_1]([sys_userorder],[sys_id],[C1],[C2],[C3],[C4],[C5],[C6],[C7],[C8],[C9],[sys_userid])"
                  " with recursive n(x) as (select 0 union all select x+1 from n where x<%1)"
                  " select x+1, 'BIG-'||x, 'Z001', 2000+x%24, case x%3 when 0 then 'Y' when 1 then 'D30' else 'D10' "
                  "end,"
                  " case x%5 when 0 then 'BGS' when 1 then 'CWK' when 2 then 'RSK' when 3 then 'JJK' else 'ZZK' end,"
                  " x%1000+1, 'Z001-'||(2000+x%24)||'-'||(x%1000+1), '关于第'||x||'号文件的通知', '办公室', "
                  "'2020-01-01',"
                  " 'bench' from n")
                  .arg(LevelRows - 1);
        DBHelper db;
        t.start();
        db.beginTrans();
        // The result of update is printed as the number of records added.
        const int added = db.update(fill);
        db.endTrans(true);
        out << QStringLiteral("level of %1 records filled in %2 ms\n").arg(added).arg(ms(t), 0, 'f', 0);
    }
    DbArchivesCategoryLevel store(&user, big.level);
    // Every record has fonds Z001, so the filter keeps the whole level and offset 995,000 reaches
    // its last page of 5,000.
    VeskArchiveLevelFilterData fonds(QStringLiteral("COL1"), QStringLiteral("="), QStringLiteral("Z001"));
    QList<BuSysArchiveOrderData> sort;
    // Copies the default orders for the store: each sys id becomes the table column name (COL2
    // becomes C2), and isNumber is taken from the column definition.
    for (BuSysArchiveOrderData order : big.level->orders) {
        BuSysArchiveColumnData column;
        big.level->getColumn(order.columnId, column);
        order.columnId = column.realColumnName;
        order.isNumber = column.isNumber();
        sort.append(order);
    }
    // Twelve loads in all: both orders at each of three offsets, once without the total count and
    // once with it, requested by passing &total.
    for (const bool sorted : {false, true}) {
        for (const int offset : {0, 500000, 995000}) {
            for (const bool counted : {false, true}) {
                QList<VeskArchiveLevelRecordData> records;
                int total = 0;
                t.start();
                const QString error = store.load(records, {fonds}, {}, sorted ? sort : QList<BuSysArchiveOrderData>(),
                                                 offset, PageSize, counted ? &total : nullptr);
                const double elapsed = ms(t);
                out << QStringLiteral("page %1 at offset %2, %3%4: %5 ms, %6 records%7 (goal < %8 ms)\n")
                           .arg(PageSize)
                           .arg(offset)
                           .arg(sorted ? QStringLiteral("default sort (year, item number)")
                                       : QStringLiteral("order-number order"))
                           .arg(counted ? QStringLiteral(" with total") : QString())
                           .arg(elapsed, 0, 'f', 1)
                           .arg(records.size())
                           .arg(error.isEmpty() ? (counted ? QStringLiteral(", total %1").arg(total) : QString())
                                                : QStringLiteral(", error ") + error)
                           .arg(sorted ? 500 : 100);
                out.flush();
            }
        }
    }

    // 3. Numbering statements on the large level.
    struct Numbering
    {
        const char* name;
        int records;
        void* statement;
        std::function<QString(void*, const QString&)> run;
    };
    // All three statements are prepared up front against the big level, and the lambdas capture
    // store by reference. The figure in the third name is 1,000,000 records over 24 years, about
    // 41,667 per year group.
    const QList<Numbering> numberings = {
        {"zero filling", 10000, store.prepareUpdateFillZero(QStringLiteral("COL5")),
         [&](void* s, const QString& id) { return store.updateFillZero(s, id, 4); }},
        {"combining", 10000, store.prepareUpdateCombine(QStringLiteral("COL6")),
         [&](void* s, const QString& id) { return store.updateCombine(s, id); }},
        {"automatic numbering (groups of about 41,700)", 200, store.prepareUpdateInc(QStringLiteral("COL5")),
         [&](void* s, const QString& id) { return store.updateInc(s, id); }},
    };
    for (const Numbering& n : numberings) {
        // A numbering whose statement could not be prepared, or whose transaction cannot begin, is
        // reported and skipped.
        if (!n.statement || !store.beginTrans()) {
            out << n.name << ": cannot prepare\n";
            continue;
        }
        QString error;
        t.start();
        for (int i = 0; i < n.records && error.isEmpty(); ++i)
            error = n.run(n.statement, QStringLiteral("BIG-%1").arg(qint64(i) * (LevelRows / n.records) + 7));
        const double elapsed = ms(t);
        // The rollback undoes this numbering's changes, so each numbering starts from the level as
        // filled. The rollback falls outside the measured time.
        store.endTrans(false);
        store.freePrepareObj(n.statement);
        out << QStringLiteral("%1 of %2 records of the %3-record level: %4 ms, %5 ms per record%6\n")
                   .arg(QLatin1String(n.name))
                   .arg(n.records)
                   .arg(LevelRows)
                   .arg(elapsed, 0, 'f', 0)
                   .arg(elapsed / n.records, 0, 'f', 3)
                   .arg(error.isEmpty() ? QString() : QStringLiteral(", error ") + error);
        out.flush();
    }
    return 0;
}
