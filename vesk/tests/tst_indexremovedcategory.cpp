// A program whose category another program removed since it read its
// settings stores nothing wrong in the full-text index, and flags none of
// the category's records. The rows where the other program changes the
// category's columns are in tst_indexstalesettings.cpp.

#include "indexfollowkit.h"

using namespace IndexFollowKit;

class TestIndexRemovedCategory : public IndexFollowTest
{
    Q_OBJECT

private slots:
    void staleProgramStoresNothingWrong_data();
    void staleProgramStoresNothingWrong();
};

void TestIndexRemovedCategory::staleProgramStoresNothingWrong_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("work");
    for (const char* work : {"index run", "run flags", "completion"})
        QTest::newRow(qPrintable(QStringLiteral("remove category / %1").arg(work))) << "remove category" << work;
}

void TestIndexRemovedCategory::staleProgramStoresNothingWrong()
{
    checkStaleProgram();
}

int main(int argc, char** argv)
{
    return testOrOtherMain<TestIndexRemovedCategory>(argc, argv, isOtherProgram, otherProgram);
}

#include "tst_indexremovedcategory.moc"
