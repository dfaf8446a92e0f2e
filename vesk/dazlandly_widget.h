#ifndef DAZLANDLY_WIDGET_H
#define DAZLANDLY_WIDGET_H

#include "moduleplaceholder.h"

// The page shared by arrangement ("dazl|") and utilisation ("daly|"): the shared
// category tree; its record panels follow later. switchMenuType shows the mode of
// the module code stored in the context.
class DAZLandLY_Widget : public ModulePlaceholder
{
    Q_OBJECT

public:
    explicit DAZLandLY_Widget(QWidget* parent = nullptr);
    ~DAZLandLY_Widget() override;

    QString init();
    void switchMenuType();
};

#endif // DAZLANDLY_WIDGET_H
