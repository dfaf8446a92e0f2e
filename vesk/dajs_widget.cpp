/*
 * Sets up the catalogue search page's form and hands the base page a new DajsContentPanel along
 * with the category tree and layouts.
 */
#include "dajs_widget.h"
#include "ui_dajs_widget.h"

#include "dajs_contentpanel.h"

DAJS_Widget::DAJS_Widget(QWidget* parent)
    : SearchPage(parent)
    , ui(new Ui_DAJS_Widget)
{
    ui->setupUi(this);
    contentPanel = new DajsContentPanel(this);
    setForm(contentPanel, ui->m_archiveCategroy_treeView, ui->right_widget, ui->right_horizontalLayout,
            ui->big_horizontalLayout);
}

DAJS_Widget::~DAJS_Widget()
{
    delete ui;
}
