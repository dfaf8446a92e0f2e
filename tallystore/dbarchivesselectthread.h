#ifndef DBARCHIVESSELECTTHREAD_H
#define DBARCHIVESSELECTTHREAD_H

#include <QString>
#include <QThread>

#include <atomic>

// Runs one record query on a thread of its own and hands every row over as a
// heap VeskArchiveLevelRecordData through readedOneArchive; the receiver
// deletes it. The thread drops its own database connection before readFinished.
class DBArchivesSelectThread : public QThread
{
    Q_OBJECT
public:
    DBArchivesSelectThread();
    ~DBArchivesSelectThread() override;

    void set(QString& sql, int columnCount);

    QString errorText;
    QString sql;
    std::atomic<bool> started{false};
    int columnCount = 0;

signals:
    void readedOneArchive(void* archive);
    void readFinished();

protected:
    void run() override;
};

#endif // DBARCHIVESSELECTTHREAD_H
