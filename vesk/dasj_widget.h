#ifndef DASJ_WIDGET_H
#define DASJ_WIDGET_H

#include "moduleplaceholder.h"

// The module page "档案收集": the shared category tree; its record area follows later.
class DASJ_Widget : public ModulePlaceholder
{
    Q_OBJECT

public:
    explicit DASJ_Widget(QWidget* parent = nullptr);
    ~DASJ_Widget() override;

    QString init();
    void switchMenuType();
};

#endif // DASJ_WIDGET_H
