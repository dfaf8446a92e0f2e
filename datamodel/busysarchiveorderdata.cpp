/*
 * Defaulted constructor; a new sort key is ascending (sortType 0), level 0, not numeric.
 */
#include "busysarchiveorderdata.h"

BuSysArchiveOrderData::BuSysArchiveOrderData() = default;
