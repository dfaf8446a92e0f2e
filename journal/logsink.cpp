/*
 * Serialises every log line of the process under one mutex into the current folder's yyyyMM.log,
 * continued in yyyyMM.log.1, .2 and so on at the size limit. While no folder is known, append()
 * queues lines. setDirectory() writes the queue into the new folder in order, and writePending()
 * or a full queue sends it to the fallback folder. openFor() picks and opens the file, and
 * writeLine() writes and flushes it.
 */
#include "logsink.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {
// Lines kept while no folder is known; beyond this they go to the fallback
// folder, or without one the oldest are dropped.
const int kMaxPending = 10000;
} // namespace

LogSink& LogSink::instance()
{
    // Lines still waiting at exit are written only if writePending() runs first, because the
    // destructor writes nothing.
    static LogSink sink;
    return sink;
}

void LogSink::setDirectory(const QString& dir)
{
    QMutexLocker lock(&m_mutex);
    QString clean = QDir::cleanPath(dir);
    if (clean == m_dir)
        return;
    QDir().mkpath(clean);
    m_file.close();
    m_dir = clean;
    m_month.clear();
    m_index = -1;
    m_reportedFailure = false;
    // The queue drains under the same lock, so no newer line overtakes it.
    const QList<Pending> pending = m_pending;
    m_pending.clear();
    for (const Pending& p : pending)
        writeLine(p.month, p.line);
}

QString LogSink::directory()
{
    QMutexLocker lock(&m_mutex);
    return m_dir;
}

void LogSink::setMaxFileSize(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    // Zero or less becomes 1, which puts each line in a file of its own.
    m_maxSize = bytes > 0 ? bytes : 1;
}

qint64 LogSink::maxFileSize()
{
    QMutexLocker lock(&m_mutex);
    return m_maxSize;
}

void LogSink::setFallbackDirectory(const QString& dir)
{
    QMutexLocker lock(&m_mutex);
    m_fallbackDir = QDir::cleanPath(dir);
}

void LogSink::writePending()
{
    QMutexLocker lock(&m_mutex);
    if (m_dir.isEmpty())
        writePendingToFallback();
}

void LogSink::append(const QString& month, const QByteArray& line)
{
    QMutexLocker lock(&m_mutex);
    if (m_dir.isEmpty()) {
        // Without a fallback the oldest line is dropped, so at most 10000 lines wait.
        if (m_pending.size() >= kMaxPending) {
            if (!m_fallbackDir.isEmpty())
                writePendingToFallback();
            else
                m_pending.removeFirst();
        }
        m_pending.append({month, line});
        return;
    }
    writeLine(month, line);
}

// Called under the mutex while no folder is known: the fallback folder serves as
// the folder for the waiting lines only.
void LogSink::writePendingToFallback()
{
    if (m_fallbackDir.isEmpty() || m_pending.isEmpty())
        return;
    QDir().mkpath(m_fallbackDir);
    // The folder is borrowed and cleared afterwards, so directory() stays empty and later lines
    // wait again.
    m_dir = m_fallbackDir;
    m_month.clear();
    m_index = -1;
    for (const Pending& p : qAsConst(m_pending))
        writeLine(p.month, p.line);
    m_pending.clear();
    m_file.close();
    m_dir.clear();
    m_month.clear();
    m_index = -1;
}

QString LogSink::pathOf(const QString& month, int index) const
{
    const QString base = m_dir + QLatin1Char('/') + month + QLatin1String(".log");
    return index == 0 ? base : base + QLatin1Char('.') + QString::number(index);
}

bool LogSink::openFor(const QString& month, qint64 lineSize)
{
    if (month != m_month || !m_file.isOpen()) {
        m_file.close();
        // Go on in the last file of the month's unbroken chain.
        int index = 0;
        // Example: with yyyyMM.log, .1 and .3 present, the scan stops at .1 because .2 is missing.
        if (QFileInfo::exists(pathOf(month, 0))) {
            while (QFileInfo::exists(pathOf(month, index + 1)))
                ++index;
        }
        m_month = month;
        m_index = index;
    }
    for (;;) {
        if (!m_file.isOpen()) {
            m_file.setFileName(pathOf(m_month, m_index));
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
                return false;
        }
        const qint64 size = m_file.size();
        // An empty file takes any line, so an oversized line is still written, alone. Example:
        // with a 64 KiB limit, a file at 65,500 bytes refuses a 100-byte line.
        if (size == 0 || size + lineSize <= m_maxSize)
            return true;
        m_file.close();
        ++m_index;
    }
}

void LogSink::writeLine(const QString& month, const QByteArray& line)
{
    bool ok = openFor(month, line.size());
    if (ok)
        ok = m_file.write(line) == line.size() && m_file.flush();
    if (!ok) {
        if (!m_reportedFailure)
            qDebug().noquote() << "FileLogger: cannot write the log file" << m_file.fileName() << m_file.errorString();
        // The failure is reported once per folder, and closing the file makes the next line rescan
        // the chain and try again.
        m_reportedFailure = true;
        m_file.close();
    }
}
