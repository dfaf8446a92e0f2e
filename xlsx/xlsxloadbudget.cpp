/*
 * Holds the budget each thread's readers count into, and the test overrides of the starting
 * bounds. A Scope sets its thread's current budget and restores the previous one when it ends, so
 * scopes nest.
 */
#include "xlsxloadbudget.h"

#include <atomic>

namespace QXlsx {

namespace {

thread_local LoadBudget* t_current = nullptr;
std::atomic<qint64> s_testMaxWork{0};
std::atomic<qint64> s_testMaxBytes{0};

} // namespace

void LoadBudget::setMaxWorkForTesting(qint64 work)
{
    s_testMaxWork = work;
}

qint64 LoadBudget::startingMaxWork()
{
    const qint64 work = s_testMaxWork;
    // Zero or below means no override.
    return work > 0 ? work : MaxWork;
}

void LoadBudget::setMaxBytesForTesting(qint64 bytes)
{
    s_testMaxBytes = bytes;
}

qint64 LoadBudget::startingMaxBytes()
{
    const qint64 bytes = s_testMaxBytes;
    return bytes > 0 ? bytes : MaxBytes;
}

LoadBudget::Scope::Scope(LoadBudget* budget)
    : m_previous(t_current)
{
    t_current = budget;
}

LoadBudget::Scope::~Scope()
{
    t_current = m_previous;
}

LoadBudget* LoadBudget::Scope::current()
{
    return t_current;
}

} // namespace QXlsx
