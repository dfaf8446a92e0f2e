/*
 * Checks CjkTokenizer's two modes on short and long inputs. Document mode gives each position of a
 * run of Chinese characters or punctuation the pair starting there and the character alone,
 * written as pair|character. Query mode gives the tokens a phrase must match at consecutive
 * positions. It also checks joinRuns, which drops white space inside runs, and that long texts
 * give the same tokens as the text normalised whole, in QString or UTF-8 form. A last case checks
 * that one very long word is cut to a fixed length.
 */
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
    void longTexts_data();
    void longTexts();
    void longWord();
};

void TestCjkTokenizer::documentTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");

    // A run of three. The first two positions hold the pair starting there and that character; the
    // last position has no pair and holds the character alone.
    QTest::newRow("run") << QStringLiteral("档案馆") << QStringList{"档案|档", "案馆|案", "馆"};
    QTest::newRow("single") << QStringLiteral("档") << QStringList{"档"};
    QTest::newRow("latin-case") << QStringLiteral("Archive ABC") << QStringList{"archive", "abc"};
    // Full-width letters and digits become half-width and lower case, and they stay one word.
    QTest::newRow("full-width") << QStringLiteral("ＡＢＣ１２") << QStringList{"abc12"};
    QTest::newRow("mixed") << QStringLiteral("2023年度") << QStringList{"2023", "年度|年", "度"};
    // The full-width comma becomes ',' and counts as part of the run, so it takes a position of
    // its own like a character.
    QTest::newRow("punctuation-in-run") << QStringLiteral("甲，乙") << QStringList{"甲,|甲", ",乙|,", "乙"};
    // The \r\n between two run characters is dropped, so both form one run, unlike a space between
    // Latin words.
    QTest::newRow("line-break-joined") << QStringLiteral("问\r\n题") << QStringList{"问题|问", "题"};
    QTest::newRow("ideographic-space") << QStringLiteral("文\u3000书") << QStringList{"文书|文", "书"};
    QTest::newRow("latin-space-kept") << QStringLiteral("ab cd") << QStringList{"ab", "cd"};
    QTest::newRow("empty") << QString() << QStringList();
    // A control character and a zero-width joiner give no token at all.
    QTest::newRow("controls-only") << QStringLiteral("\u0001\u200d") << QStringList();
    // The variation selector drops out, leaving the two characters adjacent in one run.
    QTest::newRow("variation-selector") << QStringLiteral("葛\uFE00亮") << QStringList{"葛亮|葛", "亮"};
    // A character outside the BMP, stored as a surrogate pair, counts as one run character.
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
    // Only pairs: the first at position 0 and the second at 1 match the document's pairs there;
    // the last character needs no token, since the last pair covers it.
    QTest::newRow("three") << QStringLiteral("档案馆") << QStringList{"档案", "案馆"};
    QTest::newRow("one") << QStringLiteral("档") << QStringList{"档"};
    // Here the run is followed by a word, so its last character is given alone. The word then
    // lands one position later, where the document puts it.
    QTest::newRow("run-then-word") << QStringLiteral("年度2023") << QStringList{"年度", "度", "2023"};
    QTest::newRow("word-then-run") << QStringLiteral("2023年度") << QStringList{"2023", "年度"};
    // A lone quote is kept as a plain token, not dropped.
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

    // The space between two Han characters goes; the one between a digit and a Han character
    // stays.
    QTest::newRow("cjk") << QStringLiteral("2023 年度 报告") << QStringLiteral("2023 年度报告");
    QTest::newRow("latin") << QStringLiteral("annual  report") << QStringLiteral("annual  report");
    // Full-width brackets are run punctuation, so the line break inside them is joined away.
    QTest::newRow("brackets") << QStringLiteral("（问\r\n题）") << QStringLiteral("（问题）");
    // Spaces at the ends are kept, since each has a run character on one side only.
    QTest::newRow("edges") << QStringLiteral(" 档案 ") << QStringLiteral(" 档案 ");
}

void TestCjkTokenizer::joinRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, joined);
    QCOMPARE(CjkTokenizer::joinRuns(text), joined);
}

void TestCjkTokenizer::longTexts_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("repeats");
    // Whether the unit's tokens stand alone: the text's tokens are then the
    // unit's, repeated.
    QTest::addColumn<bool>("separate");

    // Long texts are normalised a few characters at a time: they are cut
    // only where nothing composes across the cut (and a long stretch without
    // such a place before a starter), and the runs and words go on across.
    QTest::newRow("composing characters")
        << QStringLiteral("e\u0301Ａ\uFF9E\u1100\u1161\u11A8 \u0041\u030A\u212B档案\u0308 ") << 500 << true;
    QTest::newRow("runs joined across white space") << QStringLiteral("问\r\n题 2023年度ABC ") << 500 << true;
    // These are 1000 consecutive Han code points from U+4E00, all in the BMP, so each is one
    // QChar. Repeated 5 times they make 5000 characters with no white space.
    QString run;
    for (int i = 0; i < 1000; ++i)
        run += QChar(0x4E00 + i);
    QTest::newRow("one run of Chinese characters") << run << 5 << false;
    QTest::newRow("no place to cut for thousands of characters")
        << QStringLiteral("\u0915\u094D\u0937\u0BCA\u0D4A\u0627\u0653") << 1000 << false;
}

void TestCjkTokenizer::longTexts()
{
    QFETCH(QString, unit);
    QFETCH(int, repeats);
    QFETCH(bool, separate);
    const QString text = unit.repeated(repeats);
    // This is the expected form: NFKC and case folding applied to the whole text at once.
    const QString whole = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    for (const CjkTokenizer::Mode mode : {CjkTokenizer::Document, CjkTokenizer::Query}) {
        const QStringList tokens = CjkTokenizer::tokens(text, mode);
        QVERIFY(!tokens.isEmpty());
        // The same tokens as of the text normalised whole, from either form.
        QCOMPARE(tokens, CjkTokenizer::tokens(whole, mode));
        // The UTF-8 overload must give the same tokens.
        QCOMPARE(CjkTokenizer::tokens(text.toUtf8(), mode), tokens);
        // The separate units end in a space, so their tokens cannot join those of the next
        // repetition.
        if (separate && mode == CjkTokenizer::Document) {
            QStringList repeated;
            const QStringList once = CjkTokenizer::tokens(unit, mode);
            for (int i = 0; i < repeats; ++i)
                repeated += once;
            QCOMPARE(tokens, repeated);
        }
    }
    // Only the long Han run passes this test.
    if (!separate && text.at(0).script() == QChar::Script_Han) {
        // A run gives each character a position: a pair and the character.
        const QStringList tokens = CjkTokenizer::tokens(text, CjkTokenizer::Document);
        // There is one token per character: for 5000 characters, 4999 pair tokens and a final
        // single character.
        QCOMPARE(tokens.size(), text.size());
        for (int i = 0; i + 1 < text.size(); ++i)
            QCOMPARE(tokens.at(i), text.mid(i, 2) + QLatin1Char('|') + text.at(i));
    }
}

void TestCjkTokenizer::longWord()
{
    // FTS5 keeps the first 32,768 bytes of a token; so does the splitting,
    // whose buffer stays that size however long the word.
    const QStringList tokens = CjkTokenizer::tokens(QString(100000, QLatin1Char('a')) + QStringLiteral(" b"),
                                                    CjkTokenizer::Document);
    // The 100000-character word yields one token of exactly 32768 ASCII bytes, and "b" still
    // follows as its own token.
    QCOMPARE(tokens, QStringList({QString(32768, QLatin1Char('a')), QStringLiteral("b")}));
}

// The tests run without any application object.
QTEST_APPLESS_MAIN(TestCjkTokenizer)
#include "tst_cjktokenizer.moc"
