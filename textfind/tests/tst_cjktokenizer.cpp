#include "textfind/cjktokenizer.h"

#include <QtTest>

class TestCjkTokenizer : public QObject
{
    Q_OBJECT

private slots:
    void documentTokens_data();
    void documentTokens();
    void queryTokens_data();
    void queryTokens();
    void joinRuns_data();
    void joinRuns();
};

void TestCjkTokenizer::documentTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");

    QTest::newRow("run") << QStringLiteral("档案馆") << QStringList{"档案|档", "案馆|案", "馆"};
    QTest::newRow("single") << QStringLiteral("档") << QStringList{"档"};
    QTest::newRow("latin-case") << QStringLiteral("Archive ABC") << QStringList{"archive", "abc"};
    QTest::newRow("full-width") << QStringLiteral("ＡＢＣ１２") << QStringList{"abc12"};
    QTest::newRow("mixed") << QStringLiteral("2023年度") << QStringList{"2023", "年度|年", "度"};
    QTest::newRow("punctuation-in-run") << QStringLiteral("甲，乙") << QStringList{"甲,|甲", ",乙|,", "乙"};
    QTest::newRow("line-break-joined") << QStringLiteral("问\r\n题") << QStringList{"问题|问", "题"};
    QTest::newRow("ideographic-space") << QStringLiteral("文\u3000书") << QStringList{"文书|文", "书"};
    QTest::newRow("latin-space-kept") << QStringLiteral("ab cd") << QStringList{"ab", "cd"};
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("controls-only") << QStringLiteral("\u0001\u200d") << QStringList();
    QTest::newRow("variation-selector") << QStringLiteral("葛\uFE00亮") << QStringList{"葛亮|葛", "亮"};
    QTest::newRow("surrogate-pair") << QStringLiteral("𠀀中") << QStringList{"𠀀中|𠀀", "中"};
}

void TestCjkTokenizer::documentTokens()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(CjkTokenizer::tokens(text, CjkTokenizer::Document), tokens);
}

void TestCjkTokenizer::queryTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");

    // Positions must line up with those of the document tokens above.
    QTest::newRow("two") << QStringLiteral("档案") << QStringList{"档案"};
    QTest::newRow("three") << QStringLiteral("档案馆") << QStringList{"档案", "案馆"};
    QTest::newRow("one") << QStringLiteral("档") << QStringList{"档"};
    QTest::newRow("run-then-word") << QStringLiteral("年度2023") << QStringList{"年度", "度", "2023"};
    QTest::newRow("word-then-run") << QStringLiteral("2023年度") << QStringList{"2023", "年度"};
    QTest::newRow("quote") << QStringLiteral("\"") << QStringList{"\""};
}

void TestCjkTokenizer::queryTokens()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(CjkTokenizer::tokens(text, CjkTokenizer::Query), tokens);
}

void TestCjkTokenizer::joinRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("joined");

    QTest::newRow("cjk") << QStringLiteral("2023 年度 报告") << QStringLiteral("2023 年度报告");
    QTest::newRow("latin") << QStringLiteral("annual  report") << QStringLiteral("annual  report");
    QTest::newRow("brackets") << QStringLiteral("（问\r\n题）") << QStringLiteral("（问题）");
    QTest::newRow("edges") << QStringLiteral(" 档案 ") << QStringLiteral(" 档案 ");
}

void TestCjkTokenizer::joinRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, joined);
    QCOMPARE(CjkTokenizer::joinRuns(text), joined);
}

QTEST_APPLESS_MAIN(TestCjkTokenizer)
#include "tst_cjktokenizer.moc"
