#ifndef LEVELQUERYTHREAD_H
#define LEVELQUERYTHREAD_H

#include <functional>

// Runs one piece of database work (a level query) on a thread of its own and
// waits for it, calling poll about every 20 ms meanwhile so the caller can keep
// its window painting and ask to stop. The work itself cannot be interrupted: it
// always runs to its end before this returns. The thread's database connection
// is closed when the thread ends. Returns false when poll asked to stop.
bool runLevelQuery(const std::function<void()>& work, const std::function<bool()>& poll);

#endif // LEVELQUERYTHREAD_H
