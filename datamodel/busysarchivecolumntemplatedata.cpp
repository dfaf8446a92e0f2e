/*
 * Defaulted constructor, so a new column type starts at size 10, type "string", not fixed size.
 */
#include "busysarchivecolumntemplatedata.h"

BuSysArchiveColumnTemplateData::BuSysArchiveColumnTemplateData() = default;
