#!/usr/bin/env bash
# Runs Kamailio in the foreground (logs on standard error) with sip/kamailio.cfg:
# a registrar and proxy for SIP over secure WebSocket on 127.0.0.1:PORT (or
# ADDRESS:PORT), path /ws.
#
#   run-kamailio.sh PORT CERT KEY ACCOUNTS RUNTIME_DIR [ADDRESS]
#
# CERT/KEY: the server certificate chain and key (PEM, see make-certs.sh).
# ACCOUNTS: text file, one "user password" per line (no blanks inside either);
# lines starting with '#' are comments.
# RUNTIME_DIR: private folder for the pid file, the accounts table and anything
# else Kamailio writes at run time, so several instances can run side by side.
# ADDRESS: the IPv4 address to listen on, 127.0.0.1 unless given (the network
# tests' server listens on its namespace's own address).
# The script execs Kamailio: its pid is the service's pid; SIGTERM stops it.
set -euo pipefail

if (($# < 5 || $# > 6)); then
  echo "usage: $0 PORT CERT KEY ACCOUNTS RUNTIME_DIR [ADDRESS]" >&2
  exit 2
fi
port=$1 cert=$(realpath "$2") key=$(realpath "$3") accounts=$4 run=$5 address=${6:-127.0.0.1}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

mkdir -p "$run/db"
run=$(realpath "$run")

# The accounts as a db_text table (colon-separated; ':' and '\' escaped).
awk -v file="$accounts" '
  BEGIN { print "user(string) password(string)" }
  /^[ \t]*(#|$)/ { next }
  NF != 2 { printf "%s:%d: expected \"user password\"\n", file, NR > "/dev/stderr"; bad = 1; exit 1 }
  { for (i = 1; i <= 2; i++) { gsub(/\\/, "\\\\\\\\", $i); gsub(/:/, "\\:", $i) } print $1 ":" $2 }
  END { exit bad }
' "$accounts" > "$run/db/accounts.tmp"
mv "$run/db/accounts.tmp" "$run/db/accounts"
chmod 600 "$run/db/accounts"

# ZX_SIP_GRUU=no: registrations get no GRUU (in-dialog requests then follow
# the connection a dialog last came through).
gruu=()
if [ "${ZX_SIP_GRUU:-yes}" = no ]; then gruu=(-A WITHOUT_GRUU); fi

exec kamailio -DD -E -f "$here/kamailio.cfg" -Y "$run" -P "$run/kamailio.pid" -w "$run" \
  -m 32 -M 8 -l "tls:$address:$port" \
  -A "WSS_PORT=$port" -A "TLS_CERT=\"$cert\"" -A "TLS_KEY=\"$key\"" \
  -A "ACCOUNTS_URL=\"text://$run/db\"" "${gruu[@]}"
