#ifndef DAJSFULL_CONTENTRECORD_H
#define DAJSFULL_CONTENTRECORD_H

#include <QString>
#include <QStringList>

class BuVeskArchiveCategoryLevelData;

// One hit of the full-text search: the level it is listed on, the record id and
// the index's values DH, ND, BGQX, JQWT, ZTM, ZRZ, RQ.
class DajsFullContentRecord
{
public:
    DajsFullContentRecord() = default;

    BuVeskArchiveCategoryLevelData* categoryLevel = nullptr; // not owned
    QString recordId;
    QStringList values;
};

#endif // DAJSFULL_CONTENTRECORD_H
