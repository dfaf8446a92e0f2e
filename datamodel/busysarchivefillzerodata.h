#ifndef BUSYSARCHIVEFILLZERODATA_H
#define BUSYSARCHIVEFILLZERODATA_H

#include <QString>

// A zero-filled column and its length (sys_archives_fillzero).
class BuSysArchiveFillZeroData
{
public:
    BuSysArchiveFillZeroData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString columnId;
    int length = 0; // values are padded with zeros to this many characters
};

#endif // BUSYSARCHIVEFILLZERODATA_H
