#ifndef FILESVIEWDIALOG_H
#define FILESVIEWDIALOG_H

#include <QDialog>
#include <QImage>
#include <QString>

QT_BEGIN_NAMESPACE
class Ui_FilesViewDialog;
QT_END_NAMESPACE

class PdfDocument;

// The file viewer dialog. In single-document mode (init with one path) it shows
// one PDF page by page; the file list and the controls that belong to it stay
// hidden. Every document shown is written to the log as "showFile".
class FilesViewDialog : public QDialog
{
    Q_OBJECT

public:
    FilesViewDialog(QString loginId, QWidget* parent = nullptr);
    ~FilesViewDialog() override;

    void init(QString& path);
    void showfile();

    // What the dialog shows now (for tests and the page buttons).
    QString currentFile() const { return current; }
    int pageCount() const;
    int currentPage() const { return page; }
    QImage pageImage() const { return shown; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_prev_pushButton_clicked();
    void on_next_pushButton_clicked();

private:
    void showPage(int index);
    void render();
    bool isPdf() const;

    Ui_FilesViewDialog* ui;
    QString loginId;
    QString current;
    PdfDocument* pdf = nullptr; // owned
    QImage picture;
    QImage shown;
    int page = 0;
};

#endif // FILESVIEWDIALOG_H
