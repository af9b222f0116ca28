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
# The local relay's password (a secret of this machine's state, outside the
# repository) is the build's, unless the environment gives one.
if [ "$deployment" = local ] && [ -z "${ZX_TURN_PASSWORD:-}" ]; then
  ZX_TURN_PASSWORD=$(bash scripts/local-sip.sh turn-password)
  export ZX_TURN_PASSWORD
fi
cmake -S . -B "$build" -DZX_DEPLOYMENT="$deployment" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ "$deployment" = local ]; then
  bash scripts/local-sip.sh start
fi

# The web engine's sandbox cannot run as root.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# Without a display, run headless rather than fail.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  where="without a window (no display found: QT_QPA_PLATFORM=offscreen)"
elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
  where="in a window on Wayland display $WAYLAND_DISPLAY"
else
  where="in a window on display ${DISPLAY:-?}"
fi
if [ "$deployment" = local ]; then
  user=1001
  password=$(awk -v u=$user '$1 == u { print $2 }' sip/local-accounts)
  echo "Zirvex Phone runs $where. Sign in with domain 127.0.0.1, extension $user, password $password; call 9196 to hear yourself."
else
  echo "Zirvex Phone runs $where."
fi
exec "$build/zirvex-phone"
