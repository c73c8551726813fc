#include "agent/zip/ZipCiphers.h"

#include "agent/zip/Pbkdf2Sha1.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <QtEndian>

namespace {

std::uint32_t crcByte(std::uint32_t crc, std::uint8_t byte)
{
    static const z_crc_t* table = get_crc_table();
    return std::uint32_t(table[(crc ^ byte) & 0xff]) ^ (crc >> 8);
}

// The HMAC implementation, looked up once per thread: the lookup costs more than a small entry.
EVP_MAC* hmac()
{
    thread_local const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(
        EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    return mac.get();
}

} // namespace

QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), size) != 1)
        qFatal("the system's random generator failed");
    return bytes;
}

PkwareCipher::PkwareCipher(const QByteArray& password)
    : m_keys{0x12345678u, 0x23456789u, 0x34567890u}
{
    for (const char c : password)
        update(std::uint8_t(c));
}

void PkwareCipher::update(std::uint8_t plain)
{
    m_keys[0] = crcByte(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xff)) * 134775813u + 1;
    m_keys[2] = crcByte(m_keys[2], std::uint8_t(m_keys[1] >> 24));
}

void PkwareCipher::encrypt(char* data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const std::uint32_t temp = (m_keys[2] | 2) & 0xffff;
        const std::uint8_t stream = std::uint8_t((temp * (temp ^ 1)) >> 8);
        const std::uint8_t plain = std::uint8_t(data[i]);
        data[i] = char(plain ^ stream);
        update(plain);
    }
}

QByteArray PkwareCipher::header(std::uint8_t check)
{
    QByteArray header = RandomBytes(12);
    header[11] = char(check);
    encrypt(header.data(), header.size());
    return header;
}

struct AesCipher::State
{
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC_CTX* mac = nullptr;
    std::uint64_t counter = 0;     // of the last block made
    unsigned char stream[16] = {}; // what is left of the last block's key stream
    int used = 16;
    std::vector<unsigned char> counters; // a batch of counter blocks and their key stream
    std::vector<unsigned char> batch;
};

AesCipher::Keys AesCipher::derive(const QByteArray& password, int strength)
{
    Keys keys;
    keys.strength = strength;
    const int keySize = strength == 1 ? 16 : 32;
    keys.salt = RandomBytes(SaltSize(strength));
    QByteArray derived(2 * keySize + 2, Qt::Uninitialized);
    Pbkdf2HmacSha1(password, keys.salt, 1000, reinterpret_cast<unsigned char*>(derived.data()),
                   int(derived.size()));
    keys.encryption = derived.left(keySize);
    keys.authentication = derived.mid(keySize, keySize);
    keys.verifier = derived.right(2);
    return keys;
}

AesCipher::AesCipher(const Keys& keys)
    : m_keys(keys)
    , m_state(std::make_unique<State>())
{
    // CTR with WinZip's little-endian counter: the counter blocks are made here and encrypted in
    // bulk with ECB, which OpenSSL pipelines as well as its own CTR.
    m_state->cipher = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(m_state->cipher, keys.strength == 1 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(keys.encryption.constData()), nullptr);
    EVP_CIPHER_CTX_set_padding(m_state->cipher, 0);
    m_state->mac = EVP_MAC_CTX_new(hmac());
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_MAC_init(m_state->mac, reinterpret_cast<const unsigned char*>(keys.authentication.constData()),
                 size_t(keys.authentication.size()), params);
}

AesCipher::~AesCipher()
{
    EVP_MAC_CTX_free(m_state->mac);
    EVP_CIPHER_CTX_free(m_state->cipher);
}

QByteArray AesCipher::header() const
{
    return m_keys.salt + m_keys.verifier;
}

bool AesCipher::encrypt(char* data, qsizetype size)
{
    State& s = *m_state;
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    qsizetype done = 0;
    // What is left of the last block's key stream.
    while (done < size && s.used < 16)
        bytes[done++] ^= s.stream[s.used++];
    // Whole blocks, a batch at a time; the buffers grow to what the entry needs, as an archive of
    // small files makes an AesCipher for each.
    constexpr qsizetype Batch = 4096;
    const size_t needed = size_t(std::min<qsizetype>((size - done) / 16, Batch) * 16);
    if (s.counters.size() < needed) {
        s.counters.resize(needed);
        s.batch.resize(needed);
    }
    unsigned char* counters = s.counters.data();
    unsigned char* stream = s.batch.data();
    while (size - done >= 16) {
        const qsizetype blocks = std::min<qsizetype>((size - done) / 16, Batch);
        std::memset(counters, 0, size_t(blocks * 16));
        for (qsizetype b = 0; b < blocks; ++b)
            qToLittleEndian<quint64>(++s.counter, counters + b * 16);
        int out = 0;
        if (EVP_EncryptUpdate(s.cipher, stream, &out, counters, int(blocks * 16)) != 1 || out != blocks * 16)
            return false;
        for (qsizetype i = 0; i < blocks * 16; ++i)
            bytes[done + i] ^= stream[i];
        done += blocks * 16;
    }
    // A last partial block keeps the rest of its key stream for the next call.
    if (done < size) {
        unsigned char counter[16] = {};
        qToLittleEndian<quint64>(++s.counter, counter);
        int out = 0;
        if (EVP_EncryptUpdate(s.cipher, s.stream, &out, counter, 16) != 1 || out != 16)
            return false;
        s.used = 0;
        while (done < size)
            bytes[done++] ^= s.stream[s.used++];
    }
    return EVP_MAC_update(s.mac, bytes, size_t(size)) == 1;
}

QByteArray AesCipher::finish()
{
    unsigned char code[EVP_MAX_MD_SIZE];
    size_t length = 0;
    EVP_MAC_final(m_state->mac, code, &length, sizeof code);
    return QByteArray(reinterpret_cast<const char*>(code), 10);
}
