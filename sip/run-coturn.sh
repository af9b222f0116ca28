#!/usr/bin/env bash
# Runs coturn (Debian's turnserver) in the foreground as a TURN relay over
# UDP, TCP and TLS, with one long-term user whose password is read from a
# file (never put on a command line, where any local user could read it).
# Used by scripts/local-sip.sh and by the end-to-end tests' relay, so both
# start it the same way.
#
#   run-coturn.sh LISTEN_IP PORT TLS_PORT CERT KEY USER PASSWORD_FILE RUNDIR [EXTRA_OPTION...]
#
# RUNDIR receives the owner-only configuration and coturn's user database.
# EXTRA_OPTION: further coturn options, e.g. --allow-loopback-peers.
set -euo pipefail

if (($# < 8)); then
  echo "usage: $0 LISTEN_IP PORT TLS_PORT CERT KEY USER PASSWORD_FILE RUNDIR [EXTRA_OPTION...]" >&2
  exit 2
fi
ip=$1 port=$2 tls_port=$3 cert=$4 key=$5 user=$6 password_file=$7 rundir=$8
shift 8
command -v turnserver >/dev/null || { echo "turnserver is missing: run scripts/install-deps.sh" >&2; exit 1; }
password=$(head -n 1 "$password_file")
[[ -n $password ]] || { echo "$password_file holds no password" >&2; exit 1; }

mkdir -p "$rundir"
chmod 700 "$rundir"
conf=$rundir/turnserver.conf
(
  umask 077
  cat >"$conf" <<CONF
listening-ip=$ip
relay-ip=$ip
listening-port=$port
tls-listening-port=$tls_port
cert=$cert
pkey=$key
realm=zirvex
lt-cred-mech
fingerprint
user=$user:$password
userdb=$rundir/turndb
no-cli
no-dtls
no-tlsv1
no-tlsv1_1
no-multicast-peers
no-software-attribute
no-rfc5780
no-stun-backward-compatibility
relay-threads=2
simple-log
log-file=stdout
CONF
)
exec turnserver -c "$conf" "$@"
