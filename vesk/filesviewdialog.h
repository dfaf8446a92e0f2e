#ifndef FILESVIEWDIALOG_H
#define FILESVIEWDIALOG_H

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>

QT_BEGIN_NAMESPACE
class Ui_FilesViewDialog;
class QModelIndex;
class QPainter;
QT_END_NAMESPACE

class PdfPageReader;

// The viewer of a record's electronic files: the list of its files on the
// left, the picture area on the right. JPEG pictures and PDF pages are drawn
// in the dialog, any file can be handed to the desktop's application (Ctrl +
// double-click), selected files copied to a folder and selected JPEG files
// printed. With init(path) it is the single-document help viewer.
// PDF files are opened and their pages drawn in a worker process
// (PdfPageReader): the dialog asks and shows the answer when it comes, and a
// file or page the worker cannot open or draw in time is refused in the
// picture area with its path ("文件无法显示：").
// Every path is built from the folder and a stored name through BuPath and
// must stay under the folder; a name that leaves it is never shown, opened,
// copied or printed.
class FilesViewDialog : public QDialog
{
    Q_OBJECT

public:
    FilesViewDialog(QString loginId, QWidget* parent = nullptr);
    ~FilesViewDialog() override;

    // Attachment mode: dir ends with "/", names are relative to it. An empty
    // list ends the dialog at once with result 0, and a later exec() returns 0
    // without showing anything.
    void init(QString& dir, QStringList& names);
    // Single-document mode: the PDF at path, without list and file actions.
    void init(QString& path);
    void showfile();
    int exec() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The keys reach the dialog whatever child has the focus; the dialog never
    // grabs the keyboard of the whole program.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_save_toolButton_clicked();
    void on_file_listWidget_currentRowChanged(int currentRow);
    void on_file_listWidget_doubleClicked(const QModelIndex& index);
    void on_close_toolButton_clicked();
    void on_previouspushButton_clicked();
    void on_nextpushButton_clicked();
    void on_print_toolButton_clicked();

private:
    friend class TestFilesViewDialog;

    bool showFile();
    bool showPdfPage(int page);
    void pdfOpened(int pages);
    void pdfRendered(int page, const QImage& picture);
    void pdfRefused(const QString& refusedPath, int page);
    // Shows text in the picture area instead of a picture.
    void showRefusal(const QString& text);
    void printJPG(QImage& image, QPainter& painter);
    // fileDir + the name of row, or "" when the row does not exist or the name
    // leaves fileDir.
    QString pathOfRow(int row) const;
    // The file of a row opened for reading (-1 when it cannot be): a file the
    // user chose by its path, a category's file from its folder without
    // following a link at any depth.
    int openRow(int row) const;
    void writeLog(const QString& action, const QString& detail) const;
    void showFirstFile();
    // The first file, shown at its first page, drawn again at the picture
    // area's size.
    void fitFirstFile();

    Ui_FilesViewDialog* ui;
    QStringList fileNames;
    QString fileDir;
    // The worker of this dialog's PDF files, made with the first of them.
    PdfPageReader* pdfReader = nullptr;
    // The page of the open PDF the dialog is at (-1: none open), and the page
    // whose picture is shown (-1: none yet).
    int pdfPage = -1;
    int shownPage = -1;
    QString currentFile;
    bool ctrlDown = false;
    QString loginId;
    bool endedAtInit = false;
    QTimer reshowTimer;
    // The picture area's size when the first file was last shown from the
    // end of a burst of resizes.
    QSize firstShownArea;
};

#endif // FILESVIEWDIALOG_H
