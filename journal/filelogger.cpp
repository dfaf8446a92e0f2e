/*
 * Formats operation-log lines and passes them to the process-wide LogSink, which owns the folder,
 * the files and the locking. Only the constructor with a folder changes the sink, so any number of
 * short-lived loggers share one destination. Each field is cut by bounded() and then escaped.
 */
#include "filelogger.h"

#include "logsink.h"

#include <QDateTime>

FileLogger::FileLogger(const QString& logDir, QObject* parent)
    : QObject(parent)
{
    LogSink::instance().setDirectory(logDir);
}

FileLogger::FileLogger(QObject* parent)
    : QObject(parent)
{ }

FileLogger::~FileLogger() = default;

void FileLogger::write(const QString& user, const QString& action, const QString& detail)
{
    // One timestamp gives both the line's time and its month key, so a line written in a month's
    // last second still goes to that month's file.
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('\t')
                         + bounded(user, maxUserLength) + QLatin1Char('\t') + bounded(action, maxUserLength)
                         + QLatin1Char('\t') + bounded(detail, maxDetailLength) + QLatin1Char('\n');
    LogSink::instance().append(now.toString(QStringLiteral("yyyyMM")), text.toUtf8());
}

QString FileLogger::logDirectory()
{
    return LogSink::instance().directory();
}

void FileLogger::setFallbackDirectory(const QString& dir)
{
    LogSink::instance().setFallbackDirectory(dir);
}

void FileLogger::writePending()
{
    LogSink::instance().writePending();
}

void FileLogger::setMaxFileSize(qint64 bytes)
{
    LogSink::instance().setMaxFileSize(bytes);
}

qint64 FileLogger::maxFileSize()
{
    return LogSink::instance().maxFileSize();
}

QString FileLogger::bounded(const QString& text, int maxLength)
{
    if (text.size() <= maxLength)
        return escape(text);
    // The bound counts UTF-16 units before escaping. Example: 255 'a' then an emoji is 257 units;
    // unit 255 is a high surrogate, so 255 units are kept and the mark shows 257.
    int length = maxLength;
    // A character outside the basic plane is never cut in half.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return escape(text.left(length)) + QStringLiteral("…[已截断，原长%1字符]").arg(text.size());
}

QString FileLogger::escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The backslash is doubled so that a literal backslash followed by n stays distinct from
        // an escaped line break.
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
