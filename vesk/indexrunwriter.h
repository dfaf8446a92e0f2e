#ifndef INDEXRUNWRITER_H
#define INDEXRUNWRITER_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QString>
#include <QStringList>

class FullSearchText;

// Writes the documents of an index run into the run's open batch on a thread
// of its own, one after the other in the order they are given, so that the
// window keeps painting however long the texts are. The index object belongs
// to the writer from construction until finish() or the writer's end; the
// thread that made it uses it again only after that.
class IndexRunWriter
{
public:
    // index: a batch open. queuedLimit: the characters of text waiting or
    // being written at most (one document is always taken, however long).
    explicit IndexRunWriter(FullSearchText& index, qint64 queuedLimit = 8 * 1024 * 1024);
    // Stops without writing what is still waiting.
    ~IndexRunWriter();
    IndexRunWriter(const IndexRunWriter&) = delete;
    IndexRunWriter& operator=(const IndexRunWriter&) = delete;

    // Queues the document of record aid (fields and values as indexWrite
    // takes them, the text among them); the text is let go on the writer's
    // thread once it is written.
    void write(const QString& aid, QStringList fields, QStringList values);
    // Queues the removal of the document of record aid.
    void remove(const QString& aid);
    // Whether the texts waiting or being written reach the limit: the caller
    // lets time pass (waitForRoom) before it queues more, so that a long
    // text is let go before the next is taken.
    bool full() const;
    // Waits at most ms until there is room again or everything is written.
    void waitForRoom(int ms);
    // Whether everything queued is written (or refused).
    bool idle() const;
    // Waits at most ms for that.
    bool waitIdle(int ms);
    // Ends the thread once everything queued is done (or at once with
    // discard); afterwards the index is the caller's again.
    void finish(bool discard = false);

    // Once idle or finished: the records whose documents were written, those
    // whose documents were removed, and those whose documents could not be
    // stored (their former documents stay), each with its cause.
    QStringList written() const;
    QStringList dropped() const;
    QStringList failed() const;
    QStringList causes() const;

private:
    struct Job
    {
        QString aid;
        QStringList fields;
        QStringList values;
        bool remove = false;
        qint64 characters = 0;
    };
    void loop();

    FullSearchText& index;
    const qint64 limit;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    qint64 queued = 0;
    bool busy = false;
    bool stopping = false;
    bool discarding = false;
    QStringList writtenIds;
    QStringList droppedIds;
    QStringList failedIds;
    QStringList failedCauses;
    std::thread thread;
};

#endif // INDEXRUNWRITER_H
