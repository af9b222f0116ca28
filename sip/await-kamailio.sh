#!/usr/bin/env bash
# Waits until a Kamailio started by run-kamailio.sh is ready: its process is
# alive and its TLS port completes a handshake.  Used by scripts/local-sip.sh
# and by the end-to-end tests' SIP server, so both start it the same way.
#
#   await-kamailio.sh PID PORT LOG [SECONDS]
#
# Exit 0 when ready.  Otherwise exit 1 after saying why on standard error (the
# process ended, or the deadline passed) with the end of LOG; the caller owns
# the process and stops it.
set -euo pipefail

if (($# < 3 || $# > 4)); then
  echo "usage: $0 PID PORT LOG [SECONDS]" >&2
  exit 2
fi
pid=$1 port=$2 log=$3 seconds=${4:-15}

# Alive by pid: a process that has ended but was not yet reaped (state Z) is
# not alive.  Right after the caller's fork it may still be the shell that is
# about to exec Kamailio, which is fine: only the pid matters here.
alive() {
  local stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

handshake() {
  timeout 2 openssl s_client -connect "127.0.0.1:$port" -servername localhost </dev/null >/dev/null 2>&1
}

fail() {
  echo "the SIP service did not start ($1); the end of $log:" >&2
  tail -n 20 "$log" >&2 2>/dev/null || true
  exit 1
}

deadline=$((SECONDS + seconds))
while :; do
  alive || fail "it exited"
  if handshake; then
    alive || fail "it exited"
    exit 0
  fi
  ((SECONDS < deadline)) || fail "no TLS on 127.0.0.1:$port within ${seconds} s"
  sleep 0.1
done
