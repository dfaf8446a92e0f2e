#ifndef DBINDEXPENDING_H
#define DBINDEXPENDING_H

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class BuVeskArchiveCategoryLevelData;

// The store's notes of the records whose full-text index documents must
// follow a change (the table sys_index_pending): written in the change's own
// transaction, read back in the order they were written, and deleted once
// the index agrees with the records. A note names a record by its id and the
// record table of its level. Every call works on the calling thread's
// connection, inside whatever transaction it has open, and returns "" or the
// reason it failed.
class DbIndexPending
{
public:
    // What made the note: catalogue values, files (or a removal), an index run.
    enum Kind { Values = 0, Files = 1, IndexRun = 2 };

    struct Note
    {
        qint64 id = 0;
        QString aid;
        QString table;
    };

    // The record table of a level.
    static QString tableOf(const BuVeskArchiveCategoryLevelData* level);

    // Notes every record of ids (known or not).
    static QString add(const QString& table, const QStringList& ids, Kind kind);
    // Notes those records of ids that are flagged as indexed, reading nothing
    // else and nothing of the others.
    static QString addIndexed(const QString& table, const QStringList& ids, Kind kind);

    // Notes the current records of table that are flagged as indexed, in one
    // statement over the table; with a column, only those whose value in it
    // is one of values (none then notes none).
    static QString addFlagged(const QString& table, Kind kind, const QString& column = QString(),
                              const QStringList& values = QStringList());

    // The id of the last note written (0 when there was none).
    static QString lastId(qint64& id);
    // Whether any note is stored.
    static QString any(bool& found);
    // At most limit notes after the note after, in the order written.
    static QString read(qint64 after, int limit, QList<Note>& notes);
    // Deletes the notes of table from first to last (ids).
    static QString remove(const QString& table, qint64 first, qint64 last);
    // Whether the store has such a table.
    static QString tableExists(const QString& table, bool& exists);

    // The records of table noted from first to last (ids) as the store holds
    // them now: record id -> the values of the columns when the record is
    // current and flagged, absent otherwise (deleted, unflagged or gone).
    static QString indexedValues(const QString& table, qint64 first, qint64 last, const QStringList& columns,
                                 QHash<QString, QStringList>& values);
    // The same for records given by id, whether noted or not.
    static QString indexedValues(const QString& table, const QStringList& ids, const QStringList& columns,
                                 QHash<QString, QStringList>& values);
    // The tables that notes name.
    static QString notedTables(QStringList& tables);
    // The records of table with notes, split into those current and flagged
    // and the others.
    static QString notedRecords(const QString& table, QStringList& indexed, QStringList& others);

    // The flags an index run leaves: set on the records of written that are
    // current and have no note of their files after the note since, cleared
    // on those of dropped; flagged receives the written records flagged now.
    static QString setRunFlags(const QString& table, const QStringList& written, const QStringList& dropped,
                               qint64 since, QStringList& flagged);
};

#endif // DBINDEXPENDING_H
