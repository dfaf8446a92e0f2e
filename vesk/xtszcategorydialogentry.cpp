#include "xtszcategorydialogentry.h"

#include "xtsz_categorydialog.h"
#include "xtszprompts.h"

bool runCategoryDialog(BuVeskArchiveCategoryData* category, UserDataForUI* context)
{
    Xtsz_CategoryDialog dialog(category, context);
    dialog.setWindowTitle(QStringLiteral("配置档案"));
    dialog.init();
    XtszPrompts::exec(&dialog);
    return dialog.isRefresh();
}
