/*
 * A placeholder page whose title follows the current menu code; init binds the category tree to
 * the context and returns an empty string.
 */
#include "dazlandly_widget.h"

DAZLandLY_Widget::DAZLandLY_Widget(QWidget* parent)
    : ModulePlaceholder(QStringLiteral("档案管理"),
                        QStringLiteral("在左侧选择档案门类，整理或利用的记录将显示在这里。记录面板尚在建设中。"),
                        parent)
{ }

DAZLandLY_Widget::~DAZLandLY_Widget()
{
    // The context attached to this widget is cleared when the widget is destroyed.
    UserDataForUI::attach(this, nullptr);
}

QString DAZLandLY_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    bindTree(userdata, true, false);
    return QString();
}

void DAZLandLY_Widget::switchMenuType()
{
    // Called before init as well: a missing context ends the call quietly.
    const UserDataForUI* userdata = UserDataForUI::of(this);
    if (!userdata)
        return;
    // Only "dazl|" gives "档案管理"; any other code, "daly|" included, gives "档案利用".
    setTitle(userdata->currentMenu == QLatin1String("dazl|") ? QStringLiteral("档案管理") : QStringLiteral("档案利用"));
}
