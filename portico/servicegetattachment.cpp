/*
 * Returns the stored file names of several records of one level, one list per requested id, in
 * request order.
 */
#include "servicegetattachment.h"

#include "webapp/httpsession.h"

#include "business/buarchivecategorylevel.h"

#include <QJsonArray>

QStringList ServiceGetAttachment::requiredMenus() const
{
    return recordMenus;
}

QString ServiceGetAttachment::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    QJsonObject argument;
    QString categoryId;
    int level = 0;
    QString error = levelArgument({QStringLiteral("ids")}, argument, categoryId, level);
    if (!error.isEmpty())
        return error;
    const QJsonArray ids = argument.value(QLatin1String("ids")).toArray();
    if (ids.isEmpty())
        return QStringLiteral("参数错误 3");

    BuArchiveCategoryLevel* levelOp = getLevelOp(session, categoryId, level, error);
    if (!levelOp)
        return error;
    QList<QStringList> fileLists;
    for (const QJsonValue& id : ids) {
        QStringList files;
        const QString recordId = id.toString();
        // An id that is not a text has no files.
        if (!recordId.isEmpty())
            levelOp->loadAttachment(recordId, files);
        // The list is appended even when empty, so result element i always answers element i of
        // ids.
        fileLists.append(files);
    }
    toJson(reply, fileLists);
    return QString();
}

void ServiceGetAttachment::toJson(QJsonObject& reply, QList<QStringList>& fileLists)
{
    QJsonArray result;
    for (const QStringList& files : qAsConst(fileLists))
        result.append(QJsonArray::fromStringList(files));
    writeSuccess(reply, result);
}
