#ifndef STATEMENTTRAP_H
#define STATEMENTTRAP_H

#include <QByteArray>
#include <QString>

#include <functional>

struct sqlite3;

// Runs an action once, on the calling thread's database connection, when that
// connection starts (or, with whenDone, has finished) the first statement whose
// text begins with prefix: the moment at which another program acts in the
// middle of an operation. The action runs inside the statement's step; it may
// use other connections (other threads), never this one. The trap is removed
// when the object dies.
class StatementTrap
{
public:
    StatementTrap(const QString& prefix, std::function<void()> action, bool whenDone = false);
    ~StatementTrap();
    StatementTrap(const StatementTrap&) = delete;
    StatementTrap& operator=(const StatementTrap&) = delete;

    bool fired() const { return done; }

private:
    static int traced(unsigned event, void* context, void* statement, void* extra);

    QByteArray prefix;
    std::function<void()> action;
    sqlite3* handle = nullptr;
    bool done = false;
};

#endif // STATEMENTTRAP_H
