#ifndef DAJSFULL_WIDGET_H
#define DAJSFULL_WIDGET_H

#include "searchpage.h"

class DajsFullContentPanel;

QT_BEGIN_NAMESPACE
class Ui_DAJSFULL_Widget;
QT_END_NAMESPACE

// The full-text search module "dajsfull|": the shared category tree with check boxes
// and the full-text search panel beside it.
class DAJSFULL_Widget : public SearchPage
{
    Q_OBJECT

public:
    explicit DAJSFULL_Widget(QWidget* parent = nullptr);
    ~DAJSFULL_Widget() override;

    Ui_DAJSFULL_Widget* ui = nullptr;
    DajsFullContentPanel* contentPanel = nullptr;
};

#endif // DAJSFULL_WIDGET_H
