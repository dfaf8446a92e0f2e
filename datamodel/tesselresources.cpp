#include "tesselresources.h"

#include <QDir>

// Q_INIT_RESOURCE declares the registration function of the resource file, which
// must not happen inside a namespace.
static bool registerTesselIcons()
{
    // The resource file of the library is compiled under the name "icon".
    Q_INIT_RESOURCE(icon);
    return true;
}

void initTesselResources()
{
    static const bool registered = registerTesselIcons();
    Q_UNUSED(registered)
}
