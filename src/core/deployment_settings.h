#pragma once
// The settings of a deployment as the commands use them: the compiled-in
// ones in the program, a test server's in tests.

#include <string_view>

namespace zx {

struct DeploymentSettings {
    std::string_view portalUrl;        // https://host of the provider portal
    std::string_view manifestAddress;  // holds the manifest's access token: never log or show it
    std::string_view downloadUrl;
    std::string_view updatePlatformKey;
    std::string_view version;          // the program's
    std::string_view caPem;            // the root certificates HTTPS requests trust
};

// This build's deployment (deploy/<name>.cmake) and its carried roots.
DeploymentSettings compiledDeployment();

}  // namespace zx
