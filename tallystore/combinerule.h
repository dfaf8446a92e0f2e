#ifndef COMBINERULE_H
#define COMBINERULE_H

#include <functional>

#include <QList>
#include <QString>

#include "datamodel/buarchivedata.h"
#include "datamodel/busysarchivecombinedata.h"

// The combining rule of the system, shared by the store's update of a combined
// column and the entry form's live preview: the parts of the column in rule
// order, the column's own part left out, and a part naming a column the level
// does not have left out together with a "-" literal right after it. Every
// remaining column part gives the column's value (an empty value gives nothing)
// and every literal its text, so a separator after an empty column stays.
class CombineRule
{
public:
    // The parts that make the value of the combined column columnId of level,
    // in rule order; empty when the column is not combined or no part is left.
    static QList<BuSysArchiveCombineData> effectiveParts(const BuVeskArchiveCategoryLevelData& level,
                                                         const QString& columnId);
    // The value of effective parts; valueOf gives the stored value of a column id.
    static QString compose(const QList<BuSysArchiveCombineData>& parts,
                           const std::function<QString(const QString&)>& valueOf);
};

#endif // COMBINERULE_H
