/*
 * Builds the full-text search page from its form, then hands a new full-text panel, the form's
 * tree and its layouts to the shared search page.
 */
#include "dajsfull_widget.h"
#include "ui_dajsfull_widget.h"

#include "dajsfull_contentpanel.h"

DAJSFULL_Widget::DAJSFULL_Widget(QWidget* parent)
    : SearchPage(parent)
    , ui(new Ui_DAJSFULL_Widget)
{
    ui->setupUi(this);
    contentPanel = new DajsFullContentPanel(this);
    setForm(contentPanel, ui->m_archiveCategroy_treeView, ui->right_widget, ui->right_horizontalLayout,
            ui->big_horizontalLayout);
}

DAJSFULL_Widget::~DAJSFULL_Widget()
{
    delete ui;
}
