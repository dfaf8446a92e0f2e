#ifndef DASJ_MOVETOARCHIVEDIALOG_H
#define DASJ_MOVETOARCHIVEDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

#include "datamodel/busyscomboxdata.h"

QT_BEGIN_NAMESPACE
class Ui_DasjMoveToArchiveDialog;
QT_END_NAMESPACE

// The dialog "归档": shows the fonds number and asks the year, the retention
// period and, when asked for, the archive number of the records to archive.
class DasjMoveToArchiveDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DasjMoveToArchiveDialog(QWidget* parent = nullptr);
    ~DasjMoveToArchiveDialog() override;

    void init(QString qzh, QString dhColumnId, QList<BuSysComboxData>& bgqxOptions);
    void getConfigure(QString& nd, QString& bgqx, QString& dh);

public slots:
    void on_ok_pushButton_clicked();
    void on_cancel_pushButton_clicked();
    void on_nd_lineEdit_textChanged(const QString& text);
    void on_bgqx_lineEdit_textChanged(const QString& text);
    void on_bgqx_comboBox_currentIndexChanged(int index);
    void on_dh_lineEdit_textChanged(const QString& text);

private:
    void updateConfirm();

    Ui_DasjMoveToArchiveDialog* ui;
    QString ndValue;
    QString bgqxValue;
    QString dhValue;
    bool askDh = true;
};

#endif // DASJ_MOVETOARCHIVEDIALOG_H
