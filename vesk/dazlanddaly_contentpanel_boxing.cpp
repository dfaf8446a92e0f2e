/*
 * Runs the MakeInBoxDialog on the current tab's category, then reloads every tab from page 1 under
 * a wait cursor.
 */
#include "dazlanddaly_contentpanel.h"
#include "ui_dazlanddaly_contentpanel.h"

#include "dazlanddaly_contentpaneltabdata.h"
#include "makeinboxdialog.h"
#include "userdataforui.h"

#include "datamodel/veskarchiveleveldata.h"

#include <QMessageBox>

void DazlAndDalyContentPanel::on_makeInBox_toolButton_clicked()
{
    UserDataForUI* userdata = UserDataForUI::of(this);
    if (!userdata)
        return;
    const int index = ui->tabWidget->currentIndex();
    // An index of -1, when the widget has no tab, or one beyond tabs ends here.
    if (index < 0 || index >= tabs.size())
        return;
    MakeInBoxDialog dialog(nullptr);
    const QString error = dialog.init(userdata, tabs.at(index)->levelData->categoryLevel->category);
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error, QMessageBox::Ok);
        return;
    }
    // Its result goes unchecked: the reload follows however the dialog ended.
    dialog.exec();
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    refresh(false, 1);
    setCursor(previous);
}
