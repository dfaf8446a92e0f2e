#include "buarchivecategorylevel.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QVector>

#include "importtextbound.h"
#include "preparedstatements.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsql.h"
#include "tallystore/recordvalues.h"

namespace {

// Rows as the import reads them: exactly one cell per column, missing cells empty.
QList<QStringList> fittedRows(const QList<QStringList>& rows, int columnCount)
{
    QList<QStringList> out;
    out.reserve(rows.size());
    for (QStringList row : rows) {
        while (row.size() < columnCount)
            row.append(QString());
        if (row.size() > columnCount)
            row.erase(row.begin() + columnCount, row.end());
        out.append(row);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Spreadsheet import

QString BuArchiveCategoryLevel::importPrecheck(QStringList columnIds, QList<QStringList> rows)
{
    rows = fittedRows(rows, columnIds.size());

    // The text is within its bounds before anything else reads it.
    ImportTextBound bound;
    for (int r = 0; r < rows.size(); ++r) {
        const QString refused = bound.add(r, rows.at(r));
        if (!refused.isEmpty())
            return refused;
    }

    // 1. Every required column of the level is among the imported ones.
    QList<int> required;
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    for (const BuSysArchiveColumnData& column : columns) {
        if (!column.isNotNull)
            continue;
        const int at = columnIds.indexOf(column.sysId);
        if (at < 0)
            return QStringLiteral("Excel中数据无必填写项：[") + column.name + QStringLiteral("]");
        required.append(at);
    }

    // 2. Their cells are filled (blanks count as filled).
    for (int r = 0; r < rows.size() && !required.isEmpty(); ++r) {
        for (const int at : qAsConst(required)) {
            if (rows.at(r).at(at).isEmpty())
                return QStringLiteral("Excel中数据不能为空：[%1]行,[%2]列").arg(r + 2).arg(at + 1);
        }
    }

    // 3. No two rows are equal; rows are grouped by hashing, not compared in
    // pairs, and hashed as they stand (a key of each would copy every text),
    // with a hash no rows can be chosen to fill one bucket of.
    QHash<RecordValues::ExactCells, int> groupOfKey;
    QVector<QVector<int>> groups;
    QVector<int> groupOf(rows.size());
    QVector<int> placeInGroup(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const RecordValues::ExactCells key{rows.at(r)};
        auto it = groupOfKey.find(key);
        if (it == groupOfKey.end()) {
            it = groupOfKey.insert(key, groups.size());
            groups.append(QVector<int>());
        }
        groupOf[r] = it.value();
        placeInGroup[r] = groups[it.value()].size();
        groups[it.value()].append(r);
    }
    QString report;
    for (int a = 0; a < rows.size() && report.size() <= 99; ++a) {
        const QVector<int>& group = groups.at(groupOf.at(a));
        for (int k = placeInGroup.at(a) + 1; k < group.size() && report.size() <= 99; ++k)
            report += QStringLiteral(" [%1]行=[%2]\n").arg(a + 2).arg(group.at(k) + 2);
    }
    if (!report.isEmpty())
        return QStringLiteral("Excel中数据相同：\n") + report;
    return QString();
}

QString BuArchiveCategoryLevel::import(QStringList columnIds, QList<QStringList> rows, ProgressCallback callback,
                                       void* context, int zoneMarker)
{
    QString error = importPrecheck(columnIds, rows);
    if (!error.isEmpty())
        return error;
    rows = fittedRows(rows, columnIds.size());

    // Option names become stored values; anything else is refused before the database is touched.
    QList<int> optionPositions;
    for (int p = 0; p < columnIds.size(); ++p) {
        if (comboxColumnIds.contains(columnIds.at(p)))
            optionPositions.append(p);
    }
    for (int r = 0; r < rows.size() && !optionPositions.isEmpty(); ++r) {
        QStringList& row = rows[r];
        for (const int p : qAsConst(optionPositions)) {
            const QString key = columnIds.at(p) + row.at(p);
            const auto named = optionNameToCode.constFind(key);
            if (named != optionNameToCode.constEnd())
                row[p] = named.value();
            else if (!optionCodeToName.contains(key))
                return QStringLiteral("Excel:行[%1]列[%2]中数据不在选择列表中，请检查导入数据！").arg(r + 2).arg(p + 1);
        }
    }

    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    PreparedStatements kept(store);
    void* insert = rows.isEmpty() ? nullptr : kept.keep(store.prepareInsert(columnIds, zoneMarker));

    // Equal records that the zone held before do not refuse the import; only those it makes do.
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    QVector<int> cellOfColumn(columns.size(), -1);
    for (int c = 0; c < columns.size(); ++c)
        cellOfColumn[c] = columnIds.indexOf(columns.at(c).sysId);
    bool zoneHadEqual = false;
    QSet<RecordValues::GroupedCells> existing;
    // The comparisons below run inside the transaction on the caller's
    // thread: the callback keeps the window's events going (its value stays
    // at the rows inserted so far), and a cancel there cancels the import.
    bool cancelled = false;
    const QString cancelMark = QStringLiteral("cancelled");
    auto stillWanted = [&](int done, int inserted) {
        if (done % 4096 != 4095 || !callback || callback(inserted, context))
            return true;
        cancelled = true;
        return false;
    };

    auto before = [&]() {
        if (rows.isEmpty())
            return QString();
        zoneHadEqual = store.checkSameRecord(zoneMarker);
        if (!zoneHadEqual)
            return QString();
        QList<VeskArchiveLevelRecordData> records;
        const int start = zoneMarker >= 1000000000 ? 1000000000 : 0;
        const QString loadError = store.load(records, {}, {}, {}, start, 0, nullptr);
        existing.reserve(records.size() + rows.size());
        for (int i = 0; i < records.size(); ++i) {
            existing.insert(RecordValues::GroupedCells{records.at(i).values});
            if (!stillWanted(i, 0))
                return cancelMark;
        }
        return loadError;
    };
    auto item = [&](int i, int& callValue) {
        const QStringList& row = rows.at(i);
        const QString id = DbSql::newId();
        qDebug().noquote() << "import row:" << i + 1 << " aid:" << id;
        const QString insertError
            = insert ? store.insert(insert, id, row) : store.insert(id, columnIds, row, zoneMarker);
        if (insertError.isEmpty())
            callValue = i + 1;
        return insertError;
    };
    auto after = [&]() {
        if (rows.isEmpty())
            return QString();
        bool made = false;
        if (!zoneHadEqual) {
            made = store.checkSameRecord(zoneMarker);
        } else {
            // The zone held equal records before: compare the imported rows with it and with each other.
            for (int r = 0; r < rows.size() && !made; ++r) {
                QStringList values;
                for (int c = 0; c < columns.size(); ++c)
                    values.append(cellOfColumn.at(c) < 0 ? QString() : rows.at(r).at(cellOfColumn.at(c)));
                const RecordValues::GroupedCells key{values};
                made = existing.contains(key);
                existing.insert(key);
                if (!stillWanted(r, rows.size()))
                    return cancelMark;
            }
        }
        return made ? QStringLiteral("Excel中部分数据已经存在于档案目录中，请检查导入数据！") : QString();
    };
    const QString result = runBatch(store, rows.size(), item, callback, context, QStringLiteral("加入失败"),
                                    QStringLiteral("import"), QString::number(rows.size()), before, after);
    return cancelled ? QString() : result;
}
