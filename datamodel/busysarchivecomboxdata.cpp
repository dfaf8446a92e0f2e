/*
 * Defaulted constructor; level starts at 0 and every string starts empty.
 */
#include "busysarchivecomboxdata.h"

BuSysArchiveComboxData::BuSysArchiveComboxData() = default;
