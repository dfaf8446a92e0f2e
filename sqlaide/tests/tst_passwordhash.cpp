/*
 * Checks PasswordHash with Qt Test: a new hash carries a scheme and iteration prefix and a salt
 * drawn on each call, stored text without that prefix is compared as plain text, and text that has
 * the prefix but is incomplete or out of range rejects every password. The two data-driven tests
 * take their rows from the matching _data functions.
 */
#include "sqlaide/passwordhash.h"

#include <QtTest>

class TestPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    void hashVerifies();
    void saltDiffers();
    void clearStoredValues_data();
    void clearStoredValues();
    void malformedHashes_data();
    void malformedHashes();
};

void TestPasswordHash::hashVerifies()
{
    // The password mixes ASCII and Chinese text, so non-ASCII input is covered; the checks below
    // show the stored value holds none of it and that a password one character short, or empty,
    // fails.
    const QString stored = PasswordHash::hash(QStringLiteral("Admin@123 密码"));
    QVERIFY(PasswordHash::isHashed(stored));
    QVERIFY(stored.startsWith(QStringLiteral("pbkdf2-sha256$100000$")));
    QVERIFY(!stored.contains(QStringLiteral("Admin@123")));
    QVERIFY(PasswordHash::verify(QStringLiteral("Admin@123 密码"), stored));
    QVERIFY(!PasswordHash::verify(QStringLiteral("Admin@123 密"), stored));
    QVERIFY(!PasswordHash::verify(QString(), stored));
}

void TestPasswordHash::saltDiffers()
{
    const QString a = PasswordHash::hash(QStringLiteral("same"));
    const QString b = PasswordHash::hash(QStringLiteral("same"));
    // Two hashes of one password differ, so each call draws its own salt, and both still verify.
    QVERIFY(a != b);
    QVERIFY(PasswordHash::verify(QStringLiteral("same"), a));
    QVERIFY(PasswordHash::verify(QStringLiteral("same"), b));
}

void TestPasswordHash::clearStoredValues_data()
{
    QTest::addColumn<QString>("clear");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("equal") << "abc"
                           << "abc" << true;
    QTest::newRow("case") << "abc"
                          << "ABC" << false;
    QTest::newRow("prefix") << "ab"
                            << "abc" << false;
    QTest::newRow("longer") << "abcd"
                            << "abc" << false;
    QTest::newRow("empty both") << ""
                                << "" << true;
    QTest::newRow("empty stored") << "x"
                                  << "" << false;
    QTest::newRow("chinese") << "管理员"
                             << "管理员" << true;
}

void TestPasswordHash::clearStoredValues()
{
    QFETCH(QString, clear);
    QFETCH(QString, stored);
    QFETCH(bool, accepted);
    // None of these rows carry the hash marker, so verify compares exactly and case-sensitively;
    // an empty password matches an empty stored value.
    QVERIFY(!PasswordHash::isHashed(stored));
    QCOMPARE(PasswordHash::verify(clear, stored), accepted);
}

void TestPasswordHash::malformedHashes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("marker only") << "pbkdf2-sha256$";
    QTest::newRow("no hash") << "pbkdf2-sha256$100000$c2FsdA==";
    QTest::newRow("zero iterations") << "pbkdf2-sha256$0$c2FsdA==$aGFzaA==";
    QTest::newRow("huge iterations") << "pbkdf2-sha256$2000000000$c2FsdA==$aGFzaA==";
    QTest::newRow("text iterations") << "pbkdf2-sha256$many$c2FsdA==$aGFzaA==";
    QTest::newRow("empty salt") << "pbkdf2-sha256$10$$aGFzaA==";
}

void TestPasswordHash::malformedHashes()
{
    QFETCH(QString, stored);
    // Each row still counts as hashed, even the bare marker, so verify has to reject it and must
    // not fall back to a plain comparison.
    QVERIFY(PasswordHash::isHashed(stored));
    // A damaged hash never lets a password in, not even the stored text itself.
    QVERIFY(!PasswordHash::verify(QString(), stored));
    QVERIFY(!PasswordHash::verify(stored, stored));
}

QTEST_GUILESS_MAIN(TestPasswordHash)
#include "tst_passwordhash.moc"
