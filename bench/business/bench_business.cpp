// Prints, in one run:
//  - the import of 100,000 spreadsheet rows through BuArchiveCategoryLevel::import
//    (prechecks, option conversion, inserts, duplicate check) beside the raw store
//    inserts of the same rows in one transaction (goal: under 10 s);
//  - redoInc plus redoFillzero over the 100,000 records beside the raw store
//    numbering calls for the same records (goal: under 5 s). With a record count
//    as argument (bench_business 1000000) the level is filled up to that count
//    by store inserts after the import and the same 100,000 records are renumbered
//    among them;
//  - a settings save of the level that removes 年度 while 20,000 of its records
//    are indexed, which notes those records for their documents in its own
//    transaction, beside a save that changes no catalogue field (notes none).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/butransaction.h"
#include "business/session.h"
#include "businessfixture.h"
#include "sqlaide/dbhelper.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsql.h"

namespace {

const int rowCount = 100000;

void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The import writes one debug line per row; the figures leave the terminal out.
    if (type != QtDebugMsg)
        QTextStream(stderr) << message << '\n';
}

QString seconds(qint64 ms)
{
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    QTextStream out(stdout);
    const int total = argc > 1 ? qMax(rowCount, QString::fromLocal8Bit(argv[1]).toInt()) : rowCount;

    BusinessFixture fx;
    if (!fx.open())
        return 1;
    Business* business = fx.login();
    if (!business || !fx.addTestCategory(business))
        return 1;
    BuVeskArchiveCategoryLevelData* level = BusinessFixture::level(business, 2);
    const QString table = level->category->category.tableName + QStringLiteral("_2");

    // 10 years x 3 retention periods x 2 organisations: 60 numbering groups.
    const QStringList columns = {Fx::qzh, Fx::nd, Fx::bgqx, Fx::jgwt, Fx::tm, Fx::bz};
    const QStringList periods = {QStringLiteral("永久"), QStringLiteral("30年"), QStringLiteral("10年")};
    const QStringList organisations = {QStringLiteral("办公室"), QStringLiteral("财务科")};
    QList<QStringList> rows;
    QList<QStringList> storedRows;
    for (int i = 0; i < rowCount; ++i) {
        const QString year = QString::number(2010 + i % 10);
        rows.append({QStringLiteral("Z001"), year, periods.at(i % 3), organisations.at(i % 2),
                     QStringLiteral("关于第%1号文件的请示").arg(i), QStringLiteral("备注%1").arg(i % 97)});
        storedRows.append({QStringLiteral("Z001"), year,
                           i % 3 == 0   ? QStringLiteral("Y")
                           : i % 3 == 1 ? QStringLiteral("D30")
                                        : QStringLiteral("10年"),
                           i % 2 ? QStringLiteral("CWK") : QStringLiteral("BGS"), rows.last().at(4),
                           rows.last().at(5)});
    }

    out << "Business layer, " << rowCount << " records\n";

    // Raw store: prepared inserts of the same rows in one transaction.
    QElapsedTimer timer;
    qint64 rawInsert = 0;
    {
        DbArchivesCategoryLevel store(Session::userOf(business->session()), level);
        timer.start();
        BuTransaction transaction;
        transaction.begin();
        void* statement = store.prepareInsert(columns, 0);
        for (const QStringList& row : qAsConst(storedRows))
            store.insert(statement, DbSql::newId(), row);
        store.freePrepareObj(statement);
        transaction.commit();
        rawInsert = timer.elapsed();
    }
    BusinessFixture::exec(QStringLiteral("delete from [%1]").arg(table));

    BuArchiveCategoryLevel service(business->session(), level);
    timer.start();
    const QString importError = service.import(columns, rows, nullptr, nullptr, 0);
    const qint64 import = timer.elapsed();
    const int imported = BusinessFixture::count(table);
    out << "  import:               " << seconds(import) << "  (raw store inserts " << seconds(rawInsert) << ", ratio "
        << QString::number(double(import) / qMax<qint64>(1, rawInsert), 'f', 2) << ")  rows " << imported
        << (importError.isEmpty() ? QString() : QStringLiteral("  error: ") + importError) << "  goal < 10 s"
        << Qt::endl;

    const QStringList ids
        = BusinessFixture::column(QStringLiteral("select [sys_id] from [%1] order by [sys_userorder]").arg(table));
    if (total > imported) {
        // The rest of the level after the imported records, in the same groups.
        DbArchivesCategoryLevel store(Session::userOf(business->session()), level);
        BuTransaction transaction;
        transaction.begin();
        void* statement = store.prepareInsert(columns, 0);
        for (int i = imported; i < total; ++i)
            store.insert(statement, DbSql::newId(), storedRows.at(i % rowCount));
        store.freePrepareObj(statement);
        transaction.commit();
        out << "  level filled up to " << BusinessFixture::count(table) << " records; " << ids.size()
            << " of them renumbered\n";
    }

    // Raw store: the same numbering calls one record at a time, timed on the first
    // records only: the store's automatic number looks at every earlier record of the
    // group, and its zero-filling statement is planned on the zone index rather than
    // the record id, so both grow with the table.
    const int rawIncCount = 1000;
    qint64 rawInc = 0;
    qint64 rawFill = 0;
    {
        DbArchivesCategoryLevel store(Session::userOf(business->session()), level);
        BuTransaction transaction;
        transaction.begin();
        void* inc = store.prepareUpdateInc(Fx::jh);
        void* fill = store.prepareUpdateFillZero(Fx::jh);
        timer.start();
        for (int i = 0; i < rawIncCount && i < ids.size(); ++i)
            store.updateInc(inc, ids.at(i));
        rawInc = timer.elapsed();
        timer.start();
        for (int i = 0; i < rawIncCount && i < ids.size(); ++i)
            store.updateFillZero(fill, ids.at(i), 4);
        rawFill = timer.elapsed();
        store.freePrepareObj(inc);
        store.freePrepareObj(fill);
        transaction.rollback();
    }

    timer.start();
    const QString incError = service.redoInc(ids, nullptr, nullptr);
    const qint64 redoInc = timer.elapsed();
    timer.start();
    const QString fillError = service.redoFillzero(ids, nullptr, nullptr);
    const qint64 redoFill = timer.elapsed();
    out << "  redoInc:              " << seconds(redoInc) << (incError.isEmpty() ? QString() : "  error: " + incError)
        << "\n";
    out << "  redoFillzero:         " << seconds(redoFill)
        << (fillError.isEmpty() ? QString() : "  error: " + fillError) << "\n";
    out << "  redoInc+redoFillzero: " << seconds(redoInc + redoFill) << "  goal < 5 s\n";
    out << "  raw store updateInc, first " << rawIncCount << " records one by one: " << seconds(rawInc)
        << "  (grows with the square of the group size)\n";
    out << "  raw store updateFillZero, first " << rawIncCount << " records one by one: " << seconds(rawFill) << "\n";
    out << "  last number: "
        << BusinessFixture::scalar(QStringLiteral("select max([C5]) from [%1]").arg(table)).toString() << "\n";

    // Settings saves with 20,000 indexed records.
    BusinessFixture::exec(
        QStringLiteral("update [%1] set [sys_fullsearchindex]=1 where [sys_id] in (select [sys_id] from [%1] "
                       "order by [sys_userorder] limit 20000)")
            .arg(table));
    BuSysArchivesCategory categories(business->session(), Fx::unitId);
    for (BuSysArchiveColumnData& column : level->columns) {
        if (column.sysId == Fx::bz)
            column.name = QStringLiteral("附注");
    }
    timer.start();
    const QString plainError = categories.save(level, false);
    const qint64 plainSave = timer.elapsed();
    const int plainNotes = BusinessFixture::count(QStringLiteral("sys_index_pending"));
    QList<BuSysArchiveColumnData> kept;
    for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
        if (column.sysId != Fx::nd)
            kept.append(column);
    }
    level->columns = kept;
    timer.start();
    const QString yearError = categories.save(level, false);
    const qint64 yearSave = timer.elapsed();
    out << "  settings save removing the year column, 20,000 indexed records: " << seconds(yearSave) << ", "
        << BusinessFixture::count(QStringLiteral("sys_index_pending")) - plainNotes << " noted"
        << (yearError.isEmpty() ? QString() : "  error: " + yearError) << "  (a save noting " << plainNotes << ": "
        << seconds(plainSave) << (plainError.isEmpty() ? QString() : "  error: " + plainError) << ")\n";
    delete business;
    return 0;
}
