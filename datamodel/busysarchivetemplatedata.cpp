/*
 * Defines both constructors of a template row; the full one moves its strings in, while the
 * default keeps colCount 50 and level 0.
 */
#include "busysarchivetemplatedata.h"

#include <utility>

BuSysArchiveTemplateData::BuSysArchiveTemplateData() = default;

BuSysArchiveTemplateData::BuSysArchiveTemplateData(QString sysId, QString name, int level, int colCount, bool splitWin)
    : sysId(std::move(sysId))
    , name(std::move(name))
    , level(level)
    , colCount(colCount)
    , splitWin(splitWin)
{ }
