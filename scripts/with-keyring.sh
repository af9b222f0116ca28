#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has its own unlocked
# Secret Service (gnome-keyring), so tests use a real credential store without
# touching the user's.
set -euo pipefail
if [ -z "${ZX_KEYRING_SESSION:-}" ]; then
  exec env ZX_KEYRING_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
keyring_home=$(mktemp -d -t zx-keyring-XXXXXX)
trap 'rm -rf "$keyring_home"' EXIT
# An empty unlock password would create no login collection.
printf 'zx-test-keyring' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home" \
  gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
"$@"
