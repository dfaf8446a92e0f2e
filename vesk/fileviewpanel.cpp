#include "fileviewpanel.h"
#include "ui_fileviewpanel.h"

#include "business/bupath.h"
#include "journal/filelogger.h"
#include "vesk/core/pdfdocument.h"

#include "desktophooks.h"
#include "picturefit.h"

#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>

FileViewPanel::FileViewPanel(QString loginId, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_FileViewPanel)
    , loginId(loginId)
{
    ui->setupUi(this);
    ui->imglabel->setStyleSheet(QStringLiteral("QLabel{background:#ffffff;}"));
}

FileViewPanel::~FileViewPanel()
{
    delete ui;
    delete pdfDocument;
}

void FileViewPanel::setFiles(QString& dir, QStringList names)
{
    fileDir = dir;
    fileNames = names;
    const bool stepping = fileNames.size() != 1;
    ui->leftpushButton->setVisible(stepping);
    ui->rightpushButton->setVisible(stepping);
}

void FileViewPanel::closeDocument()
{
    delete pdfDocument;
    pdfDocument = nullptr;
    pdfPage = -1;
}

bool FileViewPanel::showFile(int index)
{
    if (index < 0 || index >= fileNames.size())
        return false;
    closeDocument();
    ui->imglabel->clear();
    currentIndex = index;
    ui->filenameLabel->setText(fileNames.at(index));
    QString path
        = BuPath::isUnder(fileDir, fileNames.at(index)) ? BuPath::join(fileDir, fileNames.at(index)) : QString();
    if (path.isEmpty())
        return false;
    FileLogger().write(loginId, QStringLiteral("showFile"), path);
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return showPdf(path);
    for (const char* suffix : {".jpg", ".jpeg", ".png", ".bmp"}) {
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return showImage(path);
    }
    ui->imglabel->setText(QStringLiteral("不支持显示文件类型"));
    return false;
}

void FileViewPanel::clean()
{
    ui->imglabel->clear();
    ui->filenameLabel->setText(QString());
}

bool FileViewPanel::showPdf(QString& path)
{
    pdfDocument = new PdfDocument;
    if (!pdfDocument->load(path) || pdfDocument->pageCount() < 1 || !showPdfPage(0)) {
        closeDocument();
        return false;
    }
    pdfPage = 0;
    if (pdfDocument->pageCount() > 1) {
        ui->leftpushButton->show();
        ui->rightpushButton->show();
    }
    return true;
}

bool FileViewPanel::showPdfPage(int page)
{
    const QPixmap pixmap = PictureFit::fittedPdfPage(pdfDocument, page, ui->imglabel->size());
    if (pixmap.isNull())
        return false;
    ui->imglabel->setPixmap(pixmap);
    return true;
}

bool FileViewPanel::showImage(QString& path)
{
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    // Decoded no larger than it is shown; a picture claiming more pixels than
    // any screen or memory holds is refused before it is decoded.
    QSize refused;
    const QImage image = PictureFit::load(path, ui->imglabel->size(), &refused);
    QPixmap pixmap = QPixmap::fromImage(image);
    bool shown = false;
    if (!pixmap.isNull()) {
        shown = showImage(pixmap);
    } else {
        ui->imglabel->clear();
        ui->imglabel->setText(refused.isValid() ? QStringLiteral("图片过大（%1），无法显示：")
                                                          .arg(PictureFit::sizeText(refused))
                                                      + path
                                                : QStringLiteral("加载文件失败"));
    }
    setCursor(previous);
    return shown;
}

bool FileViewPanel::showImage(QPixmap& pixmap)
{
    ui->imglabel->clear();
    ui->imglabel->setPixmap(PictureFit::fitted(pixmap, ui->imglabel->size()));
    return true;
}

void FileViewPanel::on_leftpushButton_clicked()
{
    if (pdfDocument && pdfPage > 0) {
        --pdfPage;
        showPdfPage(pdfPage);
        return;
    }
    if (fileNames.isEmpty())
        return;
    const int index = currentIndex - 1 < 0 ? fileNames.size() - 1 : currentIndex - 1;
    showFile(index);
    setFocus(Qt::OtherFocusReason);
}

void FileViewPanel::on_rightpushButton_clicked()
{
    if (pdfDocument && pdfPage < pdfDocument->pageCount() - 1) {
        ++pdfPage;
        showPdfPage(pdfPage);
        return;
    }
    if (fileNames.isEmpty())
        return;
    const int index = currentIndex + 1 >= fileNames.size() ? 0 : currentIndex + 1;
    showFile(index);
    setFocus(Qt::OtherFocusReason);
}

void FileViewPanel::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        on_leftpushButton_clicked();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        on_rightpushButton_clicked();
        break;
    default:
        break;
    }
    setFocus(Qt::OtherFocusReason);
}

void FileViewPanel::on_filenameLabel_clicked()
{
    if (currentIndex < 0 || currentIndex >= fileNames.size())
        return;
    const QString path = BuPath::isUnder(fileDir, fileNames.at(currentIndex))
                             ? BuPath::join(fileDir, fileNames.at(currentIndex))
                             : QString();
    if (path.isEmpty() || !DesktopHooks::openLocalFile(path))
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("文件不存在或没有安装查看软件"));
}
