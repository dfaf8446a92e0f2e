#include "xtsz_widget.h"

#include <QIcon>
#include <QLayout>
#include <QToolButton>

#include "usermanagermentdialog.h"

XTSZ_Widget::XTSZ_Widget(QWidget* parent)
    : ModulePlaceholder(QStringLiteral("系统设置"), QStringLiteral("单位、档案门类与备份恢复的设置面板尚在建设中。"),
                        parent)
{ }

XTSZ_Widget::~XTSZ_Widget()
{
    UserDataForUI::attach(this, nullptr);
}

QString XTSZ_Widget::init()
{
    userdata = VESK_USERDATA(this);
    QToolButton* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("user_toolButton"));
    button->setText(QStringLiteral("用户管理"));
    button->setIcon(QIcon(QStringLiteral(":/icon/BOCustomer_32x32.png")));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    rightLayout()->addWidget(button);
    rightLayout()->setAlignment(button, Qt::AlignHCenter);
    QMetaObject::connectSlotsByName(this);
    bindTree(userdata, false, false);
    return QString();
}

void XTSZ_Widget::switchMenuType() { }

void XTSZ_Widget::on_user_toolButton_clicked()
{
    if (!userdata)
        return;
    UserManagermentDialog dialog(userdata, nullptr);
    dialog.exec();
}
