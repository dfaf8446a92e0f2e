#include "dasj_contentpanel.h"

void DasjContentPanel::on_importWPS_toolButton_clicked()
{
}
