// The worker program "vesk-textworker", installed beside the desktop program:
// reads the text of attached files for the full-text indexing (see
// FullTextWorker) or, with "--draw", opens and draws PDF pages for the file
// viewers (see PdfDrawWorker). "--memory-mb N" caps the memory the worker may
// take (default defaultMemoryMegabytes): past it the library's allocations
// fail, and the file counts as unreadable. "--test-faults" lets the tests make
// the text worker crash or hang.
#include "vesk/core/fulltextworker.h"
#include "vesk/core/pdfdrawworker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QtPdf/QPdfDocument>

#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_WORKER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESK_WORKER_ASAN 1
#endif

#if defined(VESK_WORKER_ASAN)
// QtPdf keeps the text pages of its text calls until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Pdf\n";
}
#endif

namespace {

const qint64 defaultMemoryMegabytes = 768;

qint64 memoryMegabytes(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--memory-mb") == 0) {
            bool ok = false;
            const qint64 value = QByteArray(argv[i + 1]).toLongLong(&ok);
            return ok && value > 0 ? value : defaultMemoryMegabytes;
        }
    }
    return defaultMemoryMegabytes;
}

bool hasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

// The address space is capped before any library is set up. The address
// sanitizer reserves terabytes of address space for itself, so a build with it
// runs without the cap; the program's resident-memory watch stands in for it
// there.
void capMemory(qint64 megabytes)
{
#if defined(VESK_WORKER_ASAN)
    Q_UNUSED(megabytes)
#else
    const rlim_t bytes = rlim_t(megabytes) * 1024 * 1024;
    const rlimit cap{bytes, bytes};
    setrlimit(RLIMIT_AS, &cap);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // A worker that crashes leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    capMemory(memoryMegabytes(argc, argv));
    // The answers go out on a private copy of the standard output; whatever
    // the libraries print there goes to the standard error instead.
    const int answers = dup(STDOUT_FILENO);
    if (answers < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    if (hasArgument(argc, argv, "--draw")) {
        // A page's picture is megabytes: a larger pipe takes it in fewer
        // turns of the program's event loop.
        fcntl(answers, F_SETPIPE_SZ, 1024 * 1024);
        // Drawing needs the GUI module's images and fonts, not a screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const QPdfDocument keeper;
        return PdfDrawWorker::serve(STDIN_FILENO, answers);
    }
    QCoreApplication app(argc, argv);
    const bool testFaults = app.arguments().contains(QStringLiteral("--test-faults"));
    // The PDF library is set up with the first document and torn down with
    // the last; one document kept for the worker's life keeps it set up.
    const QPdfDocument keeper;
    return FullTextWorker::serve(STDIN_FILENO, answers, testFaults);
}
