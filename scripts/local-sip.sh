#!/usr/bin/env bash
# The local deployment's SIP service for a first run of the phone: Kamailio on
# wss://127.0.0.1:7443/ws with the development accounts of sip/local-accounts,
# plus the echo extension (9196), which answers and sends your audio back.
#
#   scripts/local-sip.sh start    start both in the background (no-op if running)
#   scripts/local-sip.sh stop     stop both
#   scripts/local-sip.sh status   tell what runs; exit 0 only if both run
#   scripts/local-sip.sh forget   stop, untrust the CA in $HOME, delete the state
#
# State (CA, certificate, logs, pid files) lives in
# ${XDG_STATE_HOME:-~/.local/state}/zirvex-phone-sip, never in the repository.
# `start` makes the CA trusted for Chromium run with this $HOME (the NSS store
# ~/.pki/nssdb, which Qt WebEngine reads); the CA is name-constrained to
# 127.0.0.1, ::1 and localhost, so it can vouch for nothing else.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
state=${ZX_SIP_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/zirvex-phone-sip}
port=${ZX_SIP_PORT:-7443}
wss="wss://127.0.0.1:$port/ws"
accounts=$root/sip/local-accounts
echo_user=9196

alive() { # pidfile: its process runs and is ours (kamailio, or node with echo.js)
  local pid
  [[ -s $1 ]] && pid=$(<"$1") && [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null \
    && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -Eq 'kamailio|run-kamailio\.sh|sip/echo\.js'
}

stop_one() { # name pidfile
  local pid i
  if alive "$2"; then
    pid=$(<"$2")
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    # Each was started as the leader of its own session: end what is left of it.
    kill -KILL -- "-$pid" 2>/dev/null || true
    echo "$1 stopped"
  fi
  rm -f "$2"
}

status() {
  local ok=0
  if alive "$state/kamailio.pid"; then
    echo "SIP service: running (pid $(<"$state/kamailio.pid")) on $wss"
  else
    echo "SIP service: stopped"; ok=1
  fi
  if alive "$state/echo.pid"; then
    echo "echo extension $echo_user: running (pid $(<"$state/echo.pid"))"
  else
    echo "echo extension $echo_user: stopped"; ok=1
  fi
  echo "logs: $state/kamailio.log, $state/echo.log"
  return $ok
}

start() {
  command -v kamailio >/dev/null || { echo "kamailio is missing: run scripts/install-deps.sh" >&2; exit 1; }
  command -v certutil >/dev/null || { echo "certutil is missing: run scripts/install-deps.sh" >&2; exit 1; }
  mkdir -p "$state"
  chmod 700 "$state"

  "$root/sip/make-certs.sh" "$state/certs"
  "$root/sip/trust-ca.sh" "$HOME" "$state/certs/ca.pem"

  if alive "$state/kamailio.pid"; then
    echo "SIP service already running"
  else
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "port $port on 127.0.0.1 is taken by another program" >&2
      exit 1
    fi
    setsid "$root/sip/run-kamailio.sh" "$port" "$state/certs/server.pem" "$state/certs/server.key" \
      "$accounts" "$state/run" >>"$state/kamailio.log" 2>&1 </dev/null &
    echo $! >"$state/kamailio.pid"
    local i
    for ((i = 0; i < 100; i++)); do
      alive "$state/kamailio.pid" || break
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
      sleep 0.05
    done
    if ! alive "$state/kamailio.pid" || ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "the SIP service did not start; the end of $state/kamailio.log:" >&2
      tail -n 20 "$state/kamailio.log" >&2
      stop_one "SIP service" "$state/kamailio.pid" >/dev/null
      exit 1
    fi
    echo "SIP service started on $wss"
  fi

  if alive "$state/echo.pid"; then
    echo "echo extension already running"
  else
    [[ -d $root/node_modules/puppeteer-core && -d $root/node_modules/esbuild ]] \
      || { echo "node_modules is missing: run npm ci in $root" >&2; exit 1; }
    local password
    password=$(awk -v u="$echo_user" '$1 == u { print $2 }' "$accounts")
    setsid node "$root/sip/echo.js" "$wss" "$state/certs/ca.pem" "$echo_user" "$password" \
      >>"$state/echo.log" 2>&1 </dev/null &
    echo $! >"$state/echo.pid"
    echo "echo extension $echo_user starting (log: $state/echo.log)"
  fi

  echo "accounts (domain 127.0.0.1), from sip/local-accounts:"
  awk '!/^[ \t]*(#|$)/ { printf "  %s  password %s\n", $1, $2 }' "$accounts"
}

case ${1-} in
  start) start ;;
  stop)
    stop_one "echo extension" "$state/echo.pid"
    stop_one "SIP service" "$state/kamailio.pid"
    ;;
  status) status ;;
  forget)
    stop_one "echo extension" "$state/echo.pid"
    stop_one "SIP service" "$state/kamailio.pid"
    "$root/sip/trust-ca.sh" --remove "$HOME"
    rm -rf "$state"
    echo "CA untrusted and $state removed"
    ;;
  *)
    echo "usage: $0 start|stop|status|forget" >&2
    exit 2
    ;;
esac
