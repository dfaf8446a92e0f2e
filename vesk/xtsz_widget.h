#ifndef XTSZ_WIDGET_H
#define XTSZ_WIDGET_H

#include "moduleplaceholder.h"

QT_BEGIN_NAMESPACE
class QPushButton;
QT_END_NAMESPACE

// The system settings page: the shared category tree and, for now, the user
// management of the settings panel; units, categories and backups follow later.
class XTSZ_Widget : public ModulePlaceholder
{
    Q_OBJECT

public:
    explicit XTSZ_Widget(QWidget* parent = nullptr);
    ~XTSZ_Widget() override;

    QString init();
    void switchMenuType();

private slots:
    void on_user_toolButton_clicked();

private:
    UserDataForUI* userdata = nullptr;
};

#endif // XTSZ_WIDGET_H
