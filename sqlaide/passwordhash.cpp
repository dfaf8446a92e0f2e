/*
 * Creates and checks salted PBKDF2-SHA256 password hashes, stored as the marker, the iteration
 * count, the base64 salt and the base64 key separated by '$'. hash() and verify() both go through
 * derive(), which counts each derivation in an atomic shared by the process. verify() compares
 * through equalBytes(), which walks every byte, and a value without the marker is compared as
 * clear text.
 */
#include "passwordhash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

#include <atomic>

namespace {

const QLatin1String kMarker("pbkdf2-sha256$");
const int kSaltBytes = 16;
const int kKeyBytes = 32;
// Stored iteration counts outside this range are refused rather than computed.
const int kMaxIterations = 10000000;

std::atomic<quint64> derivations{0};

QByteArray derive(const QString& clear, const QByteArray& salt, int iterations, int bytes)
{
    ++derivations;
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, clear.toUtf8(), salt, iterations,
                                              static_cast<quint64>(bytes));
}

bool equalBytes(const QByteArray& a, const QByteArray& b)
{
    // Walks the longer of the two so that the time does not depend on where
    // they differ.
    const int n = qMax(a.size(), b.size());
    // Starting from the xor of the lengths makes any length difference fail: "ab" against "abc"
    // gives 2 ^ 3 = 1 before a byte is compared.
    unsigned int diff = static_cast<unsigned int>(a.size() ^ b.size());
    for (int i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b.at(i)) : 0;
        diff |= static_cast<unsigned int>(x ^ y);
    }
    return diff == 0;
}

} // namespace

QString PasswordHash::hash(const QString& clear)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // Each 32-bit random value fills four salt bytes, lowest byte first: the pass at i = 12 writes
    // bytes 12 to 15, so four values cover the 16 bytes.
    for (int i = 0; i < kSaltBytes; i += 4) {
        const quint32 r = QRandomGenerator::system()->generate();
        for (int k = 0; k < 4 && i + k < kSaltBytes; ++k)
            salt[i + k] = static_cast<char>((r >> (8 * k)) & 0xff);
    }
    const QByteArray key = derive(clear, salt, Iterations, kKeyBytes);
    return kMarker + QString::number(Iterations) + QLatin1Char('$') + QString::fromLatin1(salt.toBase64())
           + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

bool PasswordHash::verify(const QString& clear, const QString& stored)
{
    if (!isHashed(stored))
        return equalBytes(clear.toUtf8(), stored.toUtf8());

    // After the marker, "100000$<salt>$<key>" splits into exactly three parts; any other count is
    // refused.
    const QStringList parts = stored.mid(kMarker.size()).split(QLatin1Char('$'));
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts.at(0).toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(1).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(2).toLatin1());
    if (salt.isEmpty() || expected.isEmpty() || expected.size() > 64)
        return false;
    // The key is derived at the stored key's own length, at most 64 bytes, so a stored 32-byte key
    // is checked against a fresh 32-byte key.
    const QByteArray key = derive(clear, salt, iterations, expected.size());
    return equalBytes(key, expected);
}

QString PasswordHash::decoy()
{
    // Salt and key are fixed random bytes; no password derives this key.
    return kMarker + QString::number(Iterations)
           + QLatin1String("$u9FZx2QJm0cK7b1S4dVt8w==$J3x0cRk1Qm9Wb2FhZ0N5d1ZxR3ZrTjRyUXJmT0hXb2M=");
}

quint64 PasswordHash::derivationCount()
{
    return derivations.load();
}

bool PasswordHash::isHashed(const QString& stored)
{
    return stored.startsWith(kMarker);
}
