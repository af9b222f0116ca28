#!/usr/bin/env bash
# Builds and runs the phone.  With the default (local) deployment it first
# starts the local SIP service and the echo extension on this machine's
# loopback, so that a first run gives a phone that registers.
#   ZX_DEPLOYMENT=<name>  build with deploy/<name>.cmake instead of local
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund --loglevel=error

deployment=${ZX_DEPLOYMENT:-local}
build=build-$deployment
cmake -S . -B "$build" -DZX_DEPLOYMENT="$deployment" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ "$deployment" = local ]; then
  bash scripts/local-sip.sh start
fi

# The web engine's sandbox cannot run as root.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# Without a display, run headless rather than fail.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running without a window (QT_QPA_PLATFORM=offscreen)." >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/zirvex-phone"
