#ifndef DAJSFULL_WIDGET_H
#define DAJSFULL_WIDGET_H

#include "moduleplaceholder.h"

// The module page "全文检索": the shared category tree; its record area follows later.
class DAJSFULL_Widget : public ModulePlaceholder
{
    Q_OBJECT

public:
    explicit DAJSFULL_Widget(QWidget* parent = nullptr);
    ~DAJSFULL_Widget() override;

    QString init();
    void switchMenuType();
};

#endif // DAJSFULL_WIDGET_H
