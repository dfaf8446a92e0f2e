#ifndef FILEVIEWPANEL_H
#define FILEVIEWPANEL_H

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class Ui_FileViewPanel;
class QPixmap;
QT_END_NAMESPACE

class PdfPageReader;

// The preview of a record's electronic files beside the record panels of the
// utilisation page: PDF pages and pictures (JPEG, PNG, BMP) are drawn in it,
// "<" and ">" step through a PDF's pages and then through the files, and the
// button with the file name hands the file to the desktop's application.
// Paths are built through BuPath and must stay under the folder; a name that
// leaves it is not shown or opened. PDF files are opened and drawn in a
// worker process (PdfPageReader); a file or page it cannot open or draw in
// time is refused in the picture area with its path ("文件无法显示：").
class FileViewPanel : public QWidget
{
    Q_OBJECT

public:
    FileViewPanel(QString loginId, QWidget* parent = nullptr);
    ~FileViewPanel() override;

    void setFiles(QString& dir, QStringList names);
    bool showFile(int index);
    // Blanks the picture and the file name; the list and the position stay.
    void clean();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void on_leftpushButton_clicked();
    void on_rightpushButton_clicked();
    void on_filenameLabel_clicked();

private:
    friend class TestFileViewPanel;

    bool showPdf(QString& path);
    bool showPdfPage(int page);
    void pdfOpened(int pages);
    void pdfRendered(int page, const QImage& picture);
    void pdfRefused(const QString& refusedPath, int page);
    void showRefusal(const QString& text);
    bool showImage(QString& path);
    bool showImage(QPixmap& pixmap);
    void closeDocument();

    Ui_FileViewPanel* ui;
    QString fileDir;
    QStringList fileNames;
    int currentIndex = 0;
    // The worker of this panel's PDF files, made with the first of them.
    PdfPageReader* pdfReader = nullptr;
    // The PDF now shown (empty: none) and its page count, once opened.
    QString pdfPath;
    int pdfPages = 0;
    // The page the panel is at, and the page whose picture is shown (-1:
    // none yet).
    int pdfPage = 0;
    int shownPage = -1;
    // clean() blanked the panel: a page drawn for it before is not shown.
    bool blanked = false;
    QString loginId;
};

#endif // FILEVIEWPANEL_H
