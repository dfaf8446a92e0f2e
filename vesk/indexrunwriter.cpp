#include "indexrunwriter.h"

#include <chrono>

#include "textfind/fullsearchtext.h"

IndexRunWriter::IndexRunWriter(FullSearchText& index, qint64 queuedLimit)
    : index(index)
    , limit(qMax<qint64>(1, queuedLimit))
    , thread([this]() { loop(); })
{ }

IndexRunWriter::~IndexRunWriter()
{
    finish(true);
}

void IndexRunWriter::write(const QString& aid, const QStringList& fields, const QStringList& values)
{
    Job job;
    job.aid = aid;
    job.fields = fields;
    job.values = values;
    for (const QString& value : values)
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
    job.remove = true;
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    changed.notify_all();
}

bool IndexRunWriter::full() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return !jobs.empty() && queued >= limit;
}

void IndexRunWriter::waitForRoom(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return jobs.empty() || queued < limit; });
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
            ok = index.indexWrite(job.fields, job.values);
        }
        if (!ok)
            cause = index.lastError();
        job.fields.clear();
        job.values.clear();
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
