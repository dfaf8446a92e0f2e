/*
 * Default and value constructors of a unit; neither touches comboxes, so it always starts empty.
 */
#include "busyscompanydata.h"

#include <utility>

BuSysCompanyData::BuSysCompanyData() = default;

BuSysCompanyData::BuSysCompanyData(QString sysId, QString name, QString code)
    : sysId(std::move(sysId))
    , name(std::move(name))
    , code(std::move(code))
{ }
