#include "buindexfollow.h"

#include <QHash>
#include <QSet>

#include "buarchivecategorylevel.h"
#include "tallystore/dbindexpending.h"
#include "tallystore/dbsysarchivescategory.h"

// The index documents and the settings of the categories: the writes of an
// index run are made only with the settings the store holds, and a settings
// save notes the records whose documents it changes.
namespace BuIndexFollow {

QString checkSettings(const BuVeskArchiveCategoryLevelData* level)
{
    if (!level || !level->category)
        return DbSysArchivesCategory::removedCategoryText();
    return DbSysArchivesCategory(nullptr).checkSettings(level->category->category);
}

namespace {

// What the documents of a level take from the settings, role by role: the
// column (by id and physical column) and the names shown for its stored
// values.
struct RoleSource
{
    QString columnId;
    QString physical;
    QHash<QString, QString> names;
};

QList<RoleSource> roleSources(BuVeskArchiveCategoryLevelData* level)
{
    QList<RoleSource> out;
    const BuArchiveCategoryLevel op(nullptr, level);
    for (int p : positions(level)) {
        RoleSource source;
        if (p >= 0) {
            source.columnId = level->columns.at(p).sysId;
            source.physical = level->columns.at(p).realColumnName;
            source.names = op.shownNames(p);
        }
        out.append(source);
    }
    return out;
}

} // namespace

QString noteSettingsChange(const BuVeskArchiveCategoryData* before, const BuVeskArchiveCategoryData* after)
{
    if (!before || !after)
        return QString();
    for (BuVeskArchiveCategoryLevelData* now : after->levels) {
        BuVeskArchiveCategoryLevelData* was = nullptr;
        for (BuVeskArchiveCategoryLevelData* candidate : before->levels) {
            if (candidate->levelTemplate.level == now->levelTemplate.level)
                was = candidate;
        }
        if (!was)
            continue;
        const QList<RoleSource> old = roleSources(was);
        const QList<RoleSource> current = roleSources(now);
        // Another column (or none) for a role: every document of the level;
        // other names for some stored values: the records holding them.
        bool every = false;
        QHash<QString, QStringList> values; // physical column -> stored values shown otherwise now
        for (int r = 0; r < old.size() && !every; ++r) {
            const RoleSource& a = old.at(r);
            const RoleSource& b = current.at(r);
            if (a.columnId != b.columnId || a.physical.compare(b.physical, Qt::CaseInsensitive) != 0) {
                every = true;
                break;
            }
            QSet<QString> stored;
            for (auto it = a.names.cbegin(); it != a.names.cend(); ++it)
                stored.insert(it.key());
            for (auto it = b.names.cbegin(); it != b.names.cend(); ++it)
                stored.insert(it.key());
            for (const QString& value : qAsConst(stored)) {
                if (a.names.value(value, value) != b.names.value(value, value))
                    values[b.physical].append(value);
            }
        }
        const QString table = DbIndexPending::tableOf(now);
        QString error;
        if (every) {
            error = DbIndexPending::addFlagged(table, DbIndexPending::Values);
        } else {
            for (auto it = values.cbegin(); it != values.cend() && error.isEmpty(); ++it)
                error = DbIndexPending::addFlagged(table, DbIndexPending::Values, it.key(), it.value());
        }
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

} // namespace BuIndexFollow
