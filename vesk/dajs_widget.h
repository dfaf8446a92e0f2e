#ifndef DAJS_WIDGET_H
#define DAJS_WIDGET_H

#include "searchpage.h"

class DajsContentPanel;

QT_BEGIN_NAMESPACE
class Ui_DAJS_Widget;
QT_END_NAMESPACE

// The catalogue search module "dajs|": the shared category tree with check boxes
// and the search panel beside it.
class DAJS_Widget : public SearchPage
{
    Q_OBJECT

public:
    explicit DAJS_Widget(QWidget* parent = nullptr);
    ~DAJS_Widget() override;

    Ui_DAJS_Widget* ui = nullptr;
    DajsContentPanel* contentPanel = nullptr;
};

#endif // DAJS_WIDGET_H
