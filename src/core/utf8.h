#pragma once

#include <cstddef>
#include <string_view>

namespace zx {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// Characters (code points) of valid UTF-8: what a length limit counts.
std::size_t codePointCount(std::string_view bytes);

}  // namespace zx
