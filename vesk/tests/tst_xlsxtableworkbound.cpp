// The bound of work of a load, by the import page's reader and the report
// view alike: passed by many shared strings, and, lowered for the test,
// looked at where the work is counted.

#include "xlsxtablemodeltestkit.h"

using namespace QXlsx;
using namespace XlsxTableModelTestKit;

class TestXlsxTableWorkBound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sharedStringsAtTheLoadsOwnBound();
    void workCheckedWhereCounted_data();
    void workCheckedWhereCounted();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestXlsxTableWorkBound::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// 49 M shared strings of one character are refused at the load's own bound
// of work: each string is held once, its text shared.
void TestXlsxTableWorkBound::sharedStringsAtTheLoadsOwnBound()
{
    readByBoth(path(QStringLiteral("hostile.xlsx")), HostileWorkbooks::sharedStrings(49000000),
               QStringLiteral("文件部件 xl/sharedStrings.xml 不予读取：要读取的文字与标记过多"), false);
}

// The bound of work is looked at where the work is counted: in a run of
// white space, after the last element, in a tag's attributes; the refusal
// names the part that holds what was refused, the same in both readers. At
// a bound of 16 M, runs of 64 MB and tags whose attribute names of 1,000
// bytes differ only at their end are refused; a run of 1 MB is read.
void TestXlsxTableWorkBound::workCheckedWhereCounted_data()
{
    using namespace HostileWorkbooks;
    bothReadersColumns();
    const QString tooMuch = QStringLiteral(" 不予读取：要读取的文字与标记过多，超过一次读取的上限");
    const QString inSheet = QStringLiteral("工作表“S1”无法读取：文件部件 xl/worksheets/sheet1.xml") + tooMuch;
    const QString inStrings = QStringLiteral("文件部件 xl/sharedStrings.xml") + tooMuch;
    const qint64 run = qint64(64) << 20;
    QTest::newRow("64 MB of white space in the sheet data") << blankRun(BlankRun::InSheetData, run) << inSheet << false;
    QTest::newRow("64 MB of white space after the sheet") << blankRun(BlankRun::AfterSheet, run) << inSheet << false;
    QTest::newRow("64 MB of white space between two rows of a prefixed sheet")
        << blankRun(BlankRun::BetweenRows, run, true) << inSheet << false;
    QTest::newRow("64 MB of white space after the shared strings")
        << blankRun(BlankRun::AfterStrings, run) << inStrings << false;
    QTest::newRow("1 MB of white space in the sheet data")
        << blankRun(BlankRun::InSheetData, 1 << 20) << QString() << true;
    for (const bool prefixed : {false, true})
        QTest::addRow("rows of 255 attributes of 1,000-byte names%s", prefixed ? ", prefixed" : "")
            << attributeTags(AttributeTags::Rows, 8, longNamedAttributes(255, 1000, false), prefixed) << inSheet
            << false;
}

void TestXlsxTableWorkBound::workCheckedWhereCounted()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, refusal);
    QFETCH(bool, reportOpens);
    readByBoth(path(QStringLiteral("hostile.xlsx")), workbook, refusal, reportOpens, qint64(16) << 20);
}

QTEST_MAIN(TestXlsxTableWorkBound)
#include "tst_xlsxtableworkbound.moc"
