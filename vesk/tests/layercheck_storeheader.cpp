// Compiled only by the layering test, which expects this file to fail: the program
// sits above the business layer and must not see the store's headers.
#include "tallystore/dbuser.h"

int layerCheckStoreHeader()
{
    return 0;
}
