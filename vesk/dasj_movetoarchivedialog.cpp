/*
 * Asks the values for archiving. init prepares the fields, and each edit stores its text and calls
 * updateConfirm, which enables OK only when every needed value is valid. After the dialog closes
 * with 1 from OK, getConfigure hands back the stored year, retention period and archive number.
 */
#include "dasj_movetoarchivedialog.h"
#include "ui_dasj_movetoarchivedialog.h"

#include <QRegularExpressionValidator>

DasjMoveToArchiveDialog::DasjMoveToArchiveDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_DasjMoveToArchiveDialog)
{
    ui->setupUi(this);
}

DasjMoveToArchiveDialog::~DasjMoveToArchiveDialog()
{
    delete ui;
}

void DasjMoveToArchiveDialog::init(QString qzh, QString dhColumnId, QList<BuSysComboxData>& bgqxOptions)
{
    ui->qzh_lineEdit->setText(qzh);
    // A year is four digits: no sign, no decimal point.
    ui->nd_lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d{0,4}$")), this));
    // With no archive-number column, the field and its label are hidden and OK no longer waits for
    // an archive number.
    if (dhColumnId.isEmpty()) {
        askDh = false;
        ui->dh_lineEdit->hide();
        ui->dh_label->hide();
    }
    // With options, the retention period is picked from the combo, and the first addItem already
    // fires currentIndexChanged, which sets bgqxValue; without options it is typed.
    if (bgqxOptions.isEmpty()) {
        ui->bgqx_comboBox->hide();
    } else {
        ui->bgqx_lineEdit->hide();
        for (const BuSysComboxData& option : qAsConst(bgqxOptions))
            ui->bgqx_comboBox->addItem(option.name);
    }
    updateConfirm();
}

void DasjMoveToArchiveDialog::getConfigure(QString& nd, QString& bgqx, QString& dh)
{
    nd = ndValue;
    bgqx = bgqxValue;
    dh = dhValue;
}

void DasjMoveToArchiveDialog::updateConfirm()
{
    static const QRegularExpression year(QStringLiteral("^\\d{4}$"));
    // OK needs exactly four digits although the validator lets 0 to 4 through while typing: 123
    // keeps OK disabled and 1234 enables it.
    ui->ok_pushButton->setEnabled(year.match(ndValue).hasMatch() && !bgqxValue.isEmpty()
                                  && (!askDh || !dhValue.isEmpty()));
}

void DasjMoveToArchiveDialog::on_ok_pushButton_clicked()
{
    done(1);
}

void DasjMoveToArchiveDialog::on_cancel_pushButton_clicked()
{
    done(0);
}

void DasjMoveToArchiveDialog::on_nd_lineEdit_textChanged(const QString& text)
{
    ndValue = text;
    updateConfirm();
}

void DasjMoveToArchiveDialog::on_bgqx_lineEdit_textChanged(const QString& text)
{
    bgqxValue = text;
    updateConfirm();
}

void DasjMoveToArchiveDialog::on_bgqx_comboBox_currentIndexChanged(int)
{
    bgqxValue = ui->bgqx_comboBox->currentText();
    updateConfirm();
}

void DasjMoveToArchiveDialog::on_dh_lineEdit_textChanged(const QString& text)
{
    dhValue = text;
    updateConfirm();
}
