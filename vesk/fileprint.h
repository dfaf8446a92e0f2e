#ifndef FILEPRINT_H
#define FILEPRINT_H

#include <QString>

#include <functional>

class QPrinter;

// Every print of the program goes through here. A print to a file (a PDF
// printer, the print dialog's "print to file") never leaves a file that looks
// whole when it is not: the pages go into a new hidden scratch file beside the
// chosen one, which takes the chosen name (renamed over it) only once every
// page is printed. A cancelled or failed print removes the scratch file,
// leaves a file of the chosen name as it was and tells that nothing was
// printed to it. A chosen name that is a link keeps leading where it led: the
// file it leads to is the one replaced. A print to a printer goes as it
// always went.
namespace FilePrint {

// How the painting of a print ended.
enum class Outcome {
    Whole,     // every page was painted
    Cancelled, // the user stopped it
    Failed,    // the printer could not be painted on
    Empty,     // nothing could be printed (each cause already told)
};

// Runs paint, which opens its own painter on printer, paints the pages and
// ends the painter before it returns how it ended. For a print to a file the
// printer writes to a scratch file meanwhile and is given back its file name
// afterwards. True when the print ended whole and, for a file, the file is in
// place; otherwise *told (when given) receives the message for the user when
// there is one (always for a print to a file, never for a printer), which
// says why and that nothing was printed to the file.
bool print(QPrinter* printer, const std::function<Outcome()>& paint, QString* told = nullptr);

} // namespace FilePrint

#endif // FILEPRINT_H
