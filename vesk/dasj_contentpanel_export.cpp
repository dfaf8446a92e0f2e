#include "dasj_contentpanel.h"

void DasjContentPanel::on_exportWPS_toolButton_clicked()
{
}
