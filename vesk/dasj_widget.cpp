#include "dasj_widget.h"

DASJ_Widget::DASJ_Widget(QWidget* parent)
    : ModulePlaceholder(QStringLiteral("档案收集"),
                        QStringLiteral("在左侧选择档案门类，收集池中的记录将显示在这里。记录面板尚在建设中。"), parent)
{ }

DASJ_Widget::~DASJ_Widget()
{
    UserDataForUI::attach(this, nullptr);
}

QString DASJ_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    bindTree(userdata, true, false);
    return QString();
}

void DASJ_Widget::switchMenuType() { }
