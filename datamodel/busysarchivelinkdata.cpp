/*
 * Defaulted constructor; level starts at 0 and both column ids start empty.
 */
#include "busysarchivelinkdata.h"

BuSysArchiveLinkData::BuSysArchiveLinkData() = default;
