#ifndef SCOPEDRESULTSET_H
#define SCOPEDRESULTSET_H

#include "dbresultset.h"

// Owns the cursor of one query and closes it when it leaves its scope, so that
// an early return or a break can never leave a cursor open:
//
//     ScopedResultSet rs(db.select(sql));
//     if (!rs)
//         return error;
//     while (rs->next())
//         ...
//
// A null cursor (a failed query) is held as well and tests false.
class ScopedResultSet
{
public:
    explicit ScopedResultSet(DBResultSet* rs = nullptr)
        : m_rs(rs)
    { }
    ~ScopedResultSet() { reset(); }
    ScopedResultSet(const ScopedResultSet&) = delete;
    ScopedResultSet& operator=(const ScopedResultSet&) = delete;
    ScopedResultSet(ScopedResultSet&& other) noexcept
        : m_rs(other.m_rs)
    {
        other.m_rs = nullptr;
    }
    ScopedResultSet& operator=(ScopedResultSet&& other) noexcept
    {
        if (this != &other) {
            reset(other.m_rs);
            other.m_rs = nullptr;
        }
        return *this;
    }

    // Closes the cursor held so far and takes rs.
    void reset(DBResultSet* rs = nullptr)
    {
        if (m_rs)
            m_rs->close();
        m_rs = rs;
    }

    DBResultSet* get() const { return m_rs; }
    DBResultSet* operator->() const { return m_rs; }
    explicit operator bool() const { return m_rs != nullptr; }

private:
    DBResultSet* m_rs;
};

#endif // SCOPEDRESULTSET_H
