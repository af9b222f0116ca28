#pragma once
// The host's texts, UTF-8 in std::string, as Qt's strings.

#include <QString>

#include <string_view>

namespace zx {

inline QString qtText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace zx
