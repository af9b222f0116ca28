#pragma once

#include <string_view>

namespace zx {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

}  // namespace zx
