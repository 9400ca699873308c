#include "kernel/base/Adler32.h"

#include <zlib.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KV_ADLER_VECTOR 1
#endif

namespace {

constexpr uint32_t kBase = 65521; // the largest prime below 2^16
// The most 32-byte rounds before the sums must be reduced: zlib's 5552
// bytes keep every 32-bit lane below 2^32 in the worst case (all 0xFF).
constexpr size_t kRoundsPerReduction = 5552 / 32;

#ifdef KV_ADLER_VECTOR

__attribute__((target("ssse3"))) uint32_t HorizontalSum(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Whole 32-byte rounds; the bytes left over go to zlib. Per round the byte
// sum goes to s1 and the bytes weighted 32 down to 1 to s2, plus 32 times
// s1 as it stood before the round.
__attribute__((target("ssse3"))) uint32_t AdlerVector(uint32_t adler, const uint8_t* p, size_t length)
{
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    size_t rounds = length / 32;
    const __m128i weightsHigh = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i weightsLow = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    while (rounds > 0) {
        size_t n = rounds < kRoundsPerReduction ? rounds : kRoundsPerReduction;
        rounds -= n;
        __m128i before = _mm_set_epi32(0, 0, 0, static_cast<int>(s1 * n)); // s1 before each round, summed
        __m128i sum1 = zero;
        __m128i sum2 = _mm_set_epi32(0, 0, 0, static_cast<int>(s2));
        do {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            before = _mm_add_epi32(before, sum1);
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(a, zero));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(a, weightsHigh), ones));
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(b, zero));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(b, weightsLow), ones));
            p += 32;
        } while (--n > 0);
        sum2 = _mm_add_epi32(sum2, _mm_slli_epi32(before, 5));
        s1 = (s1 + HorizontalSum(sum1)) % kBase;
        s2 = HorizontalSum(sum2) % kBase;
    }
    const size_t rest = length % 32;
    return Adler32Plain((s2 << 16) | s1, p, rest);
}

#if defined(__x86_64__)
// Two 256-bit registers per 64-byte round, their byte sums added to s1 at
// once: a third of the SSSE3 loop's instructions. 64-bit builds only:
// 32-bit Windows compilers do not keep the stack aligned for 256-bit
// values.
#define KV_ADLER_AVX2 1

// zlib's bound, in whole 64-byte rounds.
constexpr size_t kWideRoundsPerReduction = 5552 / 64;

__attribute__((target("avx2"))) uint32_t HorizontalSum256(__m256i v)
{
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

__attribute__((target("avx2"))) uint32_t AdlerVector256(uint32_t adler, const uint8_t* p, size_t length)
{
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    size_t rounds = length / 64;
    const __m256i weightsHigh = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                                                 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33);
    const __m256i weightsLow = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                                15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    while (rounds > 0) {
        size_t n = rounds < kWideRoundsPerReduction ? rounds : kWideRoundsPerReduction;
        rounds -= n;
        __m256i before = _mm256_setr_epi32(static_cast<int>(s1 * n), 0, 0, 0, 0, 0, 0, 0);
        __m256i sum1 = zero;
        __m256i sum2 = _mm256_setr_epi32(static_cast<int>(s2), 0, 0, 0, 0, 0, 0, 0);
        __m256i sum2Low = zero;
        do {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            before = _mm256_add_epi32(before, sum1);
            sum1 = _mm256_add_epi32(sum1, _mm256_add_epi32(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero)));
            sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(_mm256_maddubs_epi16(a, weightsHigh), ones));
            sum2Low = _mm256_add_epi32(sum2Low, _mm256_madd_epi16(_mm256_maddubs_epi16(b, weightsLow), ones));
            p += 64;
        } while (--n > 0);
        sum2 = _mm256_add_epi32(_mm256_add_epi32(sum2, sum2Low), _mm256_slli_epi32(before, 6));
        s1 = (s1 + HorizontalSum256(sum1)) % kBase;
        s2 = HorizontalSum256(sum2) % kBase;
    }
    return Adler32Plain((s2 << 16) | s1, p, length % 64);
}

bool HasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

bool HasSsse3()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

#endif

} // namespace

uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t length)
{
    // zlib takes at most a uInt per call.
    while (length > 0) {
        const uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        adler = static_cast<uint32_t>(adler32(adler, data, n));
        data += n;
        length -= n;
    }
    return adler;
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length)
{
#ifdef KV_ADLER_AVX2
    if (length >= 64 && HasAvx2())
        return AdlerVector256(adler, data, length);
#endif
#ifdef KV_ADLER_VECTOR
    if (length >= 64 && HasSsse3())
        return AdlerVector(adler, data, length);
#endif
    return Adler32Plain(adler, data, length);
}
