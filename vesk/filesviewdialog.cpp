#include "filesviewdialog.h"
#include "ui_filesviewdialog.h"

#include "business/bupath.h"
#include "journal/filelogger.h"
#include "vesk/core/pdfpagereader.h"

#include "desktophooks.h"
#include "fileprint.h"
#include "filetransfer.h"
#include "mainwindow.h"
#include "picturefit.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

FilesViewDialog::FilesViewDialog(QString loginId, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_FilesViewDialog)
    , loginId(loginId)
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    ui->previouspushButton->hide();
    ui->nextpushButton->hide();
    reshowTimer.setSingleShot(true);
    reshowTimer.setInterval(30);
    connect(&reshowTimer, &QTimer::timeout, this, &FilesViewDialog::showFirstFile);
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* child : children)
        child->installEventFilter(this);
    setWindowState(Qt::WindowMaximized);
}

FilesViewDialog::~FilesViewDialog()
{
    delete pdfReader;
    delete ui;
}

void FilesViewDialog::init(QString& dir, QStringList& names)
{
    if (names.isEmpty()) {
        endedAtInit = true;
        done(0);
        return;
    }
    fileNames = names;
    fileDir = dir;
    for (const QString& name : names)
        ui->file_listWidget->addItem(QFileInfo(name).fileName());
}

void FilesViewDialog::init(QString& path)
{
    ui->file_listWidget->hide();
    ui->close_toolButton->hide();
    ui->print_toolButton->hide();
    ui->save_toolButton->hide();
    ui->label_doubleClickTip->hide();
    const QFileInfo info(path);
    if (!info.exists()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("文件不存-") + path);
        return;
    }
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        currentFile = path;
}

int FilesViewDialog::exec()
{
    // An empty attachment list ended the dialog in init: nothing to show.
    if (endedAtInit)
        return 0;
    return QDialog::exec();
}

void FilesViewDialog::showfile()
{
    showFile();
}

QString FilesViewDialog::pathOfRow(int row) const
{
    if (row < 0 || row >= fileNames.size() || !BuPath::isUnder(fileDir, fileNames.at(row)))
        return QString();
    return BuPath::join(fileDir, fileNames.at(row));
}

int FilesViewDialog::openRow(int row) const
{
    if (pathOfRow(row).isEmpty())
        return -1;
    // Files shown from the root are files the user chose, read by their
    // paths as they stand; a category's files are opened from its folder,
    // each folder on the way from the one above it, none through a link.
    if (QDir::cleanPath(fileDir) == QLatin1String("/"))
        return ::open(QFile::encodeName(pathOfRow(row)).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const QFileInfo folder(QDir::cleanPath(fileDir));
    const BuFolder category = BuPath::openCategoryFolder(folder.absolutePath(), folder.fileName());
    return category.isOpen() ? category.readBelow(fileNames.at(row)) : -1;
}

void FilesViewDialog::writeLog(const QString& action, const QString& detail) const
{
    FileLogger().write(loginId, action, detail);
}

static bool isJpeg(const QString& path)
{
    return path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

bool FilesViewDialog::showFile()
{
    ui->previouspushButton->hide();
    ui->nextpushButton->hide();
    if (pdfReader)
        pdfReader->close();
    pdfPage = -1;
    shownPage = -1;
    ui->image_label->unsetCursor();
    ui->image_label->clear();
    if (currentFile.isEmpty())
        return false;

    if (isJpeg(currentFile)) {
        // Decoded no larger than it is shown; a picture claiming more pixels
        // than any screen or memory holds is refused before it is decoded.
        QSize refused;
        const QImage image = PictureFit::load(currentFile, ui->image_label->size(), &refused);
        if (image.isNull()) {
            QMessageBox::critical(nullptr, QStringLiteral("错误"),
                                  refused.isValid() ? QStringLiteral("图片过大（%1），无法显示\n")
                                                              .arg(PictureFit::sizeText(refused))
                                                          + currentFile
                                                    : QStringLiteral("加载文件失败\n") + currentFile);
            return false;
        }
        ui->image_label->setPixmap(PictureFit::fitted(QPixmap::fromImage(image), ui->image_label->size()));
        writeLog(QStringLiteral("showFile"), currentFile);
        return true;
    }

    if (currentFile.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        // A missing file is left as an unreadable one is: nothing shown.
        if (!QFileInfo(currentFile).isFile())
            return false;
        if (!pdfReader) {
            pdfReader = new PdfPageReader(this);
            connect(pdfReader, &PdfPageReader::opened, this, &FilesViewDialog::pdfOpened);
            connect(pdfReader, &PdfPageReader::rendered, this, &FilesViewDialog::pdfRendered);
            connect(pdfReader, &PdfPageReader::refused, this, &FilesViewDialog::pdfRefused);
        }
        ui->image_label->setCursor(Qt::BusyCursor);
        pdfReader->open(currentFile);
        return true;
    }
    return false;
}

bool FilesViewDialog::showPdfPage(int page)
{
    if (!pdfReader || page < 0 || page >= pdfReader->pageCount())
        return false;
    // The picture shown stays until the new one comes.
    ui->image_label->setCursor(Qt::BusyCursor);
    // Drawn at the size it is shown at: the picture needs no fitting.
    pdfReader->render(page, pdfReader->fittedSize(page, ui->image_label->size()));
    return true;
}

void FilesViewDialog::pdfOpened(int pages)
{
    Q_UNUSED(pages)
    pdfPage = 0;
    showPdfPage(0);
}

void FilesViewDialog::pdfRendered(int page, const QImage& picture)
{
    if (page != pdfPage)
        return;
    ui->image_label->unsetCursor();
    ui->image_label->setPixmap(QPixmap::fromImage(picture));
    const bool first = shownPage < 0;
    shownPage = page;
    if (first) {
        if (pdfReader->pageCount() > 1) {
            ui->previouspushButton->show();
            ui->nextpushButton->show();
        }
        writeLog(QStringLiteral("showFile"), currentFile);
    }
}

void FilesViewDialog::pdfRefused(const QString& refusedPath, int page)
{
    // A copy: closing the reader below empties the path it refers to.
    const QString path = refusedPath;
    if (path != currentFile)
        return;
    ui->image_label->unsetCursor();
    if (page < 0 || (page == 0 && shownPage < 0)) {
        // Not opened, or its first page not drawn: the file cannot be shown.
        pdfReader->close();
        pdfPage = -1;
        showRefusal(QStringLiteral("文件无法显示：\n") + path);
        return;
    }
    if (page != pdfPage)
        return;
    // One page that cannot be drawn: the others still can.
    if (shownPage < 0 && pdfReader->pageCount() > 1) {
        ui->previouspushButton->show();
        ui->nextpushButton->show();
    }
    shownPage = page;
    showRefusal(QStringLiteral("第%1页无法显示：\n").arg(page + 1) + path);
}

void FilesViewDialog::showRefusal(const QString& text)
{
    ui->image_label->clear();
    ui->image_label->setWordWrap(true);
    ui->image_label->setText(text);
}

void FilesViewDialog::on_file_listWidget_currentRowChanged(int currentRow)
{
    currentFile.clear();
    if (currentRow >= 0)
        currentFile = pathOfRow(currentRow);
    showFile();
}

void FilesViewDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The window settles in a burst of resizes (show, maximise, a drag): the
    // first file is shown once, when the burst is over and the picture area
    // has its final size.
    if (!fileNames.isEmpty())
        reshowTimer.start();
}

void FilesViewDialog::showFirstFile()
{
    // Back to the first file and its first page. Changing the row shows the
    // file through the row slot; only when the first row is current already is
    // it shown here, so each show writes one log line. The first file still
    // at its first page (a burst of resizes that a busy machine splits, at
    // one size or at two) is not shown again: its picture is fitted to the
    // area as it is now, and no second line is written.
    const QSize area = ui->image_label->size();
    const bool atFirst = ui->file_listWidget->currentRow() == 0 && !currentFile.isEmpty()
                         && currentFile == pathOfRow(0) && (!pdfReader || pdfPage <= 0);
    const bool resized = area != firstShownArea;
    firstShownArea = area;
    if (atFirst) {
        if (resized)
            fitFirstFile();
        return;
    }
    if (ui->file_listWidget->currentRow() == 0) {
        currentFile = pathOfRow(0);
        showFile();
    } else {
        ui->file_listWidget->setCurrentRow(0);
    }
}

void FilesViewDialog::fitFirstFile()
{
    if (isJpeg(currentFile)) {
        // A picture that could not be shown stays unshown, without another message.
        if (ui->image_label->pixmap(Qt::ReturnByValue).isNull())
            return;
        QSize refused;
        const QImage image = PictureFit::load(currentFile, ui->image_label->size(), &refused);
        if (!image.isNull())
            ui->image_label->setPixmap(PictureFit::fitted(QPixmap::fromImage(image), ui->image_label->size()));
    } else if (pdfReader && pdfPage == 0) {
        // A PDF still opening is drawn at the area's size once it is open.
        showPdfPage(0);
    }
}

void FilesViewDialog::on_previouspushButton_clicked()
{
    // Pages asked for in quick succession count from the last one asked for;
    // the reader draws only the newest.
    if (pdfReader && pdfPage > 0) {
        --pdfPage;
        showPdfPage(pdfPage);
    }
}

void FilesViewDialog::on_nextpushButton_clicked()
{
    if (pdfReader && pdfPage >= 0 && pdfPage < pdfReader->pageCount() - 1) {
        ++pdfPage;
        showPdfPage(pdfPage);
    }
}

void FilesViewDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        ctrlDown = true;
    // Every other key, Escape and Enter included, does nothing on press.
    event->accept();
}

void FilesViewDialog::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    const int rows = ui->file_listWidget->count();
    const int row = ui->file_listWidget->currentRow();
    switch (event->key()) {
    case Qt::Key_Control:
        ctrlDown = false;
        break;
    case Qt::Key_Left:
        on_previouspushButton_clicked();
        break;
    case Qt::Key_Right:
        on_nextpushButton_clicked();
        break;
    case Qt::Key_Up:
        if (rows > 0)
            ui->file_listWidget->setCurrentRow(row <= 0 ? rows - 1 : row - 1);
        break;
    case Qt::Key_Down:
        if (rows > 0)
            ui->file_listWidget->setCurrentRow(row < 0 || row >= rows - 1 ? 0 : row + 1);
        break;
    default:
        break;
    }
}

bool FilesViewDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Control:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (event->type() == QEvent::KeyPress)
                keyPressEvent(key);
            else
                keyReleaseEvent(key);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FilesViewDialog::on_file_listWidget_doubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    currentFile = pathOfRow(index.row());
    if (currentFile.isEmpty())
        return;
    if (!ctrlDown && showFile())
        return;
    if (DesktopHooks::openLocalFile(currentFile))
        writeLog(QStringLiteral("showFile"), currentFile);
    else
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("文件不存在或没有安装查看软件"));
}

void FilesViewDialog::on_close_toolButton_clicked()
{
    done(0);
}

void FilesViewDialog::on_save_toolButton_clicked()
{
    const QString chosen
        = DesktopHooks::existingDirectory(this, QStringLiteral("保存到"), MainWindow::m_currentQFileDialogDir);
    if (chosen.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = chosen;
    // The folder is the one chosen, by its path as it is.
    const QString folder = chosen;

    int saved = 0;
    const QModelIndexList rows = ui->file_listWidget->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows) {
        const QString name = fileNames.value(index.row());
        const QString target = folder + QLatin1Char('/') + QFileInfo(name).fileName();
        const QString source = pathOfRow(index.row());
        // An existing file (or a link of that name) is never replaced: it counts as a failure.
        const int in = openRow(index.row());
        const bool copied = in >= 0
                            && FileTransfer::copy(in, BuPath::openFolder(folder), QFileInfo(target).fileName(), nullptr,
                                                  FileTransfer::Existing::Keep);
        if (in >= 0)
            ::close(in);
        if (!copied) {
            QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("保存文件失败\n") + target);
            return;
        }
        writeLog(QStringLiteral("downloadFile"), source);
        ++saved;
    }
    QMessageBox::information(nullptr, QStringLiteral("提示"),
                             QStringLiteral("成功保存文件份数：") + QString::number(saved));
}

void FilesViewDialog::on_print_toolButton_clicked()
{
    QStringList paths;
    // Each picture is read through the file opened as openRow opens it.
    QList<int> opened;
    auto closeOpened = qScopeGuard([&opened]() {
        for (int fd : qAsConst(opened))
            ::close(fd);
    });
    QStringList readFrom;
    const QModelIndexList rows = ui->file_listWidget->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows) {
        const QString path = pathOfRow(index.row());
        const int fd = openRow(index.row());
        if (fd >= 0) {
            opened.append(fd);
            readFrom.append(QStringLiteral("/proc/self/fd/%1").arg(fd));
        }
        if (path.isEmpty() || fd < 0) {
            QMessageBox::critical(nullptr, QStringLiteral("提示"),
                                  QStringLiteral("文件不存在：")
                                      + (path.isEmpty() ? fileNames.value(index.row()) : path));
            return;
        }
        if (!path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)) {
            QMessageBox::critical(nullptr, QStringLiteral("提示"), QStringLiteral("只能打印JPG文件！"));
            return;
        }
        paths.append(path);
    }

    QPrinter printer(QPrinter::ScreenResolution);
    if (!DesktopHooks::printDialog(&printer, this)) {
        QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("成功打印文件份数：0"));
        return;
    }
    int printed = 0;
    QString told;
    FilePrint::print(
        &printer,
        [&](QPrinter* paper) {
            QPainter painter;
            if (!painter.begin(paper))
                return FilePrint::Outcome::Failed;
            for (int i = 0; i < paths.size(); ++i) {
                const QString& path = paths.at(i);
                // At most as many pixels as the page takes at 300 dots an inch.
                const QSizeF inches = paper->pageLayout().paintRect(QPageLayout::Inch).size();
                QSize refused;
                QImage image = PictureFit::load(readFrom.at(i), (inches * 300).toSize(), &refused);
                if (refused.isValid()) {
                    QMessageBox::critical(
                        nullptr, QStringLiteral("提示"),
                        QStringLiteral("图片过大（%1），无法打印：").arg(PictureFit::sizeText(refused)) + path);
                } else if (!image.isNull()) {
                    // Each picture is fitted into the whole page, not into the
                    // area the picture before it took.
                    if (printed > 0 && !paper->newPage())
                        return FilePrint::Outcome::Failed;
                    const QRect page(0, 0, paper->width(), paper->height());
                    painter.setViewport(page);
                    painter.setWindow(page);
                    printJPG(image, painter);
                    ++printed;
                } else {
                    QMessageBox::critical(nullptr, QStringLiteral("提示"), QStringLiteral("打印失败:") + path);
                }
                writeLog(QStringLiteral("printFile"), path);
            }
            if (!painter.end())
                return FilePrint::Outcome::Failed;
            return printed > 0 ? FilePrint::Outcome::Whole : FilePrint::Outcome::Empty;
        },
        &told);
    if (!told.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("提示"), told);
        return;
    }
    QMessageBox::information(nullptr, QStringLiteral("提示"),
                             QStringLiteral("成功打印文件份数：") + QString::number(printed));
}

void FilesViewDialog::printJPG(QImage& image, QPainter& painter)
{
    const QRect viewport = painter.viewport();
    QSize size = image.size();
    size.scale(viewport.size(), Qt::KeepAspectRatio);
    painter.setViewport(viewport.x(), viewport.y(), size.width(), size.height());
    painter.setWindow(image.rect());
    painter.drawImage(0, 0, image);
}
