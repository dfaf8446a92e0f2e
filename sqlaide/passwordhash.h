#ifndef PASSWORDHASH_H
#define PASSWORDHASH_H

#include <QString>

// Salted password hashes: PBKDF2-HMAC-SHA256 with a random salt per hash.
// Stored form: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
class PasswordHash
{
public:
    static const int Iterations = 100000;

    // A new salted hash of the clear password.
    static QString hash(const QString& clear);

    // True when clear is the password of stored. A stored value without the hash
    // marker is a password kept in clear and must equal clear exactly.
    // Comparisons take constant time.
    static bool verify(const QString& clear, const QString& stored);

    // True when stored carries the hash marker.
    static bool isHashed(const QString& stored);

    // A stored hash of no password anybody has, with the standard iteration count:
    // verifying against it costs what verifying a real one costs.
    static QString decoy();

    // How many key derivations ran in this process (each verify of a hashed value,
    // each hash), for checks that two paths cost the same hashing.
    static quint64 derivationCount();
};

#endif // PASSWORDHASH_H
