#ifndef BUHELDFILES_H
#define BUHELDFILES_H

#include <memory>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"

class BuArchiveCategoryLevel;

// Who holds the stored files of one archive category. A file belongs to the
// records whose rows hold its name (compared as the rows compare names,
// without regard to ASCII letter case), in whichever level of the category
// they lie; a name made from a record's values is a hint that goes stale
// when the values change, never a key.
class BuHeldFiles
{
public:
    struct Holder
    {
        BuVeskArchiveCategoryLevelData* level = nullptr;
        VeskArchiveLevelRecordData record; // as loads give it
    };
    struct Held
    {
        QList<Holder> current;   // the current records whose rows hold the name
        bool notCurrent = false; // a row of a record no level has as current (a removed one) holds it too
    };

    BuHeldFiles(void* session, BuVeskArchiveCategoryData* category);
    ~BuHeldFiles();
    BuHeldFiles(const BuHeldFiles&) = delete;
    BuHeldFiles& operator=(const BuHeldFiles&) = delete;

    // The holders of names (relative to the category's attachment folder):
    // held receives an entry under each name as given that a row holds,
    // nothing for the others. "" or the error.
    QString read(const QStringList& names, QHash<QString, Held>& held);
    // Whether a file of that name is its holders' own under their names as
    // they are now: every row that holds it is a current record's, and the
    // name carries that record's attachment name. Replacing such a file
    // changes those records' files; replacing any other held file would put
    // another record's bytes under a record that did not ask for them.
    bool ownName(const QString& name, const Held& held);

private:
    BuArchiveCategoryLevel& op(BuVeskArchiveCategoryLevelData* level);

    void* session;
    BuVeskArchiveCategoryData* category;
    QHash<BuVeskArchiveCategoryLevelData*, std::shared_ptr<BuArchiveCategoryLevel>> ops;
};

#endif // BUHELDFILES_H
