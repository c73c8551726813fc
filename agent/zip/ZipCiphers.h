#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>

// The two ZIP encryptions the archiver writes: the traditional PKWARE stream cipher and WinZip's
// AES (AES-CTR with a little-endian counter, HMAC-SHA1 over the ciphertext, keys from PBKDF2).
// Each object encrypts one entry, in order; none is shared between threads.

// The traditional cipher. Weak, kept for readers that know nothing else.
class PkwareCipher final
{
public:
    explicit PkwareCipher(const QByteArray& password);
    // The 12-byte header that starts the entry's data: random bytes ending in `check`.
    QByteArray header(std::uint8_t check);
    void encrypt(char* data, qsizetype size);

private:
    void update(std::uint8_t plain);
    std::uint32_t m_keys[3];
};

// WinZip AES-128 or AES-256 for one entry.
class AesCipher final
{
public:
    // The keys derived from the password and a fresh salt (PBKDF2-HMAC-SHA1, 1000 rounds): the
    // slow part, done on a worker.
    struct Keys
    {
        int strength = 3; // 1: AES-128, 3: AES-256
        QByteArray salt;
        QByteArray encryption;
        QByteArray authentication;
        QByteArray verifier; // 2 bytes
    };
    static Keys derive(const QByteArray& password, int strength);

    explicit AesCipher(const Keys& keys);
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // The salt and password verifier that start the entry's data.
    QByteArray header() const;
    // Encrypts in place and feeds the ciphertext to the authentication code.
    bool encrypt(char* data, qsizetype size);
    // The 10-byte authentication code that ends the entry's data.
    QByteArray finish();

    static constexpr int SaltSize(int strength) { return strength == 1 ? 8 : 16; }

private:
    struct State;
    Keys m_keys;
    std::unique_ptr<State> m_state;
};

// Random bytes from the system's generator.
QByteArray RandomBytes(int size);
