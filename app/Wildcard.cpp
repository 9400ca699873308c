#include "app/Wildcard.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

char16_t Fold(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

bool MatchWildcard(std::u16string_view name, std::u16string_view maskIn)
{
    // A run of stars means what one star means; only stars would otherwise
    // never end an attempt.
    std::u16string mask;
    mask.reserve(maskIn.size());
    for (char16_t c : maskIn)
        if (!(c == u'*' && !mask.empty() && mask.back() == u'*'))
            mask.push_back(c);
    if (mask.empty() || mask == u"*")
        return true;

    bool hasStar = mask.find(u'*') != std::u16string::npos;
    bool anchored = hasStar ? mask[0] != u'*' : mask.find_first_of(u"?#") != std::u16string::npos;
    const ptrdiff_t N = static_cast<ptrdiff_t>(name.size());
    const ptrdiff_t M = static_cast<ptrdiff_t>(mask.size());
    auto at = [&](ptrdiff_t i) -> char16_t { return i >= 0 && i < N ? name[static_cast<size_t>(i)] : 0; };

    ptrdiff_t n = 0;
    ptrdiff_t s = -1; // where the current attempt began; -1 unset
    bool matching = false;
    // Every attempt moves forward in the name; the cap only guards against
    // a mask that would make one stand still.
    uint64_t budget = (static_cast<uint64_t>(N) + 2) * (static_cast<uint64_t>(M) + 2) * 4;

    ptrdiff_t m = 0;
    bool afterStar = false;
    // The last '*' of the attempt: the mask position after it, whether the
    // attempt was matching there, and where in the name the part after it
    // was last tried (-1 until that part has taken its first character).
    ptrdiff_t starM = -1;
    bool starMatching = false;
    ptrdiff_t starFrom = -1;
    auto tookFirst = [&](ptrdiff_t at) {
        if (starM >= 0 && starFrom < 0)
            starFrom = at;
    };
    // The part after the last '*' failed where it was tried: the star takes
    // one more character and the part is tried again just after it. Each
    // retry starts further on, so the work stays within N * M steps.
    auto retry = [&]() {
        if (starM < 0 || starFrom < 0 || starFrom + 1 >= N)
            return false;
        n = starFrom + 1;
        m = starM;
        matching = starMatching;
        afterStar = true;
        starFrom = -1;
        return true;
    };

    for (;;) {
        if (n < 0)
            n = 0;
        if (n >= N)
            return false;
        m = 0;
        afterStar = false;
        starM = -1;
        for (;;) {
            if (budget-- == 0)
                return false;
            if (m >= M) {
                if (matching)
                    return true;
                break; // a new attempt at n
            }
            char16_t c = mask[static_cast<size_t>(m)];
            if (c == u'?') {
                if (n >= N)
                    return false;
                tookFirst(n);
                // Only a '?' that begins the attempt says where it began.
                if (!matching)
                    s = n;
                ++n;
                ++m;
                // A '*' left alone at the end may take no character.
                if (n >= N && m < M && !(m + 1 == M && mask[static_cast<size_t>(m)] == u'*'))
                    return false;
                if (matching && m >= M)
                    return true;
                matching = true;
                afterStar = false;
            } else if (c == u'#') {
                if (matching && n < N) {
                    tookFirst(n);
                    if (!IsDigit(at(n)) && retry())
                        continue;
                }
                if (anchored && matching && !IsDigit(at(n)))
                    return false;
                if (!matching) {
                    ptrdiff_t p = n;
                    while (p < N && !IsDigit(at(p)))
                        ++p;
                    if (p < N) {
                        n = p;
                        s = n;
                        matching = true;
                        tookFirst(n);
                    }
                } else if (!anchored) {
                    matching = IsDigit(at(n));
                }
                ++m;
                if (matching && m >= M)
                    return true;
                if (n >= N)
                    return false;
                ++n;
                if (!matching) {
                    if (n >= N)
                        return false;
                    break;
                }
                afterStar = false;
            } else if (c == u'*') {
                if (anchored && s != 0)
                    return false;
                ++m;
                if (matching && m >= M)
                    return true;
                afterStar = true;
                starM = m;
                starMatching = matching;
                starFrom = -1;
            } else if (matching && !afterStar) {
                if (n < N && Fold(c) == Fold(at(n))) {
                    ++n;
                    ++m;
                } else {
                    if (retry())
                        continue;
                    if (anchored)
                        return false;
                    if (s >= 0)
                        n = s;
                    else if (n >= N)
                        return false;
                    matching = false;
                    ++n;
                    break;
                }
            } else {
                ptrdiff_t p = n;
                while (p < N && Fold(at(p)) != Fold(c))
                    ++p;
                if (p >= N)
                    return false;
                tookFirst(p);
                if (!afterStar)
                    s = p - m;
                matching = true;
                afterStar = false;
                n = p + 1;
                ++m;
            }
        }
    }
}
