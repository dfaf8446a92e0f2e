/*
 * Defaulted constructor; level starts at 0 and both column ids start empty.
 */
#include "busysarchiveincreasementdata.h"

BuSysArchiveIncreasementData::BuSysArchiveIncreasementData() = default;
