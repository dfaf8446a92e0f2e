#ifndef PREPAREDSTATEMENTS_H
#define PREPAREDSTATEMENTS_H

#include <QList>

#include "tallystore/dbarchivescategorylevel.h"

// Frees the prepared statements of a store object when the operation ends.
class PreparedStatements
{
public:
    explicit PreparedStatements(DbArchivesCategoryLevel& store)
        : store(store)
    { }
    ~PreparedStatements()
    {
        for (void* statement : qAsConst(statements))
            store.freePrepareObj(statement);
    }
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;

    // Keeps statement (null is passed through) and gives it back.
    void* keep(void* statement)
    {
        if (statement)
            statements.append(statement);
        return statement;
    }

private:
    DbArchivesCategoryLevel& store;
    QList<void*> statements;
};

#endif // PREPAREDSTATEMENTS_H
