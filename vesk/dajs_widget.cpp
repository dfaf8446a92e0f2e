#include "dajs_widget.h"

DAJS_Widget::DAJS_Widget(QWidget* parent)
    : ModulePlaceholder(QStringLiteral("目录检索"), QStringLiteral("在左侧勾选要检索的档案门类。检索面板尚在建设中。"),
                        parent)
{ }

DAJS_Widget::~DAJS_Widget()
{
    UserDataForUI::attach(this, nullptr);
}

QString DAJS_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    bindTree(userdata, false, true);
    return QString();
}

void DAJS_Widget::switchMenuType() { }
