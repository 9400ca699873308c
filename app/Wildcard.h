#pragma once
// The file filter's name-mask test: '*' any run, '?' one character, '#' one
// digit; letters compare without regard to case. A mask matches anywhere
// inside the name and need not reach its end; a mask with a '*' not at its
// start, or with '?' or '#' and no '*', is anchored at the name's start.
#include <string_view>

bool MatchWildcard(std::u16string_view name, std::u16string_view mask);
