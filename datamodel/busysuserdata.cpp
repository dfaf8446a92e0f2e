/*
 * Defaulted constructor; a new account has empty menus and no privileges.
 */
#include "busysuserdata.h"

BuSysUserData::BuSysUserData() = default;
