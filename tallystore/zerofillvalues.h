#ifndef ZEROFILLVALUES_H
#define ZEROFILLVALUES_H

#include <QHash>
#include <QString>

class DbArchivesCategoryLevel;

// The values of one zero-filled column of every current record of a level (both
// zones), read once for a renumbering batch and padded in memory by ZeroFill::pad,
// the rule of the store's statement (DbArchivesCategoryLevel::updateFillZero).
class ZeroFillValues
{
public:
    // Reads the values on the first call; later calls keep what was read and written.
    void load(DbArchivesCategoryLevel& store, const QString& column);
    // The padded value of a read record; false for a record that was not read
    // (removed or unknown): the store pads, or reports, those.
    bool padded(const QString& recordId, int length, QString* current, QString* value) const;
    // Takes the value written to a read record.
    void set(const QString& recordId, const QString& value);

private:
    bool loaded = false;
    QHash<QString, QString> byId;
};

#endif // ZEROFILLVALUES_H
