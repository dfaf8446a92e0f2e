#ifndef DAJS_WIDGET_H
#define DAJS_WIDGET_H

#include "moduleplaceholder.h"

// The module page "目录检索": the shared category tree; its record area follows later.
class DAJS_Widget : public ModulePlaceholder
{
    Q_OBJECT

public:
    explicit DAJS_Widget(QWidget* parent = nullptr);
    ~DAJS_Widget() override;

    QString init();
    void switchMenuType();
};

#endif // DAJS_WIDGET_H
