#include "shared/TextSearch.h"

#include <cstring>

namespace {

// Writes `text` folded to `out`, which has room for as many bytes: folding keeps every character's
// length. Russian capitals are two bytes in UTF-8: А–П (D0 90–9F) become а–п (D0 B0–BF), Р–Я
// (D0 A0–AF) become р–я (D1 80–8F), Ё (D0 81) becomes ё (D1 91). Each byte's result depends
// only on itself and its neighbours (D0 is never a continuation byte), so the loop has no state
// and no branches, and the compiler turns it into vector code (the file is built with -O3): a
// search reads some 100 MB of journal text.
inline unsigned char foldByte(unsigned char previous, unsigned char byte, unsigned char next)
{
    // Byte arithmetic only, so that a vector holds as many bytes as it can.
    using u8 = unsigned char;
    const bool afterD0 = previous == 0xD0;
    const u8 upperLatin = u8(byte - 'A') < 26 ? 32 : 0;
    const u8 leadToD1 = (byte == 0xD0) & ((u8(next - 0xA0) < 16) | (next == 0x81)) ? 1 : 0;
    const u8 firstHalf = afterD0 & (u8(byte - 0x90) < 16) ? 0x20 : 0;  // А–П
    const u8 secondHalf = afterD0 & (u8(byte - 0xA0) < 16) ? 0x20 : 0; // Р–Я
    const u8 yo = afterD0 & (byte == 0x81) ? 0x10 : 0;                 // Ё
    return u8(byte + upperLatin + leadToD1 + firstHalf - secondHalf + yo);
}

void fold(std::string_view text, char* out)
{
    const size_t size = text.size();
    if (size == 0)
        return;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* to = reinterpret_cast<unsigned char*>(out);
    to[0] = foldByte(0, in[0], size > 1 ? in[1] : 0);
    for (size_t i = 1; i + 1 < size; ++i)
        to[i] = foldByte(in[i - 1], in[i], in[i + 1]);
    if (size > 1)
        to[size - 1] = foldByte(in[size - 2], in[size - 1], 0);
}

} // namespace

std::string FoldForSearch(std::string_view utf8)
{
    std::string folded(utf8.size(), '\0');
    fold(utf8, folded.data());
    return folded;
}

bool ContainsFolded(std::string_view haystack, std::string_view foldedNeedle)
{
    if (foldedNeedle.empty())
        return true;
    if (haystack.size() < foldedNeedle.size())
        return false;
    // One buffer per thread, reused from row to row of a search.
    thread_local std::string folded;
    if (folded.size() < haystack.size())
        folded.resize(haystack.size());
    fold(haystack, folded.data());
    // glibc's memmem (two-way search) does not stumble over the lead bytes that every Russian
    // letter shares, as a search for the first byte would.
    return ::memmem(folded.data(), haystack.size(), foldedNeedle.data(), foldedNeedle.size()) != nullptr;
}
