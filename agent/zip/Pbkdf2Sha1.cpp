#include "agent/zip/Pbkdf2Sha1.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The low-level SHA-1 calls, which OpenSSL 3 marks deprecated, carry no provider dispatch: for the
// 20-byte messages of PBKDF2 that dispatch costs more than the hashing. They also give the keyed
// states' chaining values, which the side-by-side path starts from.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <QtEndian>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define MST_SHA_EXTENSIONS 1
#endif

namespace {

// The HMAC key's inner and outer blocks, hashed once for all rounds.
struct KeyedStates
{
    SHA_CTX inner;
    SHA_CTX outer;
};

KeyedStates keyedStates(const QByteArray& password)
{
    unsigned char key[SHA_CBLOCK] = {};
    if (password.size() > SHA_CBLOCK)
        SHA1(reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()), key);
    else
        std::memcpy(key, password.constData(), size_t(password.size()));
    unsigned char inner[SHA_CBLOCK];
    unsigned char outer[SHA_CBLOCK];
    for (int i = 0; i < SHA_CBLOCK; ++i) {
        inner[i] = key[i] ^ 0x36;
        outer[i] = key[i] ^ 0x5c;
    }
    KeyedStates states;
    SHA1_Init(&states.inner);
    SHA1_Update(&states.inner, inner, sizeof inner);
    SHA1_Init(&states.outer);
    SHA1_Update(&states.outer, outer, sizeof outer);
    return states;
}

// One HMAC of a message under the keyed states.
void hmac(const KeyedStates& keys, const unsigned char* message, size_t size, unsigned char* mac)
{
    SHA_CTX hash = keys.inner;
    SHA1_Update(&hash, message, size);
    SHA1_Final(mac, &hash);
    hash = keys.outer;
    SHA1_Update(&hash, mac, SHA_DIGEST_LENGTH);
    SHA1_Final(mac, &hash);
}

// The first round of output block `block`: the HMAC of the salt and the block's number.
void firstRound(const KeyedStates& keys, const QByteArray& salt, quint32 block, unsigned char* u)
{
    QByteArray message = salt;
    message.resize(salt.size() + 4);
    qToBigEndian(block, message.data() + salt.size());
    hmac(keys, reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), u);
}

// Appends an output block to the key, as much of it as the key still takes.
void takeBlock(const unsigned char* t, unsigned char*& out, int& size)
{
    const int taken = std::min(size, SHA_DIGEST_LENGTH);
    std::memcpy(out, t, size_t(taken));
    out += taken;
    size -= taken;
}

void portableBlock(const KeyedStates& keys, const QByteArray& salt, int rounds, quint32 block,
                   unsigned char* t)
{
    unsigned char u[SHA_DIGEST_LENGTH];
    firstRound(keys, salt, block, u);
    std::memcpy(t, u, sizeof u);
    for (int round = 1; round < rounds; ++round) {
        hmac(keys, u, sizeof u, u);
        for (int k = 0; k < SHA_DIGEST_LENGTH; ++k)
            t[k] ^= u[k];
    }
}

#ifdef MST_SHA_EXTENSIONS

// SHA-1 on the SHA extensions, with the state in two registers as the instructions want it: A, B,
// C, D from the high lane down, and E alone in the high lane of the other. A digest read as
// big-endian words is then already the first 20 bytes of the next message block, so the rounds
// of PBKDF2 never leave the registers.
#define SHA_TARGET __attribute__((target("sha,sse4.1")))
#define SHA_INLINE SHA_TARGET inline __attribute__((always_inline))

// Rounds 4·Group to 4·Group+3 of K independent hashes; `prev` holds each hash's A, B, C, D from
// before the previous group (its E before group 0), `msg` the last four message words groups.
template<int Group, int K>
SHA_INLINE void roundGroup(__m128i (&abcd)[K], __m128i (&prev)[K], __m128i (&msg)[K][4])
{
    for (int k = 0; k < K; ++k) {
        __m128i e;
        if constexpr (Group == 0) {
            e = _mm_add_epi32(prev[k], msg[k][0]);
        } else {
            if constexpr (Group >= 4) {
                const __m128i w = _mm_xor_si128(
                    _mm_sha1msg1_epu32(msg[k][Group % 4], msg[k][(Group + 1) % 4]), msg[k][(Group + 2) % 4]);
                msg[k][Group % 4] = _mm_sha1msg2_epu32(w, msg[k][(Group + 3) % 4]);
            }
            e = _mm_sha1nexte_epu32(prev[k], msg[k][Group % 4]);
        }
        prev[k] = abcd[k];
        abcd[k] = _mm_sha1rnds4_epu32(abcd[k], e, Group / 5);
    }
}

template<int K, std::size_t... Group>
SHA_INLINE void allGroups(__m128i (&abcd)[K], __m128i (&prev)[K], __m128i (&msg)[K][4],
                          std::index_sequence<Group...>)
{
    (roundGroup<int(Group), K>(abcd, prev, msg), ...);
}

// One compression of K hashes side by side; each waits on its own previous step, so the others
// fill the SHA units meanwhile.
template<int K>
SHA_INLINE void compress(__m128i (&abcd)[K], __m128i (&e)[K], __m128i (&msg)[K][4])
{
    __m128i startAbcd[K];
    __m128i prev[K];
    for (int k = 0; k < K; ++k) {
        startAbcd[k] = abcd[k];
        prev[k] = e[k];
    }
    allGroups<K>(abcd, prev, msg, std::make_index_sequence<20>{});
    for (int k = 0; k < K; ++k) {
        e[k] = _mm_sha1nexte_epu32(prev[k], e[k]);
        abcd[k] = _mm_add_epi32(abcd[k], startAbcd[k]);
    }
}

// Output blocks `block` to `block`+K-1, each a chain of `rounds` HMACs, into `t`.
template<int K>
SHA_TARGET void sideBySide(const KeyedStates& keys, const QByteArray& salt, int rounds, quint32 block,
                           unsigned char (&t)[K][SHA_DIGEST_LENGTH])
{
    const __m128i innerAbcd =
        _mm_set_epi32(int(keys.inner.h0), int(keys.inner.h1), int(keys.inner.h2), int(keys.inner.h3));
    const __m128i innerE = _mm_set_epi32(int(keys.inner.h4), 0, 0, 0);
    const __m128i outerAbcd =
        _mm_set_epi32(int(keys.outer.h0), int(keys.outer.h1), int(keys.outer.h2), int(keys.outer.h3));
    const __m128i outerE = _mm_set_epi32(int(keys.outer.h4), 0, 0, 0);
    // A 20-byte message after the 64-byte key block: the padding bit, then the length in bits.
    const __m128i padding = _mm_set_epi32(0, int(0x80000000u), 0, 0);
    const __m128i length = _mm_set_epi32(0, 0, 0, (SHA_CBLOCK + SHA_DIGEST_LENGTH) * 8);
    const __m128i zero = _mm_setzero_si128();

    __m128i uAbcd[K];
    __m128i uE[K];
    __m128i tAbcd[K];
    __m128i tE[K];
    for (int k = 0; k < K; ++k) {
        unsigned char u[SHA_DIGEST_LENGTH];
        firstRound(keys, salt, block + quint32(k), u);
        uAbcd[k] = _mm_set_epi32(int(qFromBigEndian<quint32>(u)), int(qFromBigEndian<quint32>(u + 4)),
                                 int(qFromBigEndian<quint32>(u + 8)), int(qFromBigEndian<quint32>(u + 12)));
        uE[k] = _mm_set_epi32(int(qFromBigEndian<quint32>(u + 16)), 0, 0, 0);
        tAbcd[k] = uAbcd[k];
        tE[k] = uE[k];
    }
    for (int round = 1; round < rounds; ++round) {
        __m128i abcd[K];
        __m128i e[K];
        __m128i msg[K][4];
        for (int k = 0; k < K; ++k) {
            abcd[k] = innerAbcd;
            e[k] = innerE;
            msg[k][0] = uAbcd[k];
            msg[k][1] = _mm_or_si128(uE[k], padding);
            msg[k][2] = zero;
            msg[k][3] = length;
        }
        compress<K>(abcd, e, msg);
        for (int k = 0; k < K; ++k) {
            msg[k][0] = abcd[k];
            msg[k][1] = _mm_or_si128(e[k], padding);
            msg[k][2] = zero;
            msg[k][3] = length;
            abcd[k] = outerAbcd;
            e[k] = outerE;
        }
        compress<K>(abcd, e, msg);
        for (int k = 0; k < K; ++k) {
            uAbcd[k] = abcd[k];
            uE[k] = e[k];
            tAbcd[k] = _mm_xor_si128(tAbcd[k], abcd[k]);
            tE[k] = _mm_xor_si128(tE[k], e[k]);
        }
    }
    for (int k = 0; k < K; ++k) {
        alignas(16) quint32 words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), tAbcd[k]);
        for (int w = 0; w < 4; ++w)
            qToBigEndian(words[3 - w], t[k] + 4 * w);
        _mm_store_si128(reinterpret_cast<__m128i*>(words), tE[k]);
        qToBigEndian(words[3], t[k] + 16);
    }
}

bool detectShaExtensions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSSE3) || !(ecx & bit_SSE4_1))
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & bit_SHA) != 0;
}

#endif

} // namespace

bool Pbkdf2HasShaExtensions()
{
#ifdef MST_SHA_EXTENSIONS
    static const bool has = detectShaExtensions();
    return has;
#else
    return false;
#endif
}

void Pbkdf2HmacSha1(const QByteArray& password, const QByteArray& salt, int rounds, unsigned char* out,
                    int size, Pbkdf2Path path)
{
    const KeyedStates keys = keyedStates(password);
    rounds = std::max(rounds, 1);
    quint32 block = 1;
#ifdef MST_SHA_EXTENSIONS
    if (path == Pbkdf2Path::Best && Pbkdf2HasShaExtensions()) {
        // Two chains side by side. The SHA unit would take a third while each waits on its
        // previous step, but three chains' state no longer fits the sixteen registers the SHA
        // instructions can name, and the spilling costs more than the third chain gains.
        while (size > SHA_DIGEST_LENGTH) {
            unsigned char t[2][SHA_DIGEST_LENGTH];
            sideBySide<2>(keys, salt, rounds, block, t);
            takeBlock(t[0], out, size);
            takeBlock(t[1], out, size);
            block += 2;
        }
        if (size > 0) {
            unsigned char t[1][SHA_DIGEST_LENGTH];
            sideBySide<1>(keys, salt, rounds, block, t);
            takeBlock(t[0], out, size);
        }
        return;
    }
#endif
    Q_UNUSED(path);
    for (; size > 0; ++block) {
        unsigned char t[SHA_DIGEST_LENGTH];
        portableBlock(keys, salt, rounds, block, t);
        takeBlock(t, out, size);
    }
}
