#ifndef BUSINESSFIXTURE_H
#define BUSINESSFIXTURE_H

#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "testsupport/testdatabase.h"

class Business;

// Ids of the test configuration. The test category has two levels: 案卷 (level 1,
// no attachment names) and 卷内 (level 2, fully configured: option lists,
// numbering, zero filling, archive number, attachment names from it).
namespace Fx {
extern const QString unitId;
extern const QString templateId;
extern const QString categoryName;
// Level 2 columns.
extern const QString qzh, nd, bgqx, jgwt, jh, dh, tm, bz;
// Level 1 columns.
extern const QString ajQzh, ajNd, ajTm;
} // namespace Fx

// A fresh database in a temporary folder with the system tables, the
// administrator account (password kept in clear until its first login) and the
// log folder; optionally the test unit, template and category.
class BusinessFixture : public TestDatabase
{
public:
    static const QString adminPassword;

    // New database file; the log folder is set once per process.
    bool open();
    // The unit, the template with its column types and the configured test category.
    bool addTestCategory(Business* business);
    // open(), the administrator's login and addTestCategory() in one: the logged-in
    // business (the caller deletes it), or nullptr with a warning naming the failed step.
    // The administrator's password is stored hashed with few iterations, so that
    // the login costs little.
    Business* openWithTestCategory();

    Business* login(const QString& loginName = QStringLiteral("admin"), const QString& password = adminPassword);
    static QString categoryId(Business* business);
    static BuVeskArchiveCategoryLevelData* level(Business* business, int number);
    // The test category's table with that suffix: "_1", "_2" (records of a level), "_files".
    static QString table(BuVeskArchiveCategoryLevelData* level, const QString& suffix);

    // Lines of this month's log file: each "time \t user \t action \t detail".
    static QStringList logLines();
    // The [user, action, detail] of log lines written after mark lines.
    static QList<QStringList> logEntriesSince(int mark);

    QString dataPath() const { return dir.path() + QStringLiteral("/"); }
};

#endif // BUSINESSFIXTURE_H
