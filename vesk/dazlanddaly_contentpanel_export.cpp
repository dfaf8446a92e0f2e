#include "dazlanddaly_contentpanel.h"

void DazlAndDalyContentPanel::on_exportWPS_toolButton_clicked()
{
}
