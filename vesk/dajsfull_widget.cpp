#include "dajsfull_widget.h"

DAJSFULL_Widget::DAJSFULL_Widget(QWidget* parent)
    : ModulePlaceholder(QStringLiteral("全文检索"),
                        QStringLiteral("在左侧勾选要检索的档案门类。全文检索面板尚在建设中。"), parent)
{ }

DAJSFULL_Widget::~DAJSFULL_Widget()
{
    UserDataForUI::attach(this, nullptr);
}

QString DAJSFULL_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    bindTree(userdata, false, true);
    return QString();
}

void DAJSFULL_Widget::switchMenuType() { }
