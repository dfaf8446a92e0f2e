/*
 * Defaulted constructors; a new report starts as type 2 with no items.
 */
#include "busysarchivereportdata.h"

BuSysArchiveReportItemData::BuSysArchiveReportItemData() = default;

BuSysArchiveReportData::BuSysArchiveReportData() = default;
