#include "xlsxloadbudget.h"

namespace QXlsx {

namespace {

thread_local LoadBudget* t_current = nullptr;

} // namespace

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
