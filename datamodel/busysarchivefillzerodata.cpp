/*
 * Defaulted constructor; level and length both start at 0 and the ids start empty.
 */
#include "busysarchivefillzerodata.h"

BuSysArchiveFillZeroData::BuSysArchiveFillZeroData() = default;
