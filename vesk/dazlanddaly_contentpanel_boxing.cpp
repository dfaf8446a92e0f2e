#include "dazlanddaly_contentpanel.h"

void DazlAndDalyContentPanel::on_makeInBox_toolButton_clicked()
{
}
