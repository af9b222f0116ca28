#!/usr/bin/env bash
# Runs Kamailio in the foreground (logs on standard error) with sip/kamailio.cfg:
# a registrar, proxy and presence server for SIP over secure WebSocket on
# 127.0.0.1:PORT (or ADDRESS:PORT), path /ws.  It also listens on UDP
# 127.0.0.1:PORT, for what it sends itself (its presence user agent's
# PUBLISHes, its presence server's NOTIFYs).
#
#   run-kamailio.sh PORT CERT KEY ACCOUNTS RUNTIME_DIR [ADDRESS]
#
# CERT/KEY: the server certificate chain and key (PEM, see make-certs.sh).
# ACCOUNTS: text file, one "user password" per line (no blanks inside either);
# lines starting with '#' are comments.
# RUNTIME_DIR: private folder for the pid file, the accounts table, the presence
# tables (db/, made afresh on each start), the control socket (kamailio_ctl,
# for kamcmd -s unix:RUNTIME_DIR/kamailio_ctl) and anything else Kamailio
# writes at run time, so several instances can run side by side.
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
chmod 700 "$run"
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

# The presence tables, empty, with the schema of this Kamailio's db_text (and
# the versions its modules check): subscriptions and published state last one
# run, as the connections they are for do.
schema=/usr/share/kamailio/dbtext/kamailio
presence_tables=(active_watchers presentity watchers pua)
for table in "${presence_tables[@]}"; do
  head -n 1 "$schema/$table" > "$run/db/$table"
done
{
  head -n 1 "$schema/version"
  grep -E "^[0-9]+:($(IFS='|'; echo "${presence_tables[*]}")):" "$schema/version"
} > "$run/db/version"

# ZX_SIP_GRUU=no: registrations get no GRUU (in-dialog requests then follow
# the connection a dialog last came through).
gruu=()
if [ "${ZX_SIP_GRUU:-yes}" = no ]; then gruu=(-A WITHOUT_GRUU); fi

exec kamailio -DD -E -f "$here/kamailio.cfg" -Y "$run" -P "$run/kamailio.pid" -w "$run" \
  -m 32 -M 8 -l "tls:$address:$port" -l "udp:127.0.0.1:$port" \
  -A "WSS_PORT=$port" -A "LOOPBACK_URI=\"sip:127.0.0.1:$port\"" \
  -A "TLS_CERT=\"$cert\"" -A "TLS_KEY=\"$key\"" \
  -A "DB_URL=\"text://$run/db\"" -A "CTL_SOCKET=\"unix:$run/kamailio_ctl\"" "${gruu[@]}"
