/*
 * Runs the preview panel: setFiles keeps a folder and its file names, and showFile joins one name
 * to the folder, logs it and, by its suffix, passes it to showPdf or showImage. PDF work is
 * asynchronous: a PdfPageReader answers through pdfOpened, pdfRendered and pdfRefused, and
 * pdfPath, pdfPage, shownPage and blanked let these slots drop answers for a document or page that
 * is no longer current. The arrow buttons and keys step through a PDF's pages first, then wrap
 * round the file list.
 */
#include "fileviewpanel.h"
#include "ui_fileviewpanel.h"

#include "business/bupath.h"
#include "journal/filelogger.h"
#include "vesk/core/pdfpagereader.h"

#include "desktophooks.h"
#include "picturefit.h"

#include <QFile>
#include <QFileInfo>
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
    delete pdfReader;
    delete ui;
}

void FileViewPanel::setFiles(QString& dir, QStringList names)
{
    fileDir = dir;
    fileNames = names;
    // Both an empty list and a list of two or more show the buttons; for a single file pdfOpened
    // shows them again when its PDF has more than one page.
    const bool stepping = fileNames.size() != 1;
    ui->leftpushButton->setVisible(stepping);
    ui->rightpushButton->setVisible(stepping);
}

void FileViewPanel::closeDocument()
{
    // The reset fields make late answers from the reader harmless: pdfPage -1 makes pdfRendered
    // drop every page until pdfOpened sets 0, and the empty pdfPath makes pdfRefused ignore the
    // old path.
    if (pdfReader)
        pdfReader->close();
    pdfPath.clear();
    pdfPages = 0;
    pdfPage = -1;
    shownPage = -1;
    ui->imglabel->unsetCursor();
}

bool FileViewPanel::showFile(int index)
{
    // An index out of range changes nothing, so the file already shown stays.
    if (index < 0 || index >= fileNames.size())
        return false;
    closeDocument();
    ui->imglabel->clear();
    currentIndex = index;
    ui->filenameLabel->setText(fileNames.at(index));
    // A name that would leave the folder gives an empty path: its name is shown but the picture
    // area stays blank.
    QString path
        = BuPath::isUnder(fileDir, fileNames.at(index)) ? BuPath::join(fileDir, fileNames.at(index)) : QString();
    if (path.isEmpty())
        return false;
    FileLogger().write(loginId, QStringLiteral("showFile"), path);
    // The suffix test ignores case, so "A.PDF" is drawn as a PDF and "B.JPEG" as a picture.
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
    // The PDF stays open; blanked only makes the reader's later pictures and refusals be dropped,
    // and pdfOpened keeps the page count without drawing.
    blanked = true;
    ui->imglabel->unsetCursor();
    ui->imglabel->clear();
    ui->filenameLabel->setText(QString());
}

bool FileViewPanel::showPdf(QString& path)
{
    // A missing file is left as an unreadable one is: nothing shown.
    if (!QFileInfo(path).isFile())
        return false;
    // The reader is made and connected once, then reused for every later PDF of this panel.
    if (!pdfReader) {
        pdfReader = new PdfPageReader(this);
        connect(pdfReader, &PdfPageReader::opened, this, &FileViewPanel::pdfOpened);
        connect(pdfReader, &PdfPageReader::rendered, this, &FileViewPanel::pdfRendered);
        connect(pdfReader, &PdfPageReader::refused, this, &FileViewPanel::pdfRefused);
    }
    pdfPath = path;
    blanked = false;
    ui->imglabel->setCursor(Qt::BusyCursor);
    // The call returns at once; the outcome arrives through pdfOpened or pdfRefused.
    pdfReader->open(path);
    return true;
}

bool FileViewPanel::showPdfPage(int page)
{
    // Until pdfOpened runs, pdfPages is 0, so every page is refused here.
    if (!pdfReader || page < 0 || page >= pdfPages)
        return false;
    blanked = false;
    // The picture shown stays until the new one comes.
    ui->imglabel->setCursor(Qt::BusyCursor);
    // Drawn at the size it is shown at: the picture needs no fitting.
    pdfReader->render(page, pdfReader->fittedSize(page, ui->imglabel->size()));
    return true;
}

void FileViewPanel::pdfOpened(int pages)
{
    pdfPages = pages;
    pdfPage = 0;
    if (pages > 1) {
        ui->leftpushButton->show();
        ui->rightpushButton->show();
    }
    // When clean ran between showPdf and this answer, the first page is not drawn.
    if (!blanked)
        showPdfPage(0);
}

void FileViewPanel::pdfRendered(int page, const QImage& picture)
{
    // An outdated answer is dropped: after two presses of ">" from page 0, pdfPage is 2 and a late
    // picture of page 1 is ignored.
    if (page != pdfPage || blanked)
        return;
    ui->imglabel->unsetCursor();
    ui->imglabel->clear();
    ui->imglabel->setPixmap(QPixmap::fromImage(picture));
    shownPage = page;
}

void FileViewPanel::pdfRefused(const QString& refusedPath, int page)
{
    // A copy: closing the reader below empties the path it refers to.
    const QString path = refusedPath;
    if (path != pdfPath || blanked)
        return;
    ui->imglabel->unsetCursor();
    // page < 0 means the file was not opened. Page 0 refused before any picture was shown means
    // the file cannot be drawn at all, whereas page 3 refused after page 0 was shown only gets the
    // per-page message.
    if (page < 0 || (page == 0 && shownPage < 0)) {
        // Not opened, or its first page not drawn: the file cannot be shown.
        closeDocument();
        showRefusal(QStringLiteral("文件无法显示：") + path);
        return;
    }
    // A refusal for a page the user has already left is ignored.
    if (page != pdfPage)
        return;
    // One page that cannot be drawn: the others still can.
    shownPage = page;
    showRefusal(QStringLiteral("第%1页无法显示：").arg(page + 1) + path);
}

void FileViewPanel::showRefusal(const QString& text)
{
    ui->imglabel->clear();
    ui->imglabel->setWordWrap(true);
    ui->imglabel->setText(text);
}

bool FileViewPanel::showImage(QString& path)
{
    // The panel's own cursor is restored after the decode, which blocks the thread.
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
        // refused is valid only when PictureFit reported the picture as too large; any other
        // failure gets the general message.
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
    // Pages asked for in quick succession count from the last one asked for;
    // the reader draws only the newest.
    if (pdfPages > 0 && pdfPage > 0) {
        --pdfPage;
        showPdfPage(pdfPage);
        return;
    }
    if (fileNames.isEmpty())
        return;
    const int index = currentIndex - 1 < 0 ? fileNames.size() - 1 : currentIndex - 1;
    showFile(index);
    // Focus comes back to the panel, so the arrow keys reach keyReleaseEvent after a button click.
    setFocus(Qt::OtherFocusReason);
}

void FileViewPanel::on_rightpushButton_clicked()
{
    if (pdfPages > 0 && pdfPage < pdfPages - 1) {
        ++pdfPage;
        showPdfPage(pdfPage);
        return;
    }
    if (fileNames.isEmpty())
        return;
    // With 3 files at index 2, ">" wraps to index 0.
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
    // The path is resolved as in showFile; a name outside the folder and a failed hand-off both
    // get the same error box.
    if (path.isEmpty() || !DesktopHooks::openLocalFile(path))
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("文件不存在或没有安装查看软件"));
}
