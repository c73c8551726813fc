#pragma once

#include <QByteArray>

// PBKDF2 with HMAC-SHA1 (RFC 8018), the key derivation of WinZip AES. An archive of many small
// files derives keys for every entry, 1000 rounds of two hashes for each 20 bytes of key, so this
// is what AES archiving of small files waits on.
//
// On processors with the SHA extensions the output blocks are computed two at a time, one hash
// chain each, so that the SHA unit works on one while the other waits on its previous hash;
// elsewhere OpenSSL's SHA-1 computes them one after the other.
enum class Pbkdf2Path
{
    Best,
    Portable
};

void Pbkdf2HmacSha1(const QByteArray& password, const QByteArray& salt, int rounds, unsigned char* out,
                    int size, Pbkdf2Path path = Pbkdf2Path::Best);

// Whether this processor takes the side-by-side path.
bool Pbkdf2HasShaExtensions();
