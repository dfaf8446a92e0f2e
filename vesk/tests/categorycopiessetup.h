#ifndef CATEGORYCOPIESSETUP_H
#define CATEGORYCOPIESSETUP_H

// The common start of page tests that work on copied categories: a shown main
// window logged in as admin, with the unit of copyStandardCategories.

#include "categorycopies.h"
#include "shelltestkit.h"

#include <QLoggingCategory>
#include <QtTest>

namespace CategoryCopies {

// Starts the fixture's window, logs in as admin, shows the window and copies
// the standard categories named as given; returns the copies' ids in that
// order. Debug lines are silenced (imports write one a row). Each step is
// checked as in a test function; after a failure, already reported, the list
// is empty.
inline QStringList startWithCopies(ShellTestKit::WindowFixture& fx, const QStringList& names)
{
    QStringList ids;
    [&]() {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        QVERIFY(fx.start());
        QVERIFY(fx.loginAs(QStringLiteral("admin"), ShellTestKit::adminPassword()));
        fx.window->show();
        ids = copyStandardCategories(fx.window->context()->business, names);
        QCOMPARE(ids.size(), names.size());
    }();
    return QTest::currentTestFailed() ? QStringList() : ids;
}

} // namespace CategoryCopies

#endif // CATEGORYCOPIESSETUP_H
