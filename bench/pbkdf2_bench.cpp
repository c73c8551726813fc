// Key derivation of WinZip AES entries: microseconds per entry on each path, beside OpenSSL's own
// PBKDF2. An AES archive of N small files spends N times this on its workers.
#include <chrono>
#include <cstdio>

#include <openssl/evp.h>

#include <QByteArray>

#include "agent/zip/Pbkdf2Sha1.h"

namespace {

// Gives the mean over all entries, measured on a steady clock that changes of the system time
// cannot disturb. The cost of building each salt is included, equally for every path.
template<typename Derive>
double microsecondsPerEntry(int entries, Derive derive)
{
    const auto start = std::chrono::steady_clock::now();
    // Each entry gets its own 16-byte salt, padded on the left: entry 7 has fifteen "s" and then
    // "7". No derivation can thus reuse the result of the one before.
    for (int i = 0; i < entries; ++i)
        derive(QByteArray::number(i).rightJustified(16, 's'));
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / entries;
}

} // namespace

int main()
{
    const QByteArray password = "bench-Pass-1";
    constexpr int Entries = 2000;
    std::printf("SHA extensions: %s\n", Pbkdf2HasShaExtensions() ? "yes" : "no");
    for (const int keySize : {16, 32}) {
        // An entry needs an encryption key and an authentication key of keySize bytes each, plus a
        // 2-byte password check: 34 bytes for AES-128 and 66 for AES-256, which is the size of
        // out.
        const int size = 2 * keySize + 2;
        unsigned char out[66];
        const double best = microsecondsPerEntry(Entries, [&](const QByteArray& salt) {
            Pbkdf2HmacSha1(password, salt, 1000, out, size, Pbkdf2Path::Best);
        });
        const double portable = microsecondsPerEntry(Entries, [&](const QByteArray& salt) {
            Pbkdf2HmacSha1(password, salt, 1000, out, size, Pbkdf2Path::Portable);
        });
        const double openssl = microsecondsPerEntry(Entries, [&](const QByteArray& salt) {
            PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                                   reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                   1000, size, out);
        });
        std::printf("AES-%d entry keys: %.1f us (one chain at a time %.1f us, OpenSSL %.1f us)\n",
                    keySize * 8, best, portable, openssl);
    }
    return 0;
}
