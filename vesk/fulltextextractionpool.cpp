#include "fulltextextractionpool.h"

#include "vesk/core/fulltextextractor.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QRunnable>
#include <QThread>

FullTextExtractionPool::FullTextExtractionPool(int workers)
{
    pool.setMaxThreadCount(workers > 0 ? workers : qBound(1, QThread::idealThreadCount(), 4));
    pool.setExpiryTimeout(-1);
}

FullTextExtractionPool::~FullTextExtractionPool()
{
    cancel();
}

int FullTextExtractionPool::workers() const
{
    return pool.maxThreadCount();
}

void FullTextExtractionPool::submit(const QStringList& paths, const QStringList& ocrPaths)
{
    int position;
    {
        QMutexLocker lock(&mutex);
        position = submitted++;
    }
    pool.start(QRunnable::create([this, position, paths, ocrPaths]() {
        QString text;
        for (int i = 0; i < paths.size() && !cancelled.load(); ++i)
            text += FullTextExtractor::fileText(paths.at(i), ocrPaths.value(i));
        QMutexLocker lock(&mutex);
        texts.insert(position, text);
        finished.wakeAll();
    }));
}

bool FullTextExtractionPool::takeNext(QString* text, int ms)
{
    QMutexLocker lock(&mutex);
    if (taken >= submitted || cancelled.load())
        return false;
    const QDeadlineTimer deadline(ms);
    while (!texts.contains(taken)) {
        if (!finished.wait(&mutex, deadline))
            return false;
    }
    *text = texts.take(taken);
    ++taken;
    return true;
}

int FullTextExtractionPool::outstanding() const
{
    QMutexLocker lock(&mutex);
    return submitted - taken;
}

void FullTextExtractionPool::cancel()
{
    cancelled.store(true);
    pool.clear();
    pool.waitForDone();
    QMutexLocker lock(&mutex);
    texts.clear();
    taken = submitted;
}
