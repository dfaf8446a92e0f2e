#ifndef FILEVIEWPANEL_H
#define FILEVIEWPANEL_H

#include <QString>
#include <QStringList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class Ui_FileViewPanel;
class QPixmap;
QT_END_NAMESPACE

class PdfDocument;

// The preview of a record's electronic files beside the record panels of the
// utilisation page: PDF pages and pictures (JPEG, PNG, BMP) are drawn in it,
// "<" and ">" step through a PDF's pages and then through the files, and the
// button with the file name hands the file to the desktop's application.
// Paths are built through BuPath and must stay under the folder; a name that
// leaves it is not shown or opened.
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
    bool showImage(QString& path);
    bool showImage(QPixmap& pixmap);
    void closeDocument();

    Ui_FileViewPanel* ui;
    QString fileDir;
    QStringList fileNames;
    int currentIndex = 0;
    PdfDocument* pdfDocument = nullptr;
    int pdfPage = 0;
    QString loginId;
};

#endif // FILEVIEWPANEL_H
