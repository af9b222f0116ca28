#!/usr/bin/env bash
# Builds the benchmark programs and prints every figure.  Figures only: this
# never fails on a number, and it is not part of the test run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
npm ci --no-audit --no-fund --loglevel=error
build=build-bench
cmake -S . -B "$build" -DZX_DEPLOYMENT=test -DZX_AUTOMATION=ON -DZX_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target zirvex-phone bare_webview history_bench contacts_bench chats_bench
export ZX_APP="$PWD/$build/zirvex-phone" QTWEBENGINE_DISABLE_SANDBOX=1
echo "== history store"
"$build/bench/history_bench"
echo "== contacts store"
"$build/bench/contacts_bench"
echo "== chat store"
"$build/bench/chats_bench"
echo "== host"
node bench/host_bench.js
echo "== quitting"
bash scripts/with-keyring.sh node bench/quit_bench.js
echo "== registration and call set-up"
bash scripts/with-keyring.sh node bench/sip_bench.js
echo "== sleep, wake and the network"
bash scripts/with-keyring.sh node bench/desktop_signals_bench.js
echo "== a silent connection and the network's return (behind the network rig)"
unshare -n -- bash -c 'ip link set lo up && exec "$@"' network bash scripts/with-keyring.sh node bench/network_bench.js
echo "== call set-up through the TURN relay against direct (behind the network rig)"
unshare -n -- bash -c 'ip link set lo up && exec "$@"' network bash scripts/with-keyring.sh node bench/relay_bench.js
echo "== the call audio mixer's added delay"
bash scripts/with-keyring.sh node bench/mixing_bench.js
echo "== memory over 500 answered calls, plain and with a recorded conference every tenth (in a network of its own)"
for mixed in 0 1; do
  ZX_SOAK_MIXED=$mixed unshare -n -- bash -c 'ip link set lo up && exec "$@"' soak \
    bash scripts/with-keyring.sh node bench/call_soak.js
done
echo "== chat flood"
bash scripts/with-keyring.sh node bench/chat_flood.js
echo "== conversations"
bash scripts/with-keyring.sh node bench/chats_app_bench.js
echo "== vCard import"
node bench/vcard_cards.js
echo "== contacts"
bash scripts/with-keyring.sh node bench/contacts_app_bench.js
