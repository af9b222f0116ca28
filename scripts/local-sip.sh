#!/usr/bin/env bash
# The local deployment's SIP service for a first run of the phone: Kamailio on
# wss://127.0.0.1:7443/ws with the development accounts of sip/local-accounts,
# the echo extension (9196), which answers and sends your audio back, and a
# TURN relay (coturn) on 127.0.0.1, UDP and TCP 3478 and TLS 5349, for the
# deployment's ZX_TURN.
#
#   scripts/local-sip.sh start          start all three in the background (no-op if running)
#   scripts/local-sip.sh stop           stop them
#   scripts/local-sip.sh status         tell what runs; exit 0 only if all run
#   scripts/local-sip.sh turn-password  print the relay's password (made once), which
#                                       scripts/run.sh hands the build as ZX_TURN_PASSWORD
#   scripts/local-sip.sh forget         stop, untrust the CA in $HOME, delete the state
#
# State (CA, certificate, relay password, logs, pid files) lives in
# ${XDG_STATE_HOME:-~/.local/state}/zirvex-phone-sip, never in the repository.
# `start` makes the CA trusted for Chromium run with this $HOME (the NSS store
# ~/.pki/nssdb, which Qt WebEngine reads); the CA is name-constrained to
# 127.0.0.1, ::1 and localhost, so it can vouch for nothing else.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/sip/local-state.sh"
state=$zx_local_sip_state
port=${ZX_SIP_PORT:-7443}
wss="wss://127.0.0.1:$port/ws"
accounts=$root/sip/local-accounts
echo_user=9196
turn_port=${ZX_TURN_PORT:-3478}
turn_tls_port=${ZX_TURN_TLS_PORT:-5349}
turn_user=zirvex   # deploy/local.cmake's ZX_TURN_USER

pid_running() { # pid: the process has not ended (one ended but not yet reaped has)
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

running() { # pidfile: the process it names has not ended
  [[ -s $1 && $(<"$1") =~ ^[0-9]+$ ]] && pid_running "$(<"$1")"
}

ours() { # pidfile: running, and still one of ours (a pid file may outlive its process)
  running "$1" && tr '\0' ' ' <"/proc/$(<"$1")/cmdline" 2>/dev/null \
    | grep -Eq 'kamailio|run-kamailio\.sh|sip/echo\.js|turnserver|run-coturn\.sh'
}

# The relay's password: made once, owner-only, in the state folder.
turn_password() {
  mkdir -p "$state"
  chmod 700 "$state"
  if [[ ! -s $state/turn-password ]]; then
    (umask 077; openssl rand -hex 16 >"$state/turn-password")
  fi
  cat "$state/turn-password"
}

stop_pid() { # name pid: ends the session the process leads (each was started with setsid)
  local i
  kill -TERM "$2" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do pid_running "$2" || break; sleep 0.1; done
  kill -KILL -- "-$2" 2>/dev/null || true
  echo "$1 stopped"
}

stop_one() { # name pidfile
  if ours "$2"; then stop_pid "$1" "$(<"$2")"; fi
  rm -f "$2"
}

status() {
  local ok=0
  if ours "$state/kamailio.pid"; then
    echo "SIP service: running (pid $(<"$state/kamailio.pid")) on $wss"
  else
    echo "SIP service: stopped"; ok=1
  fi
  if ours "$state/echo.pid"; then
    echo "echo extension $echo_user: running (pid $(<"$state/echo.pid"))"
  else
    echo "echo extension $echo_user: stopped"; ok=1
  fi
  if ours "$state/turn.pid"; then
    echo "TURN relay: running (pid $(<"$state/turn.pid")) on 127.0.0.1:$turn_port (UDP, TCP), $turn_tls_port (TLS)"
  else
    echo "TURN relay: stopped"; ok=1
  fi
  echo "logs: $state/kamailio.log, $state/echo.log, $state/turn.log"
  return $ok
}

start() {
  command -v kamailio >/dev/null || { echo "kamailio is missing: run scripts/install-deps.sh" >&2; exit 1; }
  command -v certutil >/dev/null || { echo "certutil is missing: run scripts/install-deps.sh" >&2; exit 1; }
  mkdir -p "$state"
  chmod 700 "$state"

  "$root/sip/make-certs.sh" "$state/certs"
  "$root/sip/trust-ca.sh" "$HOME" "$state/certs/ca.pem"

  if ours "$state/kamailio.pid"; then
    echo "SIP service already running"
  else
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "port $port on 127.0.0.1 is taken by another program" >&2
      exit 1
    fi
    setsid "$root/sip/run-kamailio.sh" "$port" "$state/certs/server.pem" "$state/certs/server.key" \
      "$accounts" "$state/run" >>"$state/kamailio.log" 2>&1 </dev/null &
    local pid=$!
    echo $pid >"$state/kamailio.pid"
    if ! "$root/sip/await-kamailio.sh" $pid "$port" "$state/kamailio.log"; then
      stop_pid "SIP service" $pid >/dev/null
      rm -f "$state/kamailio.pid"
      exit 1
    fi
    echo "SIP service started on $wss"
  fi

  if ours "$state/echo.pid"; then
    echo "echo extension already running"
  else
    [[ -d $root/node_modules/puppeteer-core && -d $root/node_modules/esbuild ]] \
      || { echo "node_modules is missing: run npm ci in $root" >&2; stop_all >/dev/null; exit 1; }
    local password from
    password=$(awk -v u="$echo_user" '$1 == u { print $2 }' "$accounts")
    touch "$state/echo.log"
    from=$(($(stat -c %s "$state/echo.log") + 1))
    setsid node "$root/sip/echo.js" "$wss" "$state/certs/ca.pem" "$echo_user" "$password" \
      >>"$state/echo.log" 2>&1 </dev/null &
    local echo_pid=$!
    echo $echo_pid >"$state/echo.pid"
    # Ready once it has registered (a line it prints then), not when it starts.
    local deadline=$((SECONDS + 60))
    until tail -c "+$from" "$state/echo.log" | grep -q '^registered as '; do
      if ! pid_running $echo_pid || ((SECONDS >= deadline)); then
        echo "the echo extension did not register; the end of $state/echo.log:" >&2
        tail -c "+$from" "$state/echo.log" | tail -n 20 >&2
        stop_pid "echo extension" $echo_pid >/dev/null
        rm -f "$state/echo.pid"
        stop_one "SIP service" "$state/kamailio.pid" >/dev/null
        exit 1
      fi
      sleep 0.1
    done
    echo "echo extension $echo_user registered"
  fi

  start_turn

  echo "accounts (domain 127.0.0.1), from sip/local-accounts:"
  awk '!/^[ \t]*(#|$)/ { printf "  %s  password %s\n", $1, $2 }' "$accounts"
}

start_turn() {
  if ours "$state/turn.pid"; then
    echo "TURN relay already running"
    return
  fi
  command -v turnserver >/dev/null || { echo "turnserver is missing: run scripts/install-deps.sh" >&2; exit 1; }
  if (exec 3<>"/dev/tcp/127.0.0.1/$turn_port") 2>/dev/null; then
    echo "port $turn_port on 127.0.0.1 is taken by another program" \
      "(a system coturn? systemctl disable --now coturn)" >&2
    stop_all >/dev/null
    exit 1
  fi
  turn_password >/dev/null
  # The phone and the echo extension both sit on loopback: the relay must reach it.
  setsid "$root/sip/run-coturn.sh" 127.0.0.1 "$turn_port" "$turn_tls_port" "$state/certs/server.pem" \
    "$state/certs/server.key" "$turn_user" "$state/turn-password" "$state/turn-run" --allow-loopback-peers \
    >>"$state/turn.log" 2>&1 </dev/null &
  local pid=$! deadline=$((SECONDS + 15))
  echo $pid >"$state/turn.pid"
  until (exec 3<>"/dev/tcp/127.0.0.1/$turn_port") 2>/dev/null; do
    if ! pid_running $pid || ((SECONDS >= deadline)); then
      echo "the TURN relay did not start; the end of $state/turn.log:" >&2
      tail -n 20 "$state/turn.log" >&2
      stop_pid "TURN relay" $pid >/dev/null
      rm -f "$state/turn.pid"
      exit 1
    fi
    sleep 0.1
  done
  echo "TURN relay started on 127.0.0.1:$turn_port (UDP, TCP) and $turn_tls_port (TLS)"
}

stop_all() {
  stop_one "TURN relay" "$state/turn.pid"
  stop_one "echo extension" "$state/echo.pid"
  stop_one "SIP service" "$state/kamailio.pid"
}

case ${1-} in
  start) start ;;
  stop) stop_all ;;
  status) status ;;
  turn-password) turn_password ;;
  forget)
    stop_all
    "$root/sip/trust-ca.sh" --remove "$HOME"
    rm -rf "$state"
    echo "CA untrusted and $state removed"
    ;;
  *)
    echo "usage: $0 start|stop|status|turn-password|forget" >&2
    exit 2
    ;;
esac
