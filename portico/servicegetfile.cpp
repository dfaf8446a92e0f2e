#include "servicegetfile.h"

#include "business/bupath.h"
#include "business/business.h"
#include "webapp/httpsession.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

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
    // backslash parts folders as "/" does). The file is opened as the
    // desktop opens it: from the category's folder, each folder on the way
    // from the one above it, and neither one of them nor the file a link;
    // anything else is a file that does not exist. The download opens it the
    // same way again when it is fetched (servedFile).
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    const bool climbs
        = fileName.startsWith(QLatin1Char('/')) || fileName.split(separator).contains(QStringLiteral(".."));
    const QString joined = BuPath::join(folder, fileName);
    const int fd = climbs || key.isEmpty() || joined.isEmpty() ? -1 : servedFile(joined);
    if (fd < 0)
        return QStringLiteral("文件不存在!");
    ::close(fd);
    session.setDownload(key, joined);
    toJson(reply, joined);
    return QString();
}

int ServiceGetFile::servedFile(const QString& path)
{
    const QString files = Business::m_dataPath.isEmpty() ? QString() : Business::m_dataPath + QStringLiteral("files/");
    const QString relative = path.mid(files.size());
    const int slash = relative.indexOf(QLatin1Char('/'));
    if (files.isEmpty() || !path.startsWith(files) || slash <= 0) {
        errno = ENOENT;
        return -1;
    }
    const BuFolder category = BuPath::openCategoryFolder(files, relative.left(slash));
    if (!category.isOpen()) {
        // Kept through the folder's closing: it tells a want of descriptors.
        const int cause = errno;
        errno = cause != 0 ? cause : ENOENT;
        return -1;
    }
    const int fd = category.readBelow(relative.mid(slash + 1));
    const int cause = errno;
    errno = fd < 0 ? cause : 0;
    return fd;
}

void ServiceGetFile::toJson(QJsonObject& reply, const QString& path)
{
    Q_UNUSED(path) // the client downloads by key; the path is never sent
    reply.insert(QStringLiteral("appid"), QStringLiteral("vesk"));
    reply.insert(QStringLiteral("msg"), QString());
    reply.insert(QStringLiteral("code"), 0);
    reply.insert(QStringLiteral("count"), 0);
}
