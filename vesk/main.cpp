#include <QApplication>

#include "startup.h"

#include <sys/resource.h>

namespace {

// Descriptors are a resource the web service's clients make the program take: the
// program takes all the system allows it (the soft limit raised to the hard one),
// and the service keeps its connections within a share of that.
void raiseDescriptorLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

} // namespace

int main(int argc, char** argv)
{
    raiseDescriptorLimit();
    QApplication app(argc, argv);
    return Startup::run();
}
