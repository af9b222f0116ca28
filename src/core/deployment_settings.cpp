/*
 * Fills the settings struct by position, so these values must follow the order of its fields.
 */
#include "deployment_settings.h"

#include "ca_bundle.h"
#include "deployment.h"

namespace zx {

DeploymentSettings compiledDeployment() {
    return {deployment::kPortalUrl, deployment::kManifestAddress, deployment::kDownloadUrl,
            deployment::kUpdatePlatformKey, deployment::kVersion, carriedRootCertificates()};
}

}  // namespace zx
