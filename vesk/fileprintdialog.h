#ifndef FILEPRINTDIALOG_H
#define FILEPRINTDIALOG_H

#include <QPrintDialog>

// The system's print dialog, which refuses a chosen output file that is not
// a regular file (a FIFO, a device, a folder) before anything opens it: the
// dialog's own check of the fields opens the file, and a FIFO without a
// reader would keep the program waiting there. The dialog stays open for
// another name.
class FilePrintDialog : public QPrintDialog
{
    Q_OBJECT

public:
    explicit FilePrintDialog(QPrinter* printer, QWidget* parent = nullptr);

    void accept() override;

private:
    // The print button: the output file first, then the dialog's own checks.
    void checkOutputFile();
    // "" when the chosen output file may be printed to, else the message told.
    QString refusal() const;

    bool ownChecks = false;
};

#endif // FILEPRINTDIALOG_H
