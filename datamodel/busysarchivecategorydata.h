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
};

#endif // BUSYSARCHIVECATEGORYDATA_H
