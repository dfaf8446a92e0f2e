#include "xtszfolderwalk.h"

#include "business/business.h"
#include "filetransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QSet>


namespace {

// The absolute, link-free form of a path that need not exist yet: the nearest
// existing ancestor resolved, the rest appended.
QString resolvedPath(const QString& path)
{
    QString rest;
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    while (!info.exists()) {
        const QString name = info.fileName();
        const QString parent = info.absolutePath();
        if (name.isEmpty() || parent == info.absoluteFilePath())
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        info = QFileInfo(parent);
    }
    const QString base = info.canonicalFilePath();
    return rest.isEmpty() ? base : QDir::cleanPath(base + QLatin1Char('/') + rest);
}

bool inside(const QString& inner, const QString& outer)
{
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

QString joined(const QString& folder, const QString& relative)
{
    if (relative.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

} // namespace

QString XtszFolderWalk::refusal(const QString& source, const QString& target)
{
    const QString from = resolvedPath(source);
    const QString to = resolvedPath(target);
    if (inside(from, to) || inside(to, from)) {
        return QStringLiteral("源文件夹和目标文件夹不能相同，也不能一个位于另一个之内：\n") + source + QLatin1Char('\n')
               + target;
    }
    return QString();
}

QString XtszFolderWalk::run(const QString& source, const QString& target, int& count)
{
    m_stopped = false;
    // Relative paths still to visit; "" is the source folder itself.
    QQueue<QString> queue;
    queue.enqueue(QString());
    QSet<QString> visited;
    QSet<QString> made;
    int value = 0;
    while (!queue.isEmpty()) {
        const QString relative = queue.dequeue();
        const QString path = joined(source, relative);
        const QFileInfo info(path);
        if (info.isDir()) {
            if (visited.contains(info.canonicalFilePath()))
                continue;
            visited.insert(info.canonicalFilePath());
            const QFileInfoList entries
                = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo& entry : entries)
                queue.enqueue(relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName());
        } else if (info.isFile()) {
            value = value == 100 ? 1 : value + 1;
            if (beforeCopy)
                beforeCopy(path, value);
            const QString to = joined(target, relative);
            const QString folder = QFileInfo(to).absolutePath();
            if (!made.contains(folder)) {
                QDir().mkpath(folder);
                made.insert(folder);
            }
            QString cause;
            if (!FileTransfer::copy(path, to, &cause))
                return Business::withCause(QStringLiteral("拷贝文件失败!-") + path, cause);
            ++count;
            if (stopAfterCopy && stopAfterCopy(count)) {
                m_stopped = true;
                break;
            }
        }
    }
    return QString();
}
