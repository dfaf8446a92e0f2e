#ifndef LOGSINK_H
#define LOGSINK_H

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>

// The one destination of all log lines of the process: the folder, the month's
// current file, the lines waiting for a folder and the fallback folder for them. All members are used under
// its mutex, so each line reaches the file whole.
class LogSink
{
public:
    static LogSink& instance();

    void setDirectory(const QString& dir);
    QString directory();
    void setMaxFileSize(qint64 bytes);
    qint64 maxFileSize();
    void setFallbackDirectory(const QString& dir);
    // Writes the waiting lines into the fallback folder.
    void writePending();

    // Appends one finished line (ending in '\n') for the month given as "yyyyMM".
    void append(const QString& month, const QByteArray& line);

private:
    LogSink() = default;
    ~LogSink() = default;

    struct Pending
    {
        QString month;
        QByteArray line;
    };

    void writeLine(const QString& month, const QByteArray& line);
    void writePendingToFallback();
    bool openFor(const QString& month, qint64 lineSize);
    QString pathOf(const QString& month, int index) const;

    QMutex m_mutex;
    QString m_dir;
    QString m_fallbackDir;
    qint64 m_maxSize = 10 * 1024 * 1024;
    QString m_month;
    int m_index = -1;
    QFile m_file;
    QList<Pending> m_pending;
    bool m_reportedFailure = false;
};

#endif // LOGSINK_H
