#ifndef INCNUMBERING_H
#define INCNUMBERING_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class DbArchivesCategoryLevel;

// Automatic numbers of one column for a renumbering batch, computed in memory
// by the rule of the store's numbering statement (DbArchivesCategoryLevel::updateInc):
// a record's number is one more than the largest number (cast as an integer)
// among the earlier records (by order number) of the arranged zone with the same
// condition values, 1 when there is none. Records are grouped by their condition
// values, compared as the record tables compare them; each group keeps its
// records in order with a max tree over their numbers, so a record costs O(log n).
class IncNumbering
{
public:
    // Reads the batch's records and their groups once; false leaves the numbering to
    // the store. Records with a NULL condition value are left to the store; a NULL
    // number in a group read leaves the whole column to it.
    bool load(DbArchivesCategoryLevel& store, const QString& column, const QStringList& conditions,
              const QStringList& recordIds);

    // The number the store's statement gives a loaded record now; false for a
    // record that was not loaded (removed, collected or unknown) or whose number
    // the store computes beyond the integer range: the store numbers those.
    bool number(const QString& recordId, QString* value) const;
    // The stored number of a loaded record.
    QString value(const QString& recordId) const;
    // The table row of a loaded record (DbArchivesCategoryLevel::updateNumberingAt).
    qint64 row(const QString& recordId) const;
    // Takes the number written to a loaded record.
    void set(const QString& recordId, const QString& value);

private:
    struct Place
    {
        int group;
        int index;
    };
    struct Group
    {
        QVector<int> orders;
        QVector<QString> values;
        QVector<qint64> rows;
        QVector<qint64> tree; // iterative max tree over the numbers, leaves at size()..2*size()-1
        int size() const { return orders.size(); }
        void build();
        void set(int index, const QString& value);
        // Largest number among the first end records; false when end is 0.
        bool prefixMax(int end, qint64* out) const;
    };

    QVector<Group> groups;
    QHash<QString, Place> places;
};

#endif // INCNUMBERING_H
