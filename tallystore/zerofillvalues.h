#ifndef ZEROFILLVALUES_H
#define ZEROFILLVALUES_H

#include <QHash>
#include <QString>
#include <QStringList>

class DbArchivesCategoryLevel;

// The values of one zero-filled column of the current records of a renumbering
// batch (both zones), read once and padded in memory by ZeroFill::pad, the rule of
// the store's statement (DbArchivesCategoryLevel::updateFillZero).
class ZeroFillValues
{
public:
    // Reads the batch's values on the first call; later calls keep what was read and written.
    void load(DbArchivesCategoryLevel& store, const QString& column, const QStringList& recordIds);
    // The padded value of a read record; false for a record that was not read
    // (removed, unknown or holding NULL): the store pads, or reports, those.
    bool padded(const QString& recordId, int length, QString* current, QString* value) const;
    // The table row of a read record (DbArchivesCategoryLevel::updateNumberingAt).
    qint64 row(const QString& recordId) const;
    // Takes the value written to a read record.
    void set(const QString& recordId, const QString& value);

private:
    struct Entry
    {
        qint64 row;
        QString value;
    };
    bool loaded = false;
    QHash<QString, Entry> byId;
};

#endif // ZEROFILLVALUES_H
