// A program whose settings another program changed since it read them
// stores nothing wrong in the full-text index: the other program removes
// 年度 and gives its physical column to a new column 附注 that it fills, or
// only removes 年度. The rows where the other program removes the category
// are in tst_indexremovedcategory.cpp.

#include "indexfollowkit.h"

using namespace IndexFollowKit;

class TestIndexStaleSettings : public IndexFollowTest
{
    Q_OBJECT

private slots:
    void staleProgramStoresNothingWrong_data();
    void staleProgramStoresNothingWrong();
};

void TestIndexStaleSettings::staleProgramStoresNothingWrong_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("work");
    for (const char* work : {"index run", "run flags", "completion"})
        QTest::newRow(qPrintable(QStringLiteral("reuse year / %1").arg(work))) << "reuse year" << work;
    QTest::newRow("remove year / next start") << "remove year"
                                              << "next start";
}

void TestIndexStaleSettings::staleProgramStoresNothingWrong()
{
    checkStaleProgram();
}

int main(int argc, char** argv)
{
    return testOrOtherMain<TestIndexStaleSettings>(argc, argv, isOtherProgram, otherProgram);
}

#include "tst_indexstalesettings.moc"
