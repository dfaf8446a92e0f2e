/*
 * Runs index writes on one worker thread fed by a queue under one mutex. write() and remove() push
 * jobs and count their characters into queued, and loop() takes them one at a time and calls the
 * index with the mutex released. It then records the outcome in one of three lists and notifies
 * changed. The same condition variable wakes the worker, waitForRoom() and waitIdle(), so every
 * change of state notifies all waiters. finish() sets stopping and joins, and the outcome lists
 * are read afterwards or once idle.
 */
#include "indexrunwriter.h"

#include <chrono>

#include <malloc.h>

#include "textfind/fullsearchtext.h"

namespace {

// A document this long (in characters) ends its part of the batch: the index
// writes out its terms there (see FullSearchText's chunks).
const qint64 kLongText = 1024 * 1024;

} // namespace

// A limit below 1 becomes 1, so full() then holds as soon as any text waits. The thread is
// declared last in the class, so it starts only after the mutex, queue and counters exist.
IndexRunWriter::IndexRunWriter(FullSearchText& index, qint64 queuedLimit)
    : index(index)
    , limit(qMax<qint64>(1, queuedLimit))
    , thread([this]() { loop(); })
{ }

IndexRunWriter::~IndexRunWriter()
{
    // Discards what still waits; a job already taken runs to its end before the join returns.
    finish(true);
}

void IndexRunWriter::write(const QString& aid, QStringList fields, QStringList values)
{
    Job job;
    job.aid = aid;
    job.fields = std::move(fields);
    job.values = std::move(values);
    for (const QString& value : qAsConst(job.values))
        job.characters += value.size();
    std::lock_guard<std::mutex> lock(mutex);
    queued += job.characters;
    jobs.push_back(std::move(job));
    changed.notify_all();
}

void IndexRunWriter::remove(const QString& aid)
{
    Job job;
    job.aid = aid;
    // A removal carries no characters, so it never adds to queued or fills the limit.
    job.remove = true;
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    changed.notify_all();
}

bool IndexRunWriter::full() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return queued >= limit;
}

void IndexRunWriter::waitForRoom(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return queued < limit; });
}

bool IndexRunWriter::idle() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.empty() && !busy;
}

bool IndexRunWriter::waitIdle(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return jobs.empty() && !busy; });
}

void IndexRunWriter::finish(bool discard)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        discarding = discarding || discard;
        changed.notify_all();
    }
    if (thread.joinable())
        thread.join();
}

void IndexRunWriter::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Woken with no jobs only when stopping, so an empty queue here ends the thread; with
        // discard it ends even with jobs left.
        changed.wait(lock, [this]() { return stopping || !jobs.empty(); });
        if (jobs.empty() || discarding)
            return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        lock.unlock();
        bool ok;
        QString cause;
        if (job.remove) {
            ok = index.removeIndex(QStringLiteral("AID"), {job.aid});
        } else {
            // The text goes to the index in UTF-8, the form the index keeps,
            // and its own form is let go before the index takes its copies.
            QByteArray text;
            bool last = true;
            // Walking backwards keeps the remaining positions valid while removing. Every TEXT
            // field is dropped from both lists, and only the value of the last one becomes the
            // text. For example, fields AID, TEXT, TITLE, TEXT take the text from position 3 and
            // leave AID, TITLE.
            for (int at = job.fields.size() - 1; at >= 0; --at) {
                if (job.fields.at(at) != QLatin1String("TEXT"))
                    continue;
                if (last)
                    text = job.values.at(at).toUtf8();
                last = false;
                job.fields.removeAt(at);
                job.values.removeAt(at);
            }
            ok = index.indexWrite(job.fields, job.values, text);
        }
        if (!ok)
            cause = index.lastError();
        job.fields.clear();
        job.values.clear();
        // The index's terms of a long text are written out by now; the heap
        // they took goes back to the system before the next text comes.
        if (job.characters >= kLongText)
            malloc_trim(0);
        lock.lock();
        busy = false;
        queued -= job.characters;
        if (ok)
            (job.remove ? droppedIds : writtenIds).append(job.aid);
        else {
            failedIds.append(job.aid);
            failedCauses.append(cause);
        }
        changed.notify_all();
    }
}

QStringList IndexRunWriter::written() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return writtenIds;
}

QStringList IndexRunWriter::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return droppedIds;
}

QStringList IndexRunWriter::failed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failedIds;
}

QStringList IndexRunWriter::causes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failedCauses;
}
