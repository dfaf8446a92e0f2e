#include "filesviewdialog.h"
#include "ui_filesviewdialog.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollBar>

#include "journal/filelogger.h"
#include "vesk/core/pdfdocument.h"

FilesViewDialog::FilesViewDialog(QString loginId, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_FilesViewDialog)
    , loginId(loginId)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);
}

FilesViewDialog::~FilesViewDialog()
{
    delete ui;
    delete pdf;
}

void FilesViewDialog::init(QString& path)
{
    ui->file_listWidget->hide();
    ui->save_pushButton->hide();
    ui->print_pushButton->hide();
    ui->close_pushButton->hide();
    ui->keyhint_label->hide();
    current.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("文件不存-") + path);
        return;
    }
    if (info.isFile() && path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        current = path;
}

bool FilesViewDialog::isPdf() const
{
    return current.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

int FilesViewDialog::pageCount() const
{
    if (pdf)
        return pdf->pageCount();
    return picture.isNull() ? 0 : 1;
}

void FilesViewDialog::showfile()
{
    if (current.isEmpty())
        return;
    delete pdf;
    pdf = nullptr;
    picture = QImage();
    if (isPdf()) {
        pdf = new PdfDocument;
        if (!pdf->load(current)) {
            delete pdf;
            pdf = nullptr;
            ui->view_label->setText(QStringLiteral("无法打开文件：") + current);
            return;
        }
    } else if (current.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
               || current.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive)) {
        picture.load(current);
    } else {
        return;
    }
    FileLogger().write(loginId, QStringLiteral("showFile"), current);
    showPage(0);
}

void FilesViewDialog::showPage(int index)
{
    const int count = pageCount();
    if (count <= 0) {
        shown = QImage();
        ui->view_label->clear();
        ui->page_label->clear();
        return;
    }
    page = qBound(0, index, count - 1);
    ui->prev_pushButton->setEnabled(page > 0);
    ui->next_pushButton->setEnabled(page + 1 < count);
    ui->page_label->setText(QStringLiteral("%1 / %2").arg(page + 1).arg(count));
    render();
    ui->scrollArea->verticalScrollBar()->setValue(0);
}

void FilesViewDialog::render()
{
    const int width = qMax(200, ui->scrollArea->viewport()->width() - 20);
    if (pdf) {
        const QSizeF points = pdf->pageSize(page);
        if (points.isEmpty())
            return;
        shown = pdf->render(page, width / points.width());
    } else if (!picture.isNull()) {
        shown = picture.width() > width ? picture.scaledToWidth(width, Qt::SmoothTransformation) : picture;
    } else {
        return;
    }
    ui->view_label->setPixmap(QPixmap::fromImage(shown));
}

void FilesViewDialog::on_prev_pushButton_clicked()
{
    showPage(page - 1);
}

void FilesViewDialog::on_next_pushButton_clicked()
{
    showPage(page + 1);
}

void FilesViewDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_Right:
        showPage(page + 1);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_Left:
        showPage(page - 1);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void FilesViewDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    grabKeyboard();
}

void FilesViewDialog::hideEvent(QHideEvent* event)
{
    releaseKeyboard();
    QDialog::hideEvent(event);
}

void FilesViewDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (pageCount() > 0)
        render();
}
