/*
 * Loads one record of a category level with the columns the client lists and returns it as a flat
 * array: the record id, the fj value, then one value per column.
 */
#include "servicegetarchive.h"

#include "webapp/httpsession.h"

#include "business/buarchivecategorylevel.h"

#include <QJsonArray>

QStringList ServiceGetArchive::requiredMenus() const
{
    return recordMenus;
}

QString ServiceGetArchive::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    QJsonObject argument;
    QString categoryId;
    int level = 0;
    QString error = levelArgument({QStringLiteral("aid"), QStringLiteral("cols")}, argument, categoryId, level);
    if (!error.isEmpty())
        return error;
    const QString recordId = argument.value(QLatin1String("aid")).toString();
    const QJsonArray cols = argument.value(QLatin1String("cols")).toArray();
    // An empty record id or an empty column list is refused before the level is opened.
    if (cols.isEmpty() || recordId.isEmpty())
        return QStringLiteral("参数错误 3");

    BuArchiveCategoryLevel* levelOp = getLevelOp(session, categoryId, level, error);
    if (!levelOp)
        return error;
    QStringList columnIds;
    for (const QJsonValue& col : cols)
        columnIds.append(col.toString());
    VeskArchiveLevelRecordData record;
    error = levelOp->loadArchive(recordId, columnIds, record);
    if (!error.isEmpty())
        return error;
    toJson(reply, record);
    return QString();
}

void ServiceGetArchive::toJson(QJsonObject& reply, VeskArchiveLevelRecordData& record)
{
    // fj packs the file count and the index flag: 3 files with a full-search index give 3*2+1 = 7.
    QJsonArray result{record.sysId, record.fileNumber * 2 + (record.fullSearchIndex ? 1 : 0)};
    for (const QString& value : qAsConst(record.values))
        result.append(value);
    writeSuccess(reply, result);
}
