#ifndef FILEPRINTDIALOG_H
#define FILEPRINTDIALOG_H

#include <QPrintDialog>

// The system's print dialog, which refuses a chosen output file that is not
// a regular file (a FIFO, a device, a folder) before anything opens it: the
// dialog's own check opens the file, and a FIFO without a reader would keep
// the program waiting there. The dialog stays open for another name.
class FilePrintDialog : public QPrintDialog
{
    Q_OBJECT

public:
    explicit FilePrintDialog(QPrinter* printer, QWidget* parent = nullptr);

    void accept() override;
};

#endif // FILEPRINTDIALOG_H
