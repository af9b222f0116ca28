#pragma once

#include <string_view>

namespace zx {

// The root certificates the program trusts for its HTTPS requests (PEM),
// carried inside the executable: the deployment's ZX_CA_BUNDLE at build time.
std::string_view carriedRootCertificates();

}  // namespace zx
