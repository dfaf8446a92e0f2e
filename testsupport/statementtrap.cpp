/*
 * Hooks SQLite tracing onto the connection used by the calling thread's DBHelper. It finds that
 * connection by preparing a probe statement and asking for its handle, then runs the action once
 * on a matching statement.
 */
#include "statementtrap.h"

#include <sqlite3.h>

#include "sqlaide/dbhelper.h"

StatementTrap::StatementTrap(const QString& prefix, std::function<void()> action, bool whenDone)
    : prefix(prefix.toUtf8())
    , action(std::move(action))
{
    DBHelper db;
    void* probe = db.parpare(QStringLiteral("select 1"));
    handle = probe ? sqlite3_db_handle(static_cast<sqlite3_stmt*>(probe)) : nullptr;
    db.endParpare(probe);
    // Without a handle no trace is set, and fired stays false.
    if (handle)
        sqlite3_trace_v2(handle, whenDone ? SQLITE_TRACE_PROFILE : SQLITE_TRACE_STMT, &StatementTrap::traced, this);
}

StatementTrap::~StatementTrap()
{
    if (handle)
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
}

int StatementTrap::traced(unsigned, void* context, void* statement, void*)
{
    auto* self = static_cast<StatementTrap*>(context);
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (!self->done && text && QByteArray(text).startsWith(self->prefix)) {
        // done is set before the action runs, so later matching statements are ignored.
        self->done = true;
        self->action();
    }
    return 0;
}
