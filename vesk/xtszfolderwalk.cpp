#include "xtszfolderwalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QRandomGenerator>
#include <QSet>

#include <cstdio>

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

bool XtszFolderWalk::replaceFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QFileInfo target(to);
    const QString scratch = target.absolutePath() + QLatin1String("/.") + target.fileName() + QLatin1Char('.')
                            + QString::number(QRandomGenerator::global()->generate64(), 36) + QLatin1String(".part");
    QFile out(scratch);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    static thread_local QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            ok = false;
            break;
        }
    }
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    ok = ok && out.setPermissions(in.permissions());
    ok = ok && std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(to).constData()) == 0;
    if (!ok)
        QFile::remove(scratch);
    return ok;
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
            if (!replaceFile(path, to))
                return QStringLiteral("拷贝文件失败!-") + path;
            ++count;
            if (stopAfterCopy && stopAfterCopy(count)) {
                m_stopped = true;
                break;
            }
        }
    }
    return QString();
}
