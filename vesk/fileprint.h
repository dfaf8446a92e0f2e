#ifndef FILEPRINT_H
#define FILEPRINT_H

#include <QString>

#include <functional>

class QPrinter;

// Every print of the program goes through here. A print to a file (a PDF
// printer, the print dialog's "print to file") never leaves a file that looks
// whole when it is not: the pages go into a new scratch file, which takes the
// place of the chosen file only once every page is printed, as a save of a
// workbook does (FileReplacement: a link keeps leading where it led, but one
// another user planted in a folder all may write with the sticky bit is
// refused; the file replaced keeps the owner, group, mode and access ACL it
// has when it is replaced, and is written in place where they cannot be given
// or where its folder takes no scratch file or rename). A cancelled or failed
// print removes the scratch file, leaves a file of the chosen name as it was
// and tells that nothing was printed to it. A name that is not a regular file
// is refused before anything opens it. Each print to a file paints on a
// printer of its own, made afresh with the chosen printer's settings: what a
// failed print left in a printer never decides the next. A print to a printer
// goes as it always went.
namespace FilePrint {

// How the painting of a print ended.
enum class Outcome {
    Whole,     // every page was painted
    Cancelled, // the user stopped it
    Failed,    // the printer could not be painted on
    Empty,     // nothing could be printed (each cause already told)
};

// Runs paint, which opens its own painter on the printer it is given, paints
// the pages and ends the painter before it returns how it ended. For a print
// to a file that printer is a new one with printer's settings, writing to a
// scratch file; printer itself is left as it was. True when the print ended whole and, for a file, the file is in
// place; otherwise *told (when given) receives the message for the user when
// there is one (always for a print to a file, never for a printer), which
// says why and that nothing was printed to the file.
bool print(QPrinter* printer, const std::function<Outcome(QPrinter* pages)>& paint, QString* told = nullptr);

// Why a print may not go to the file chosen names, looked at without opening
// anything (a FIFO would keep the program waiting for a reader): "" for a
// regular file or a name not taken yet, else the cause as the user is told it.
QString unfitTarget(const QString& chosen);

} // namespace FilePrint

#endif // FILEPRINT_H
