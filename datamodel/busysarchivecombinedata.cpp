/*
 * Defaulted constructor; level stays 0 and isColumnId false, as the header initialises them.
 */
#include "busysarchivecombinedata.h"

BuSysArchiveCombineData::BuSysArchiveCombineData() = default;
