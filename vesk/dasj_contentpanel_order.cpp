#include "dasj_contentpanel.h"

void DasjContentPanel::on_adjustOrder_toolButton_clicked()
{
}
