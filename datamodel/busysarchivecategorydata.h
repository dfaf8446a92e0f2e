#ifndef BUSYSARCHIVECATEGORYDATA_H
#define BUSYSARCHIVECATEGORYDATA_H

#include <QString>

// One archive category (sys_archives_category).
class BuSysArchiveCategoryData
{
public:
    BuSysArchiveCategoryData();
    BuSysArchiveCategoryData(QString sysId, QString name, QString templateId, QString tableName);

    QString sysId;
    QString name;
    QString templateId;
    QString tableName; // base name of the category's record and attachment-file tables
    // The version of the category's settings (columns, rules, option lists) as
    // they were read: every change of them stores a new one, and a record write
    // made with settings of another version is refused.
    qint64 settingsVersion = 0;
};

#endif // BUSYSARCHIVECATEGORYDATA_H
