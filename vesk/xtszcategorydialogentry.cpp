#include "xtszcategorydialogentry.h"

#include "xtszprompts.h"

bool runCategoryDialog(BuVeskArchiveCategoryData* category, UserDataForUI* context)
{
    Q_UNUSED(category)
    Q_UNUSED(context)
    // The configuration dialog is not part of this program yet: nothing is
    // opened and nothing changes.
    XtszPrompts::information(QStringLiteral("提示"), QStringLiteral("档案配置功能尚未提供"));
    return false;
}
