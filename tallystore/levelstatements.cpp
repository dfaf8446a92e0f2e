/*
 * Builds SQL text for reading and writing the table of one archive category level; the store runs
 * it. The constructor copies the level's columns and maps each column id to its position, and
 * every builder turns column ids into physical names through that map. Records lie in two zones
 * split by [sys_userorder]: below 1000000000 is the arranged zone and the rest is the collection
 * zone, chosen by a start or zone marker. Some statements carry :n placeholders that the caller
 * binds.
 */
#include "levelstatements.h"

#include <QCryptographicHash>
#include <QDebug>

#include "dbsql.h"
#include "combinerule.h"
#include "dbsysarchivescategory.h"
#include "zerofill.h"

namespace {

// A start or zone marker at or above this value selects the collection zone.
const int collectionZoneStart = 1000000000;

// The requested columns are appended after these six with commas, so result positions begin with
// these system columns in this order.
const char* const systemColumns
    = "select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], [sys_filenumber] ";

QString countOf(const QString& fromWhere)
{
    return QStringLiteral("select count(0) ") + fromWhere;
}

bool inCollectionZone(int zoneMarker)
{
    return zoneMarker > collectionZoneStart - 1;
}

QString valueAt(const QStringList& values, int i)
{
    // An index past the end of the list gives an empty string instead of failing.
    return i < values.size() ? values.at(i) : QString();
}

QString placeholder(int i)
{
    // Example: placeholder(3) gives ":3".
    return QLatin1Char(':') + QString::number(i);
}

// The terms from..to (exclusive) joined by one operator, nested as a balanced
// tree: "a or b", "a or (b or c)", "(a or b) or (c or d)". SQLite refuses an
// expression nested deeper than 1000, and a plain chain of n terms nests n
// deep (100 keywords over 10 searchable columns make 1,000 terms); the tree
// nests about log2(n) deep and means the same.
QString balancedJoin(const QStringList& terms, int from, int to, const QString& joiner)
{
    if (to - from <= 0)
        return QString();
    if (to - from == 1)
        return terms.at(from);
    // Example: five terms split 2+3 and give "(a or b) or (c or (d or e))".
    const int middle = from + (to - from) / 2;
    auto side = [&](int first, int end) {
        const QString text = balancedJoin(terms, first, end, joiner);
        return end - first > 1 ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    };
    return side(from, middle) + joiner + side(middle, to);
}

// The current record of that id. The unary plus keeps [sys_isdel] out of the
// index choice, so the statement finds its row through the [sys_id] index
// instead of walking the zone index over every current record.
// "(a is null or b is null ...)", "0" for no column.
QString anyNull(const QStringList& physicalColumns)
{
    // An empty column list gives the constant 0, so the selected flag is false.
    if (physicalColumns.isEmpty())
        return QStringLiteral("0");
    QStringList tests;
    for (const QString& column : physicalColumns)
        tests.append(DbSql::ident(column) + QStringLiteral(" is null"));
    return QLatin1Char('(') + tests.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

// ", a, b ..." for the columns.
QString valueList(const QStringList& physicalColumns)
{
    QString out;
    for (const QString& column : physicalColumns)
        out += QStringLiteral(", ") + DbSql::ident(column);
    return out;
}

QString recordKeyCondition(const QString& recordId)
{
    // recordId must already be quoted, because it is inserted as it stands.
    return QStringLiteral(" where [sys_id]=") + recordId + QStringLiteral(" and +[sys_isdel]=0");
}

} // namespace

LevelStatements::LevelStatements(const BuVeskArchiveCategoryLevelData* level, const QString& writer)
    : level(level)
    , writer(writer)
{
    // columnIndex maps each column's sysId to its position in columns; a repeated id keeps the
    // last position.
    columns = level->getColumns();
    for (int i = 0; i < columns.size(); ++i)
        columnIndex[columns.at(i).sysId] = i;
    const QString base = level->category ? level->category->category.tableName : QString();
    // The table name is the category's table name, then '_' and the level number, e.g. table t at
    // level 2 gives t_2. With no category it begins with the underscore.
    tableName = base + QLatin1Char('_') + QString::number(level->levelTemplate.level);
    arrangedZoneCondition = QStringLiteral("[sys_userorder]<1000000000");
}

QString LevelStatements::unknownColumn(const QString& columnId)
{
    // Logs the id and returns a fixed error text, which callers hand back as their error.
    qDebug() << "fail:" << QStringLiteral("[%1]列未发现").arg(columnId);
    return QStringLiteral("存在未知列");
}

QString LevelStatements::physicalColumn(const QString& columnId, bool* found) const
{
    const auto it = columnIndex.constFind(columnId);
    *found = it != columnIndex.constEnd();
    // An unknown id gives an empty name with *found false. Callers test found, because an empty
    // name alone does not tell the cases apart.
    return *found ? columns.at(it.value()).realColumnName : QString();
}

bool LevelStatements::physicalColumns(const QStringList& columnIds, QStringList& names) const
{
    // Stops at the first unknown id, leaving in names the ones resolved before it. names is
    // appended to, not cleared.
    for (const QString& id : columnIds) {
        bool found = false;
        const QString name = physicalColumn(id, &found);
        if (!found) {
            unknownColumn(id);
            return false;
        }
        names.append(name);
    }
    return true;
}

QStringList LevelStatements::allPhysicalColumns() const
{
    QStringList names;
    for (const BuSysArchiveColumnData& column : qAsConst(columns))
        names.append(column.realColumnName);
    return names;
}

// ---------------------------------------------------------------------------
// Loads

QString LevelStatements::zoneCondition(int start) const
{
    // The collection zone has no upper bound; the arranged zone uses arrangedZoneCondition.
    if (inCollectionZone(start))
        return QStringLiteral(" and [sys_userorder] >= 1000000000 ");
    return QStringLiteral(" and ") + arrangedZoneCondition;
}

QString LevelStatements::filter(const QList<VeskArchiveLevelFilterData>& filters) const
{
    // Consecutive terms joined by "and" form a group, the groups are joined by
    // "or": the reading of "a or b and c" that SQL's precedence gives.
    QList<QStringList> groups;
    for (const VeskArchiveLevelFilterData& filter : filters) {
        bool known = false;
        physicalColumn(filter.columnId, &known);
        const QString op = DbSql::comparison(filter.op);
        // A filter on an unknown column, or with an operator that DbSql::comparison does not map,
        // is dropped without error and narrows nothing.
        if (!known || op.isEmpty())
            continue;
        const BuSysArchiveColumnData& column = columns.at(columnIndex.value(filter.columnId));
        const QString p = DbSql::ident(column.realColumnName);
        const bool isLike = op == QLatin1String("like");
        // A typed '%' or '_' matches itself.
        const QString likeValue = DbSql::quote(DbSql::likeEscape(filter.value)) + DbSql::likeEscapeClause();

        // A new group starts at the first kept filter and at each filter whose logic maps to "or";
        // the others join the current group. Example: a, or b, and c give groups [a] and [b, c],
        // which are written "a or b and c".
        if (groups.isEmpty() || DbSql::joiner(filter.logic) == QLatin1String("or"))
            groups.append(QStringList());
        QString text;
        if (column.isHH() && (op == QLatin1String("=") || op == QLatin1String("<>"))
            && ZeroFill::isZeros(filter.value)) {
            // A box number that is empty or all zeros (a zero-filled empty one)
            // names no box: "no box" and "some box" treat both alike.
            text += QStringLiteral("ltrim(ifnull(") + p + QStringLiteral(",''),'0') ") + op + QStringLiteral(" ''");
        } else if (filter.value.isEmpty()) {
            // An empty value is compared with '' and not with NULL, so a NULL cell fails both =
            // and <>.
            text += p + QLatin1Char(' ') + op + QStringLiteral("''");
        } else if (column.dataType == QLatin1String("int") || column.dataType == QLatin1String("float")) {
            text += QStringLiteral("cast(") + p + QStringLiteral(" as ") + column.dataType + QStringLiteral(") ") + op
                    + QLatin1Char(' ') + (isLike ? likeValue : DbSql::quote(filter.value));
        } else if (filter.op == QLatin1String("like")) {
            text += p + QStringLiteral(" like ")
                    + DbSql::quote(QLatin1Char('%') + DbSql::likeEscape(filter.value) + QLatin1Char('%'))
                    + DbSql::likeEscapeClause();
        } else if (isLike) {
            text += p + QStringLiteral(" like ") + likeValue;
        } else {
            text += p + QLatin1Char(' ') + op + QLatin1Char(' ') + DbSql::quote(filter.value);
        }
        groups.last().append(text);
    }
    QStringList alternatives;
    for (const QStringList& group : qAsConst(groups))
        alternatives.append(balancedJoin(group, 0, group.size(), QStringLiteral(" and ")));
    return balancedJoin(alternatives, 0, alternatives.size(), QStringLiteral(" or "));
}

QString LevelStatements::orderBy(const QList<BuSysArchiveOrderData>& orders) const
{
    return orderBy(orders, false);
}

QString LevelStatements::orderBy(const QList<BuSysArchiveOrderData>& orders, bool reversed) const
{
    // Each key ends with ", ", so the two fixed tie-breakers always close the list. With no usable
    // keys the result is " order by [sys_userorder],[sys_order]".
    QString text = QStringLiteral(" order by ");
    for (const BuSysArchiveOrderData& order : orders) {
        // The key names a physical column of the level (or a column id, which is mapped to it).
        QString name;
        for (const BuSysArchiveColumnData& column : columns) {
            if (column.realColumnName.compare(order.columnId, Qt::CaseInsensitive) == 0) {
                name = column.realColumnName;
                break;
            }
        }
        if (name.isEmpty()) {
            bool found = false;
            name = physicalColumn(order.columnId, &found);
        }
        if (name.isEmpty()) {
            qDebug() << "sort key dropped, not a column of the level:" << order.columnId;
            continue;
        }
        // Numeric keys sort as float. A sortType other than 0 means descending, and reversed flips
        // every key's direction.
        if (order.isNumber)
            text += QStringLiteral("CAST(") + DbSql::ident(name) + QStringLiteral(" as float) ");
        else
            text += DbSql::ident(name) + QLatin1Char(' ');
        if ((order.sortType != 0) != reversed)
            text += QStringLiteral(" desc ");
        text += QStringLiteral(", ");
    }
    // [sys_order] is unique, so the order is total and its reverse is exact (SQLite
    // puts NULLs first in ascending and last in descending order).
    return text
           + (reversed ? QStringLiteral("[sys_userorder] desc,[sys_order] desc")
                       : QStringLiteral("[sys_userorder],[sys_order]"));
}

QString LevelStatements::fromWhere(const QList<VeskArchiveLevelFilterData>& filters,
                                   const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                                   const QList<BuSysArchiveOrderData>& orders, int start) const
{
    QString zone = zoneCondition(start);
    // Comparing with orderBy({}) tests whether any sort key survives, because dropped keys give
    // the same text as no keys.
    if (!inCollectionZone(start) && orderBy(orders) != orderBy({})) {
        // Sorted pages of the arranged zone walk an index of the sort keys; the zone
        // test must not make the database prefer the order-number index and sort
        // the whole zone ("+" keeps the comparison out of index selection).
        zone = QStringLiteral(" and +") + arrangedZoneCondition;
    }
    // Deleted rows are always excluded. Each filter list is wrapped in parentheses, so an "or"
    // inside it stays inside.
    QString where = QStringLiteral(" from ") + DbSql::ident(tableName) + QStringLiteral(" where [sys_isdel]=0 ") + zone;
    const QString filterText = filter(filters);
    if (!filterText.isEmpty())
        where += QStringLiteral(" and (") + filterText + QLatin1Char(')');
    const QString secondText = filter(secondDirFilters);
    if (!secondText.isEmpty())
        where += QStringLiteral(" and (") + secondText + QLatin1Char(')');
    return where;
}

QString LevelStatements::count(const QList<VeskArchiveLevelFilterData>& filters,
                               const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                               const QList<BuSysArchiveOrderData>& orders, int start) const
{
    return countOf(fromWhere(filters, secondDirFilters, orders, start));
}

QString LevelStatements::select(const QStringList& physicalColumns, const QList<VeskArchiveLevelFilterData>& filters,
                                const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                                const QList<BuSysArchiveOrderData>& orders, int start, int pageSize,
                                QString* countSql, int knownTotal, bool* backwards) const
{
    QString select = QLatin1String(systemColumns);
    for (const QString& name : physicalColumns)
        select += QLatin1Char(',') + DbSql::ident(name);
    const QString where = fromWhere(filters, secondDirFilters, orders, start);
    if (countSql)
        *countSql = countOf(where);

    // offset is the row position within the zone. A start below 1 gives 0, a collection-zone start
    // counts from 1000000000, and an arranged start is used as it is. Example: start 1000000020
    // gives offset 20.
    const int offset = start < 1 ? 0 : (inCollectionZone(start) ? start - collectionZoneStart : start);
    // A page nearer the end than the start is read from the end: the database
    // walks past the rows before the page either way, and there are fewer of them
    // in the reversed order. The caller turns the rows round.
    const qint64 after = qint64(knownTotal) - offset - pageSize;
    // Reading backwards needs a page size, a known total and a page starting inside that total,
    // and is chosen when fewer rows follow the page than precede it. Example: total 100, offset 80
    // and page 10 give after 10 < 80, so the statement ends with LIMIT 10,10.
    const bool reversed = pageSize > 0 && knownTotal >= 0 && offset < knownTotal && after < offset;
    if (backwards)
        *backwards = reversed;
    QString sql = select + where + orderBy(orders, reversed);
    if (reversed) {
        // On a short last page after is negative and is clamped to 0, and the count shrinks to the
        // rows left. Example: total 100, offset 95 and page 10 give LIMIT 0,5.
        sql += QStringLiteral(" LIMIT ") + QString::number(qMax<qint64>(0, after)) + QLatin1Char(',')
               + QString::number(qMin(pageSize, knownTotal - offset));
    } else if (pageSize > 0) {
        // A pageSize of 0 or less adds no LIMIT, so every matching row is read.
        if (start < 1)
            sql += QStringLiteral(" LIMIT ") + QString::number(pageSize);
        else
            sql += QStringLiteral(" LIMIT ") + QString::number(offset) + QLatin1Char(',') + QString::number(pageSize);
    }
    return sql;
}

QString LevelStatements::selectOne(const QString& selectPart, const QStringList& physicalColumns,
                                   const QString& recordSysId) const
{
    // selectPart supplies "select" and its leading columns. The statement matches only a current
    // record of that id, which is quoted here.
    QString sql = selectPart;
    for (const QString& name : physicalColumns)
        sql += QLatin1Char(',') + DbSql::ident(name);
    sql += QStringLiteral(" from ") + DbSql::ident(tableName) + recordKeyCondition(DbSql::quote(recordSysId));
    return sql;
}

QString LevelStatements::equalRecords(int zoneMarker) const
{
    if (columns.isEmpty())
        return QString();
    // Groups the current rows of one zone by their values in every column of the level and returns
    // one count per value set that occurs more than once. Returns an empty string when the level
    // has no columns.
    QString sql = QStringLiteral("select count([sys_id])  from ") + DbSql::ident(tableName)
                  + QStringLiteral(" where [sys_isdel]=0 and ")
                  + (inCollectionZone(zoneMarker) ? QStringLiteral("[sys_userorder] >= 1000000000 group by ")
                                                  : QStringLiteral("[sys_userorder] < 1000000000 group by "));
    QStringList names;
    for (const BuSysArchiveColumnData& column : qAsConst(columns))
        names.append(DbSql::ident(column.realColumnName));
    return sql + names.join(QLatin1Char(',')) + QStringLiteral(" having COUNT(*) > 1");
}

// ---------------------------------------------------------------------------
// Writes

QString LevelStatements::insert(const QStringList& names, int zoneMarker, bool bound, const QString& newSysId,
                                const QStringList& values) const
{
    // The statement computes the order number itself: one past the zone's largest, or the zone's
    // first value (1 or 1000000000) when the zone is empty. Example: arranged orders up to 41 give
    // the new row 42.
    const QString table = DbSql::ident(tableName);
    QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" ([sys_userorder], [sys_id]");
    for (const QString& name : names)
        sql += QLatin1Char(',') + DbSql::ident(name);
    sql += QStringLiteral(",[sys_userid]");
    // Deleted rows take part in the end of the zone.
    if (inCollectionZone(zoneMarker))
        sql += QStringLiteral(") values((select ifnull((select max([sys_userorder])+1 from ") + table
               + QStringLiteral(" where [sys_userorder]>=1000000000), 1000000000)), ");
    else
        sql += QStringLiteral(") values((select ifnull((select max([sys_userorder])+1 from ") + table
               + QStringLiteral(" where ") + arrangedZoneCondition + QStringLiteral("), 1)), ");
    // When bound, :0 is the new id and :1..:n are the values in names order; otherwise everything
    // is quoted inline and missing values become empty strings. The writer is always quoted
    // inline.
    sql += bound ? placeholder(0) : DbSql::quote(newSysId);
    for (int i = 0; i < names.size(); ++i)
        sql += QLatin1Char(',') + (bound ? placeholder(i + 1) : DbSql::quote(valueAt(values, i)));
    sql += QLatin1Char(',') + DbSql::quote(writer) + QLatin1Char(')');
    return sql;
}

QString LevelStatements::update(const QStringList& names, bool toArrangedEnd, bool bound, const QString& recordSysId,
                                const QStringList& values) const
{
    const QString table = DbSql::ident(tableName);
    QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ");
    // toArrangedEnd also sets the order to one past the arranged zone's largest, or 1 when that
    // zone is empty. Placeholders follow insert's scheme, with :0 as the record id; the writer and
    // local time are set as well.
    if (toArrangedEnd)
        sql += QStringLiteral("[sys_userorder] = (select ifnull((select max([sys_userorder])+1 from ") + table
               + QStringLiteral(" where ") + arrangedZoneCondition + QStringLiteral("), 1)),");
    for (int i = 0; i < names.size(); ++i)
        sql += DbSql::ident(names.at(i)) + QLatin1Char('=')
               + (bound ? placeholder(i + 1) : DbSql::quote(valueAt(values, i))) + QLatin1Char(',');
    sql += QStringLiteral("[sys_userid]=") + DbSql::quote(writer)
           + QStringLiteral(",[sys_time] = datetime('now','localtime') where [sys_id]=")
           + (bound ? placeholder(0) : DbSql::quote(recordSysId));
    return sql;
}

QString LevelStatements::remove(const QString& recordId) const
{
    // A soft delete: the row stays, is marked deleted, and has its full-search flag cleared, with
    // the writer and local time recorded. recordId must already be quoted.
    return QStringLiteral("update ") + DbSql::ident(tableName)
           + QStringLiteral(" set [sys_fullsearchindex]=0,[sys_isdel]=1, [sys_userid]=") + DbSql::quote(writer)
           + QStringLiteral(",[sys_time] = datetime('now','localtime') where [sys_id]=") + recordId;
}

// Shifts orders by one inside one zone, with inclusive bounds and deleted rows included. When to <
// 0, every order from from upward moves up. When to < from, orders in [to, from] move up.
// Otherwise orders in [from, to] move down. Example: from 8 and to 3 add 1 to orders 3..8.
QString LevelStatements::shiftOrders(int from, int to, int zoneMarker) const
{
    QString shift;
    QString lower;
    QString upper;
    if (to < 0) {
        shift = QStringLiteral("+1");
        lower = QString::number(from);
    } else if (to < from) {
        shift = QStringLiteral("+1");
        lower = QString::number(to);
        upper = QString::number(from);
    } else {
        shift = QStringLiteral("-1");
        lower = QString::number(from);
        upper = QString::number(to);
    }
    QString sql = QStringLiteral("update ") + DbSql::ident(tableName)
                  + QStringLiteral(" set [sys_userorder]=[sys_userorder]") + shift
                  + QStringLiteral(" where [sys_userorder] >= ") + lower;
    if (!upper.isEmpty())
        sql += QStringLiteral(" and [sys_userorder]<=") + upper;
    sql += QStringLiteral(" and ")
           + (inCollectionZone(zoneMarker) ? QStringLiteral("[sys_userorder]>=1000000000") : arrangedZoneCondition);
    return sql;
}

QString LevelStatements::zoneOrders(int low, int high, int zoneMarker) const
{
    // Ids and orders of every row in one zone, deleted or not, whose order lies in [low, high], in
    // ascending order.
    return QStringLiteral("select [sys_id], [sys_userorder] from ") + DbSql::ident(tableName)
           + QStringLiteral(" where [sys_userorder]>=") + QString::number(low)
           + QStringLiteral(" and [sys_userorder]<=") + QString::number(high) + QStringLiteral(" and ")
           + (inCollectionZone(zoneMarker) ? QStringLiteral("[sys_userorder]>=1000000000") : arrangedZoneCondition)
           + QStringLiteral(" order by [sys_userorder]");
}

QString LevelStatements::ordersOf(const QStringList& quotedIds) const
{
    // The ids must already be quoted. The unary plus keeps the isdel test out of index choice, so
    // SQLite looks the rows up through the sys_id index.
    return QStringLiteral("select [sys_id], [sys_userorder] from ") + DbSql::ident(tableName)
           + QStringLiteral(" where [sys_id] in (") + quotedIds.join(QLatin1Char(','))
           + QStringLiteral(") and +[sys_isdel]=0");
}

QString LevelStatements::updateOrder(const QString& recordId, const QString& order) const
{
    // recordId and order are inserted as text exactly as given, so the caller quotes the id.
    return QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set [sys_userorder]=") + order
           + QStringLiteral(" where [sys_id]=") + recordId;
}

QString LevelStatements::clearColumn(const QString& realColumnName) const
{
    // Sets the column to '' on every row of the table, in both zones, deleted or not.
    return QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set ") + DbSql::ident(realColumnName)
           + QStringLiteral("=''");
}

// ---------------------------------------------------------------------------
// Numbering

QString LevelStatements::inc(const QString& columnId, const QString& recordId, QString* error) const
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        *error = unknownColumn(columnId);
        return QString();
    }
    QStringList conditionIds;
    // No numbering rule for the column, or no condition column that resolves, gives an empty
    // string rather than an error; condition ids that do not resolve are skipped.
    if (!level->getInc(columnId, conditionIds))
        return QString();
    QStringList conditions;
    for (const QString& id : qAsConst(conditionIds)) {
        bool known = false;
        const QString k = physicalColumn(id, &known);
        if (known)
            conditions.append(k);
    }
    if (conditions.isEmpty())
        return QString();
    const QString t = DbSql::ident(tableName);
    const QString qx = DbSql::ident(x);
    // Sets the record's number to one more than the largest integer-cast number among rows b that
    // are not deleted, are a different record, share every condition value and have a smaller
    // order. Record a must lie in the arranged zone; otherwise, or when no b exists, the number is
    // 1. Example: earlier numbers '3' and '7' give 8.
    QString sql = QStringLiteral("update ") + t + QStringLiteral(" set ") + qx
                  + QStringLiteral("=(select ifnull(max(cast(b.") + qx + QStringLiteral(" as int))+1,1) from ") + t
                  + QStringLiteral(" as a, ") + t
                  + QStringLiteral(" as b where a.[sys_userorder] > b.[sys_userorder] and a.[sys_id] <> b.[sys_id]"
                                   " and b.[sys_isdel]=0 and a.")
                  + arrangedZoneCondition;
    for (const QString& k : qAsConst(conditions)) {
        const QString qk = DbSql::ident(k);
        sql += QStringLiteral(" and a.") + qk + QStringLiteral("=b.") + qk;
    }
    sql += QStringLiteral(" and a.[sys_id]=") + recordId + QStringLiteral(") where [sys_id]=") + recordId;
    return sql;
}

QString LevelStatements::fillZero(const QString& columnId, const QString& recordId, const QString& length,
                                  QString* error) const
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        *error = unknownColumn(columnId);
        return QString();
    }
    const QString qx = DbSql::ident(x);
    // recordId must already be quoted; ZeroFill builds the padding expression from the column and
    // the length text.
    return QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set ") + qx + QLatin1Char('=')
           + ZeroFill::sqlExpression(qx, length) + recordKeyCondition(recordId);
}

QString LevelStatements::combine(const QString& columnId, const QString& recordId, QString* error) const
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        *error = unknownColumn(columnId);
        return QString();
    }
    if (!level->isCombine(columnId))
        return QString();
    // Parts that name a column id are mapped to their physical column names.
    QList<BuSysArchiveCombineData> parts = CombineRule::effectiveParts(*level, columnId);
    for (BuSysArchiveCombineData& part : parts) {
        if (part.isColumnId) {
            bool known = false;
            part.conditionString = physicalColumn(part.conditionString, &known);
        }
    }
    if (parts.isEmpty()) {
        qDebug() << "不是组合列";
        *error = QStringLiteral("不是组合列");
        return QString();
    }
    const QString t = DbSql::ident(tableName);
    // The new value concatenates, starting from '', each part in order, either a column of the
    // same row or a quoted literal. Example: column A, literal '-' and column B give
    // ''||[A]||'-'||[B].
    QString sql
        = QStringLiteral("update ") + t + QStringLiteral(" set ") + DbSql::ident(x) + QStringLiteral("=(select ''");
    for (const BuSysArchiveCombineData& part : qAsConst(parts))
        sql += QStringLiteral("||")
               + (part.isColumnId ? DbSql::ident(part.conditionString) : DbSql::quote(part.conditionString));
    sql += QStringLiteral(" from ") + t + QStringLiteral(" where [sys_id]=") + recordId + QLatin1Char(')')
           + recordKeyCondition(recordId);
    return sql;
}

QString LevelStatements::numbering(const QString& columnId) const
{
    return numberingUpdate(columnId, QStringLiteral("[sys_id]=:0"));
}

QString LevelStatements::numberingAt(const QString& columnId) const
{
    return numberingUpdate(columnId, QStringLiteral("[sys_order]=cast(:0 as integer)"));
}

// The returned statement binds :1 to the number and :0 to the record key: the id for numbering, or
// the sys_order row for numberingAt, cast because it may arrive as text. An unknown column is
// logged and gives an empty string.
QString LevelStatements::numberingUpdate(const QString& columnId, const QString& recordCondition) const
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        unknownColumn(columnId);
        return QString();
    }
    return QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set ") + DbSql::ident(x)
           + QStringLiteral("=:1 where ") + recordCondition;
}

QString LevelStatements::rowsOfIds(const QStringList& quotedIds) const
{
    // Maps quoted ids to their sys_order row numbers, deleted rows included.
    return QStringLiteral("select [sys_order] from ") + DbSql::ident(tableName) + QStringLiteral(" where [sys_id] in (")
           + quotedIds.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString LevelStatements::numberingRows(const QStringList& rows, const QStringList& physicalColumns) const
{
    // Result columns in order: id, row, order, a current flag, a flag for any NULL among the given
    // columns, then those columns' values. The rows are inserted unquoted, so they must be
    // integers written as text.
    return QStringLiteral("select [sys_id], [sys_order], [sys_userorder], [sys_isdel]=0, ") + anyNull(physicalColumns)
           + valueList(physicalColumns) + QStringLiteral(" from ") + DbSql::ident(tableName)
           + QStringLiteral(" where [sys_order] in (") + rows.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString LevelStatements::numberingGroup(const QStringList& conditionColumns, const QStringList& conditionValues,
                                        const QString& physicalColumn, int lastOrder) const
{
    // Uses the same column layout as numberingRows, with the current flag fixed at 1, over the
    // group's current arranged-zone rows up to lastOrder in ascending order. Condition values are
    // quoted and compared with =, so a NULL value matches no row.
    QString sql = QStringLiteral("select [sys_id], [sys_order], [sys_userorder], 1, ") + anyNull({physicalColumn})
                  + valueList({physicalColumn}) + QStringLiteral(" from ") + DbSql::ident(tableName)
                  + QStringLiteral(" where ");
    for (int i = 0; i < conditionColumns.size(); ++i)
        sql += DbSql::ident(conditionColumns.at(i)) + QLatin1Char('=') + DbSql::quote(conditionValues.value(i))
               + QStringLiteral(" and ");
    return sql + QStringLiteral("[sys_isdel]=0 and [sys_userorder]<=") + QString::number(lastOrder)
           + QStringLiteral(" and ") + arrangedZoneCondition + QStringLiteral(" order by [sys_userorder]");
}

// ---------------------------------------------------------------------------
// Attachment counters

QString LevelStatements::fileCount(const QString& recordSysId, int count) const
{
    // Changing the attachment count also clears the full-search flag.
    return QStringLiteral("update ") + DbSql::ident(tableName)
           + QStringLiteral(" set [sys_fullsearchindex]=0, [sys_filenumber]=") + QString::number(count)
           + QStringLiteral("  where [sys_id] = ") + DbSql::quote(recordSysId);
}

QString LevelStatements::fullSearchIndexFlag(const QString& recordSysId, bool indexed) const
{
    return QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set [sys_fullsearchindex]=")
           + (indexed ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(" where [sys_id] = ")
           + DbSql::quote(recordSysId);
}

QString LevelStatements::clearFullSearchIndexFlags() const
{
    // Only rows whose flag is not already 0 are written.
    return QStringLiteral("update ") + DbSql::ident(tableName)
           + QStringLiteral(" set [sys_fullsearchindex]=0 where [sys_fullsearchindex]<>0");
}

// ---------------------------------------------------------------------------
// Indexes

QStringList LevelStatements::indexes() const
{
    // Starts from the category's index statements for this level and adds one CREATE INDEX IF NOT
    // EXISTS per key list. Each name holds the first 12 hex digits of the MD5 of the key text, so
    // the same keys always give the same name and a repeated run adds nothing.
    QStringList statements = DbSysArchivesCategory::indexStatements(
        level->category ? level->category->category.tableName : QString(), level->levelTemplate.level);
    const QString table = DbSql::ident(tableName);
    auto indexName = [this](const QString& keys) {
        const QByteArray digest = QCryptographicHash::hash(keys.toUtf8(), QCryptographicHash::Md5).toHex().left(12);
        return DbSql::ident(QStringLiteral("ix_") + tableName + QStringLiteral("_k") + QString::fromLatin1(digest));
    };
    auto addIndex = [&](const QString& keys) {
        statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + indexName(keys) + QStringLiteral(" ON ")
                          + table + QStringLiteral(" (") + keys + QLatin1Char(')'));
    };

    // The fonds-number column and the organisation column (the second-level
    // catalogue nodes) filter whole pages; each gets the zone order after it.
    QStringList filterColumns;
    // Ids that are empty or are not columns of the level are skipped.
    for (const QString& id : {level->getQZHColumnid(), level->getJGWTColumnid()}) {
        bool known = false;
        const QString name = id.isEmpty() ? QString() : physicalColumn(id, &known);
        if (known)
            filterColumns.append(DbSql::ident(name));
    }
    for (const QString& column : qAsConst(filterColumns))
        addIndex(column + QStringLiteral(",[sys_isdel],[sys_userorder]"));

    // The default sort keys, written as the loads write them.
    QStringList sortKeys;
    for (const BuSysArchiveOrderData& order : qAsConst(level->orders)) {
        bool known = false;
        const QString name = physicalColumn(order.columnId, &known);
        if (!known)
            continue;
        const BuSysArchiveColumnData& c = columns.at(columnIndex.value(order.columnId));
        // A cast keeps the collation of its column in the loads' sort, so the index says it too.
        QString key = c.isNumber()
                          ? QStringLiteral("CAST(") + DbSql::ident(name) + QStringLiteral(" as float) COLLATE NOCASE")
                          : DbSql::ident(name);
        if (order.sortType != 0)
            key += QStringLiteral(" desc");
        sortKeys.append(key);
    }
    // With sort keys, one index leads with [sys_isdel], and one more per filter column leads with
    // that column; each ends with [sys_userorder].
    if (!sortKeys.isEmpty()) {
        const QString keys = sortKeys.join(QLatin1Char(','));
        addIndex(QStringLiteral("[sys_isdel],") + keys + QStringLiteral(",[sys_userorder]"));
        for (const QString& column : qAsConst(filterColumns))
            addIndex(column + QStringLiteral(",[sys_isdel],") + keys + QStringLiteral(",[sys_userorder]"));
    }

    // Automatic numbering reads the numbers of the earlier records of the same
    // condition group; the index holds all it needs.
    QStringList incIds;
    // A column with several numbering rules gets one index. An index is added only when the
    // numbered column and at least one condition column resolve.
    for (const BuSysArchiveIncreasementData& rule : qAsConst(level->increasements)) {
        if (!incIds.contains(rule.columnId))
            incIds.append(rule.columnId);
    }
    for (const QString& incId : qAsConst(incIds)) {
        QStringList conditionIds;
        if (!level->getInc(incId, conditionIds))
            continue;
        QStringList keys;
        for (const QString& id : qAsConst(conditionIds)) {
            bool known = false;
            const QString name = physicalColumn(id, &known);
            if (known)
                keys.append(DbSql::ident(name));
        }
        bool known = false;
        const QString numbered = physicalColumn(incId, &known);
        if (!keys.isEmpty() && known)
            addIndex(keys.join(QLatin1Char(',')) + QStringLiteral(",[sys_isdel],[sys_userorder],")
                     + DbSql::ident(numbered) + QStringLiteral(",[sys_id]"));
    }
    return statements;
}
