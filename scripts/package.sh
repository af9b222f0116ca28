#!/usr/bin/env bash
# Builds the Debian package of the phone: a release build of a deployment
# (default: local) in build-<deployment>/, then CPack.  Prints the package's
# path; install it with `apt install ./<that path>`.
#   ZX_DEPLOYMENT=<name>   package deploy/<name>.cmake instead of local
#   ZX_MANIFEST_TOKEN      the release manifest's access token, compiled in;
#                          unset, the package holds no token
#   ZX_BUILD=<folder>      build there instead
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund --loglevel=error

deployment=${ZX_DEPLOYMENT:-local}
build=${ZX_BUILD:-build-$deployment}
# Always configure: the token is read from this environment, never from what an
# earlier configuration of the same folder saw.
cmake -S . -B "$build" -DZX_DEPLOYMENT="$deployment" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/zirvex-phone_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/zirvex-phone_*.deb
