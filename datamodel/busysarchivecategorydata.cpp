#include "busysarchivecategorydata.h"

#include <utility>

BuSysArchiveCategoryData::BuSysArchiveCategoryData() = default;

// Each string argument is moved into its member; settingsVersion keeps its header default of 0.
BuSysArchiveCategoryData::BuSysArchiveCategoryData(QString sysId, QString name, QString templateId, QString tableName)
    : sysId(std::move(sysId))
    , name(std::move(name))
    , templateId(std::move(templateId))
    , tableName(std::move(tableName))
{ }
