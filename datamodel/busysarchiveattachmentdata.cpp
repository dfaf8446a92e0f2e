/*
 * Default constructor; members keep the values given in the header.
 */
#include "busysarchiveattachmentdata.h"

BuSysArchiveAttachmentData::BuSysArchiveAttachmentData() = default;
