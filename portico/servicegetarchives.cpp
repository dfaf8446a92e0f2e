/*
 * Serves one page of a level's records as JSON text written straight into resultText. process
 * reads the requested columns and their output keys, and turns the valid filters and an optional
 * second-dir value into filter lists. It then derives the offset from curPage and calls
 * getArchives. toJson maps each output key to a value source and writes the array by hand, so
 * reply carries only the status members and the record count.
 */
#include "servicegetarchives.h"

#include "webapp/httpsession.h"

#include "business/buarchivecategorylevel.h"

#include <QJsonArray>

namespace {

const int pageSize = 5000;
// Offsets from here on select the collection zone, which the web never serves.
const qint64 collectionZone = 1000000000;

// A condition outside this list makes process drop that filter rather than fail the request.
bool isOperator(const QString& condition)
{
    static const QStringList operators = {"=", ">", "<", ">=", "<=", "like"};
    return operators.contains(condition);
}

} // namespace

QStringList ServiceGetArchives::requiredMenus() const
{
    return recordMenus;
}

QString ServiceGetArchives::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    QJsonObject argument;
    QString categoryId;
    int level = 0;
    QString error = levelArgument({QStringLiteral("cols")}, argument, categoryId, level);
    if (!error.isEmpty())
        return error;
    const QJsonArray cols = argument.value(QLatin1String("cols")).toArray();
    if (cols.isEmpty())
        return QStringLiteral("参数错误 3");

    BuArchiveCategoryLevel* levelOp = getLevelOp(session, categoryId, level, error);
    if (!levelOp)
        return error;

    QStringList columnIds;
    QStringList keys;
    for (const QJsonValue& col : cols) {
        // columnIds and keys stay parallel: keys element i names the output key for value i of
        // each record. A missing cid or dk gives an empty string.
        const QJsonObject object = col.toObject();
        columnIds.append(object.value(QLatin1String("cid")).toString());
        keys.append(object.value(QLatin1String("dk")).toString());
    }

    QList<VeskArchiveLevelFilterData> filters;
    for (const QJsonValue& value : argument.value(QLatin1String("filters")).toArray()) {
        const QJsonObject object = value.toObject();
        const QString columnId = object.value(QLatin1String("columnid")).toString();
        const QString condition = object.value(QLatin1String("condition")).toString();
        const QString text = object.value(QLatin1String("value")).toString();
        // A filter missing any member or using an unknown operator is dropped without an error.
        if (columnId.isEmpty() || condition.isEmpty() || text.isEmpty() || !isOperator(condition))
            continue;
        filters.append(VeskArchiveLevelFilterData(columnId, condition, text));
    }

    QList<VeskArchiveLevelFilterData> secondDirFilters;
    QString secondDir = argument.value(QLatin1String("dcode")).toString();
    // dcode wins over dname when both are given.
    if (secondDir.isEmpty())
        secondDir = argument.value(QLatin1String("dname")).toString();
    const auto* levelData = static_cast<BuVeskArchiveCategoryLevelData*>(pointerOf(session, keyLevelData));
    const QString jgwtColumn = levelData ? levelData->getJGWTColumnid() : QString();
    // The second-dir filter is added only when the session's level data names a JGWT column;
    // otherwise the value is ignored.
    if (!secondDir.isEmpty() && !jgwtColumn.isEmpty()) {
        VeskArchiveLevelFilterData filter(jgwtColumn, QStringLiteral("="), secondDir);
        filter.logic = QStringLiteral("or");
        secondDirFilters.append(filter);
    }

    const int curPage = wholeNumber(argument.value(QLatin1String("curPage")));
    const bool counting = curPage <= 0;
    // A curPage of 0 or below counts: offset 0, and a total is asked for. Otherwise page 3 starts
    // at offset 10000 and no total is read.
    const qint64 offset = counting ? 0 : qint64(curPage - 1) * pageSize;
    int total = 0;
    QList<VeskArchiveLevelRecordData> records;
    // Pages at or past collectionZone return no records and getArchives is not called. Below it,
    // the offset fits the int cast.
    if (offset < collectionZone) {
        error = levelOp->getArchives(records, columnIds, filters, secondDirFilters, int(offset), pageSize,
                                     counting ? &total : nullptr);
        if (!error.isEmpty())
            return error;
    }
    // -1 tells toJson to write no count object.
    toJson(reply, records, keys, counting ? total : -1);
    return QString();
}

void ServiceGetArchives::toJson(QJsonObject& reply, QList<VeskArchiveLevelRecordData>& records, QStringList& keys,
                                int total)
{
    // A page is large: its records are written as JSON text directly. Each key is
    // written once, with the value of its last "cols" element ("id" and "fj" too).
    QStringList names = {QStringLiteral("id"), QStringLiteral("fj")};
    QList<int> sources = {-1, -2};
    for (int i = 0; i < keys.size(); ++i) {
        // Example: keys a, b, a give names id, fj, a, b with sources -1, -2, 2, 1. A key named id
        // or fj replaces the record id or the fj value with that column.
        const int at = names.indexOf(keys.at(i));
        if (at < 0) {
            names.append(keys.at(i));
            sources.append(i);
        } else {
            sources[at] = i;
        }
    }
    QList<QByteArray> prefixes;
    for (int k = 0; k < names.size(); ++k) {
        // Prefixes are built once per page: the first opens the object, as {"id":, and each of the
        // rest starts with a comma.
        QByteArray prefix = k == 0 ? QByteArrayLiteral("{") : QByteArrayLiteral(",");
        appendJsonString(prefix, names.at(k));
        prefix.append(':');
        prefixes.append(prefix);
    }

    QByteArray& text = resultText;
    text = QByteArrayLiteral("[");
    if (total >= 0)
        text += "{\"totalRecordsCount\":" + QByteArray::number(total) + '}';
    for (const VeskArchiveLevelRecordData& record : qAsConst(records)) {
        // A size above one means the count object or a record is already written, so a comma must
        // come first.
        if (text.size() > 1)
            text.append(',');
        for (int k = 0; k < names.size(); ++k) {
            text.append(prefixes.at(k));
            const int source = sources.at(k);
            if (source == -1)
                appendJsonString(text, record.sysId);
            else if (source == -2)
                text.append(QByteArray::number(record.fileNumber * 2 + (record.fullSearchIndex ? 1 : 0)));
            else
                appendJsonString(text, record.values.value(source));
        }
        text.append('}');
    }
    text.append(']');

    reply.insert(QStringLiteral("appid"), QStringLiteral("vesk"));
    reply.insert(QStringLiteral("msg"), QString());
    reply.insert(QStringLiteral("code"), 0);
    // count is the number of records on this page, not the total.
    reply.insert(QStringLiteral("count"), records.size());
}
