/*
 * Defaulted constructor; all five strings of an option entry start empty.
 */
#include "busyscomboxdata.h"

BuSysComboxData::BuSysComboxData() = default;
