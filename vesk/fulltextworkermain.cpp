// The worker program "vesk-textworker", installed beside the desktop program:
// reads the text of attached files for the full-text indexing (see
// FullTextWorker) or, with "--draw", opens and draws PDF pages for the file
// viewers (see PdfDrawWorker). "--memory-mb N" caps the memory the worker may
// take (default defaultMemoryMegabytes): past it the library's allocations
// fail, and the file counts as unreadable; the text worker ends a file's range
// of pages at half of it (see FullTextWorker's Resume). "--parent-pid N" names
// the program that started the worker: the worker ends with it, and at once
// when it has ended already. "--range-pages N" ends the text worker's range of
// a file's pages after N pages, whatever its memory (see FullTextWorker's
// Resume). "--test-faults" lets the tests make the text worker crash or hang.
#include "vesk/core/fulltextworker.h"
#include "vesk/core/pdfdrawworker.h"
#include "vesk/core/workermemory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtPdf/QPdfDocument>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/prctl.h>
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
// Processor time a worker may use in all: a backstop for a worker that spins
// with no program left to stop it. An honest file takes seconds (a text PDF
// of 4,000 pages under ten), a page drawn a fraction of one.
const rlim_t cpuSeconds = 30 * 60;

// The positive number after the argument name; 0 when none.
qint64 numberArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0) {
            bool ok = false;
            const qint64 value = QByteArray(argv[i + 1]).toLongLong(&ok);
            return ok && value > 0 ? value : 0;
        }
    }
    return 0;
}

qint64 memoryMegabytes(int argc, char** argv)
{
    const qint64 value = numberArgument(argc, argv, "--memory-mb");
    return value > 0 ? value : defaultMemoryMegabytes;
}

bool hasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

// The address space is capped before any library is set up; true when it is.
// The address sanitizer reserves terabytes of address space for itself, so a
// build with it runs without the cap; the program's resident-memory watch
// stands in for it there.
bool capMemory(qint64 megabytes)
{
#if defined(VESK_WORKER_ASAN)
    Q_UNUSED(megabytes)
    return false;
#else
    const rlim_t bytes = rlim_t(megabytes) * 1024 * 1024;
    const rlimit cap{bytes, bytes};
    return setrlimit(RLIMIT_AS, &cap) == 0;
#endif
}

// The system kills the worker when the program that started it ends, so that
// a worker stuck in a file never outlives it. The program may have ended
// before the request: the worker then has another parent already, and false
// is returned.
bool endWithParent(int argc, char** argv)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    const qint64 parent = numberArgument(argc, argv, "--parent-pid");
    return parent == 0 || qint64(getppid()) == parent;
}

// True while the worker's memory is below half its cap: its resident memory,
// and its address space where that is capped.
bool withinRange(qint64 capMegabytes, bool addressCapped)
{
    qint64 resident = 0;
    qint64 address = 0;
    if (!WorkerMemory::read(qint64(getpid()), &resident, nullptr, &address))
        return true;
    const qint64 used = addressCapped ? qMax(resident, address) : resident;
    return used < capMegabytes * 1024 / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (!endWithParent(argc, argv))
        return 1;
    // A worker that crashes leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Past the soft limit the system ends the worker; past the hard one, a
    // few seconds later, it kills it.
    const rlimit cpu{cpuSeconds, cpuSeconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
    const qint64 megabytes = memoryMegabytes(argc, argv);
    const bool addressCapped = capMemory(megabytes);
    // The answers go out on a private copy of the standard output; whatever
    // the libraries print there goes to the standard error instead.
    const int answers = dup(STDOUT_FILENO);
    if (answers < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    // A page's picture, or a file's text, is megabytes: a larger pipe takes
    // it in fewer turns of the program, each a wait for the scheduler on a
    // busy machine.
    fcntl(answers, F_SETPIPE_SZ, 1024 * 1024);
    if (hasArgument(argc, argv, "--draw")) {
        // Drawing needs the GUI module's images and fonts, not a screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const QPdfDocument keeper;
        return PdfDrawWorker::serve(STDIN_FILENO, answers);
    }
    QCoreApplication app(argc, argv);
    FullTextWorker::Options options;
    options.testFaults = hasArgument(argc, argv, "--test-faults");
    options.rangePages = int(qMin<qint64>(numberArgument(argc, argv, "--range-pages"), 1 << 30));
    options.memoryWithinRange = [megabytes, addressCapped]() { return withinRange(megabytes, addressCapped); };
    // The PDF library is set up with the first document and torn down with
    // the last; one document kept for the worker's life keeps it set up.
    const QPdfDocument keeper;
    return FullTextWorker::serve(STDIN_FILENO, answers, options);
}
