#ifndef BUSYSARCHIVETEMPLATEDATA_H
#define BUSYSARCHIVETEMPLATEDATA_H

#include <QString>

// One row of sys_archives_template: level 0 is the archive template itself,
// the rows with level 1, 2 ... (same sysId) are its levels.
class BuSysArchiveTemplateData
{
public:
    BuSysArchiveTemplateData();
    BuSysArchiveTemplateData(QString sysId, QString name, int level, int colCount, bool splitWin);

    QString sysId;
    QString name;
    int level = 0;
    int colCount = 50;     // number of value columns c1 ... cN of a level's record table
    bool splitWin = false; // categories of the template use the split layout
};

#endif // BUSYSARCHIVETEMPLATEDATA_H
