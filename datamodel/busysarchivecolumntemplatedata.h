#ifndef BUSYSARCHIVECOLUMNTEMPLATEDATA_H
#define BUSYSARCHIVECOLUMNTEMPLATEDATA_H

#include <QString>

// One column type of an archive template (sys_archives_column_type). Its id ends in
// "-0001-", the four-digit role code and "-000000000000".
class BuSysArchiveColumnTemplateData
{
public:
    BuSysArchiveColumnTemplateData();

    QString sysId;
    QString templateId;
    QString name;
    int size = 10;
    bool fixSize = false;
    QString type = QStringLiteral("string"); // "string", "int" or "float"
};

#endif // BUSYSARCHIVECOLUMNTEMPLATEDATA_H
