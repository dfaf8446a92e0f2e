#include "dazlanddaly_contentpanel.h"

void DazlAndDalyContentPanel::on_importWPS_toolButton_clicked()
{
}
