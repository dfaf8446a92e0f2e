/*
 * Shows the dialog after init and returns isRefresh whichever way the dialog closed; the exec
 * result is not used.
 */
#include "xtszcategorydialogentry.h"

#include "desktophooks.h"
#include "xtsz_categorydialog.h"

bool runCategoryDialog(BuVeskArchiveCategoryData* category, UserDataForUI* context)
{
    Xtsz_CategoryDialog dialog(category, context);
    dialog.setWindowTitle(QStringLiteral("配置档案"));
    dialog.init();
    DesktopHooks::exec(&dialog);
    return dialog.isRefresh();
}
