#include "servicegetfile.h"

#include "business/bupath.h"
#include "webapp/httpsession.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

QStringList ServiceGetFile::requiredMenus() const
{
    return recordMenus;
}

QString ServiceGetFile::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    QJsonObject argument;
    if (!singleArgument(argument))
        return QStringLiteral("json error 1");
    if (!argument.contains(QLatin1String("cid")) || !argument.contains(QLatin1String("filename")))
        return QStringLiteral("参数错误 2");
    const QString categoryId = argument.value(QLatin1String("cid")).toString();
    const QString fileName = argument.value(QLatin1String("filename")).toString();
    if (categoryId.isEmpty() || fileName.isEmpty())
        return QStringLiteral("参数错误 3");

    QString error;
    const QString folder = getAttachmentPath(session, categoryId, error);
    if (folder.isEmpty())
        return error.isEmpty() ? QStringLiteral("文件路径不存在!") : error;

    const QByteArray key = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1).toUtf8();
    session.removeDownload(key);

    // The stored name leads where it leads on the desktop (BuPath::join: a
    // backslash parts folders as "/" does). It must lie inside the category's
    // folder once every "..", "." and symbolic link is resolved; anything
    // else is a file that does not exist.
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    const bool climbs
        = fileName.startsWith(QLatin1Char('/')) || fileName.split(separator).contains(QStringLiteral(".."));
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString joined = BuPath::join(folder, fileName);
    const QFileInfo file(joined);
    const QString path = file.canonicalFilePath();
    if (climbs || key.isEmpty() || root.isEmpty() || joined.isEmpty() || path.isEmpty() || !file.isFile()
        || !path.startsWith(root + QLatin1Char('/')))
        return QStringLiteral("文件不存在!");
    session.setDownload(key, path);
    toJson(reply, path);
    return QString();
}

void ServiceGetFile::toJson(QJsonObject& reply, const QString& path)
{
    Q_UNUSED(path) // the client downloads by key; the path is never sent
    reply.insert(QStringLiteral("appid"), QStringLiteral("vesk"));
    reply.insert(QStringLiteral("msg"), QString());
    reply.insert(QStringLiteral("code"), 0);
    reply.insert(QStringLiteral("count"), 0);
}
