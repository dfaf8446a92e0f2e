// The text worker program "vesk-textworker", installed beside the desktop
// program: reads the text of attached files for the full-text indexing (see
// FullTextWorker). "--test-faults" lets the tests make it crash or hang.
#include "vesk/core/fulltextworker.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtPdf/QPdfDocument>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// QtPdf keeps the text pages of its text calls until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Pdf\n";
}
#endif

int main(int argc, char** argv)
{
    // A worker that crashes leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The answers go out on a private copy of the standard output; whatever
    // the libraries print there goes to the standard error instead.
    const int answers = dup(STDOUT_FILENO);
    if (answers < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    QCoreApplication app(argc, argv);
    const bool testFaults = app.arguments().contains(QStringLiteral("--test-faults"));
    // The PDF library is set up with the first document and torn down with
    // the last; one document kept for the worker's life keeps it set up.
    const QPdfDocument keeper;
    return FullTextWorker::serve(STDIN_FILENO, answers, testFaults);
}
