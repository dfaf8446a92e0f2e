#ifndef QTPDFLEAKS_H
#define QTPDFLEAKS_H

// QtPdf 5.15 keeps the text pages of getAllText and a little of every load
// until the process ends; those leaks belong to the library, not to the code
// under test. Included by exactly one source file of a test program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Pdf\n";
}

#endif // QTPDFLEAKS_H
