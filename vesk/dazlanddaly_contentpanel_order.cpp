#include "dazlanddaly_contentpanel.h"

void DazlAndDalyContentPanel::on_adjustOrder_toolButton_clicked()
{
}
