#ifndef DBSYSARCHIVESCATEGORY_H
#define DBSYSARCHIVESCATEGORY_H

#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/busysarchivecategorydata.h"

class DbUser;

// Archive categories (sys_archives_category): rows, the creation of their
// record and attachment-file tables, and the copy of a category's configuration.
class DbSysArchivesCategory
{
public:
    explicit DbSysArchivesCategory(DbUser* user);

    QString add(QString companySysId, BuSysArchiveCategoryData category);
    QString createTable(QString tableName, int level, int columnCount);
    QString createAttchmentTable(QString tableName);
    QString remove(QString categorySysId);
    QString clone(QString sourceCategorySysId, QString newCategorySysId);
    // Appends the unit's categories the user may see; an error text when they cannot be read.
    QString getList(QString companySysId, QList<BuSysArchiveCategoryData>* out);
    // Appends the names of every category not removed, of every unit and
    // whatever the user may see; an error text when they cannot be read.
    QString liveNames(QStringList* out);

    // The statements that create a level's record table and its indexes.
    static QString createTableStatement(const QString& tableName, int level, int columnCount);
    static QStringList indexStatements(const QString& tableName, int level);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESCATEGORY_H
