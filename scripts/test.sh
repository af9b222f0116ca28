#!/usr/bin/env bash
# Builds the phone and runs every test: the lint rules, the host's unit tests
# (CTest), the page's rules and the desktop metadata checks (node's test
# runner), and the end-to-end tests that drive the real app against a real
# SIP server and install, run and remove the Debian package.  Installs what it needs first.
# The tests themselves run in a private network namespace with only loopback,
# so nothing they start can reach another machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund --loglevel=error

build=build-test
cmake -S . -B "$build" -DZX_DEPLOYMENT=test -DZX_AUTOMATION=ON -DZX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
# The local deployment as scripts/run.sh builds it, with the test hooks, for
# the test of the README's path.
local_build=build-local-test
cmake -S . -B "$local_build" -DZX_DEPLOYMENT=local -DZX_AUTOMATION=ON >/dev/null
cmake --build "$local_build" -j"$(nproc)" --target zirvex-phone

# The package: a release build of the local deployment.  Its folder is first
# configured with a token, as for a provider release; the package, made
# without ZX_MANIFEST_TOKEN, must not keep that token (its test looks for it).
export ZX_TOKEN_CANARY="zx-canary-$RANDOM$RANDOM"
ZX_MANIFEST_TOKEN=$ZX_TOKEN_CANARY cmake -S . -B build-package -DZX_DEPLOYMENT=local -DCMAKE_BUILD_TYPE=Release >/dev/null
env -u ZX_MANIFEST_TOKEN ZX_BUILD=build-package bash scripts/package.sh
ZX_PACKAGE=$(ls "$PWD"/build-package/zirvex-phone_*.deb)
export ZX_PACKAGE
# Its test installs the package and removes it again, also when it fails; if
# the test itself is cut short, the package goes here (after any package test
# of another checkout, which holds the same lock).
package_installed() { dpkg-query -W -f='${Status}' zirvex-phone 2>/dev/null | grep -q 'ok installed'; }
if ! package_installed; then
  trap 'flock /run/lock/zirvex-phone-package-test.lock bash -c "$(declare -f package_installed); package_installed && apt-get purge -y -q zirvex-phone >/dev/null" || true' EXIT
fi

export ZX_APP="$PWD/$build/zirvex-phone"
export ZX_LOCAL_APP="$PWD/$local_build/zirvex-phone"
export QTWEBENGINE_DISABLE_SANDBOX=1   # tests run as root
# Inside the namespace a veth pair (both ends inside) holds the default
# route, as on a real machine: until microphone access is granted the web view
# offers ICE candidates only on the default route's interface.  Nothing sent
# there leaves the namespace.
isolated_network='ip link set lo up && ip link add zx0 type veth peer name zx1 && ip addr add 192.0.2.1/24 dev zx0 && ip link set zx0 up && ip link set zx1 up && ip route add default dev zx0'
run_isolated() {
  if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    unshare -n -- bash -c "$isolated_network"' && exec "$@"' isolated "$@"
  else
    "$@"
  fi
}

# The network cases (e2e/network/) in a namespace of their own with only
# loopback: their rig adds a second namespace and the veth between the two,
# and breaks that network on purpose.
run_network() {
  if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    unshare -n -- bash -c 'ip link set lo up && exec "$@"' network "$@"
  else
    "$@"
  fi
}

# Every test has a time limit, far under CI's 90 minutes: a hang fails by
# its own name and the run goes on.  The host's tests take seconds (60 s
# each, tests/CMakeLists.txt); a node test or hook takes at most a minute
# (4 minutes each, testkit/time_limit.js), a file at most two (10 minutes
# each).  A phone that stops answering its bridge fails its test within
# seconds, with its threads' stacks (testkit/app/host_watch.js).
ctest_limit=(--timeout 60)
node_limits=(--test-timeout=600000 --require "$PWD/testkit/time_limit.js")

status=0
echo "== lint: keys written twice and import cycles (eslint.config.mjs)"
node_modules/.bin/eslint --max-warnings=0 . || status=1
echo "== host unit tests"
run_isolated bash scripts/with-keyring.sh ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${ctest_limit[@]}" ||
  status=1
if compgen -G "test/*.test.js" >/dev/null; then
  echo "== page rules and desktop metadata"
  run_isolated node --test "${node_limits[@]}" test/*.test.js || status=1
fi
echo "== end to end"
run_isolated bash scripts/with-keyring.sh node --test --test-concurrency=1 "${node_limits[@]}" e2e/*.test.js || status=1
echo "== end to end: the network cases"
run_network bash scripts/with-keyring.sh node --test --test-concurrency=1 "${node_limits[@]}" e2e/network/ || status=1
exit $status
