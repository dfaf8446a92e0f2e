#ifndef TESTOROTHERMAIN_H
#define TESTOROTHERMAIN_H

#include <QApplication>
#include <QStringList>
#include <QTest>

namespace ShellTestKit {

// main() of a test program whose tests start it again as another program on
// the same data directory: when isOther says the arguments are that program's,
// other runs with them and its result is the exit code; else Test's tests run.
template <typename Test>
int testOrOtherMain(int argc, char** argv, bool (*isOther)(const QStringList&), int (*other)(const QStringList&))
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (isOther(args))
        return other(args);
    Test test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

} // namespace ShellTestKit

#endif // TESTOROTHERMAIN_H
