#ifndef FAILINGSTEP_H
#define FAILINGSTEP_H

#include <QString>

#include <atomic>

#include "business/bufolder.h"

// A shortage at one step of the files tree's walks (descriptors or memory
// running out): counts the calls of one step of BuFolder (of the entry name
// alone, when given) and makes the n-th fail with error (none when n is 0),
// for as long as it lives. Calls come from any thread.
class FailingStep
{
public:
    FailingStep(BuFolder::Step step, int n, int error, const QString& name = QString())
    {
        BuFolder::failHook = [this, step, n, error, name](BuFolder::Step at, const QString& entry) {
            if (at != step || (!name.isEmpty() && entry != name))
                return 0;
            if (++calls != n)
                return 0;
            fired = true;
            return error;
        };
    }
    ~FailingStep() { BuFolder::failHook = nullptr; }
    FailingStep(const FailingStep&) = delete;
    FailingStep& operator=(const FailingStep&) = delete;

    std::atomic<int> calls{0};
    std::atomic<bool> fired{false};
};

#endif // FAILINGSTEP_H
