/*
 * Tells a column's archive role by matching the tail of its column-type id against a fixed role
 * code, and tells whether its data type is numeric. Every role test shares one suffix check, so a
 * column whose type id lacks that tail has no role at all. isJLSXH() and isHH() test the same
 * code, so both are true for exactly the same columns.
 */
#include "busysarchivecolumndata.h"

namespace {

// A column type id ends in "-0001-", the four-digit role code and "-000000000000";
// the first two groups name the template and are not compared.
bool hasRoleCode(const QString& columnTemplateId, const char* code)
{
    // endsWith ignores everything before the tail: any id ending in "-0001-0050-000000000000" has
    // that role, whatever template groups come first.
    return columnTemplateId.endsWith(QLatin1String("-0001-") + QLatin1String(code) + QLatin1String("-000000000000"));
}

} // namespace

BuSysArchiveColumnData::BuSysArchiveColumnData() = default;

// Only the level is set; every other member keeps its header default.
BuSysArchiveColumnData::BuSysArchiveColumnData(int level)
    : level(level)
{ }

bool BuSysArchiveColumnData::isQZH() const
{
    return hasRoleCode(columnTemplateId, "0001");
}
bool BuSysArchiveColumnData::isND() const
{
    return hasRoleCode(columnTemplateId, "0002");
}
bool BuSysArchiveColumnData::isBGQX() const
{
    return hasRoleCode(columnTemplateId, "0003");
}
bool BuSysArchiveColumnData::isJQWT() const
{
    return hasRoleCode(columnTemplateId, "0004");
}
bool BuSysArchiveColumnData::isDH() const
{
    return hasRoleCode(columnTemplateId, "0010");
}
bool BuSysArchiveColumnData::isZTM() const
{
    return hasRoleCode(columnTemplateId, "0020");
}
bool BuSysArchiveColumnData::isWH() const
{
    return hasRoleCode(columnTemplateId, "0022");
}
bool BuSysArchiveColumnData::isZRZ() const
{
    return hasRoleCode(columnTemplateId, "0023");
}
bool BuSysArchiveColumnData::isYS() const
{
    return hasRoleCode(columnTemplateId, "0024");
}
bool BuSysArchiveColumnData::isRQ() const
{
    return hasRoleCode(columnTemplateId, "0025");
}
bool BuSysArchiveColumnData::isMJ() const
{
    return hasRoleCode(columnTemplateId, "0026");
}
bool BuSysArchiveColumnData::isBZ() const
{
    return hasRoleCode(columnTemplateId, "0027");
}
bool BuSysArchiveColumnData::isMLH() const
{
    return hasRoleCode(columnTemplateId, "0040");
}
bool BuSysArchiveColumnData::isAJH() const
{
    return hasRoleCode(columnTemplateId, "0041");
}
bool BuSysArchiveColumnData::isJH() const
{
    return hasRoleCode(columnTemplateId, "0042");
}
bool BuSysArchiveColumnData::isJLYH() const
{
    return hasRoleCode(columnTemplateId, "0043");
}
bool BuSysArchiveColumnData::isHH() const
{
    return hasRoleCode(columnTemplateId, "0050");
}
bool BuSysArchiveColumnData::isJLSXH() const
{
    // Delegates to isHH(), so the two tests can never disagree.
    return isHH();
}
bool BuSysArchiveColumnData::isWB() const
{
    return hasRoleCode(columnTemplateId, "1001");
}
bool BuSysArchiveColumnData::isSZ() const
{
    return hasRoleCode(columnTemplateId, "1002");
}

bool BuSysArchiveColumnData::isNumber() const
{
    // The match is exact and case-sensitive: "Int", "double" and the default "string" all count as
    // not numeric.
    return dataType == QLatin1String("int") || dataType == QLatin1String("float");
}
