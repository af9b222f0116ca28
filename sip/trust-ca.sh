#!/usr/bin/env bash
# Makes Chromium-based web views run with HOME trust (or stop trusting) the
# local SIP service's CA: Chromium on Linux (Qt WebEngine included) takes user
# trust anchors from the NSS database $HOME/.pki/nssdb.
#
#   trust-ca.sh HOME CA_PEM     add CA_PEM as a trusted TLS server CA
#   trust-ca.sh --remove HOME   remove it again
# Needs certutil (Debian: libnss3-tools).  Only the CA named below is touched.
set -euo pipefail

nick="Zirvex local SIP CA"
remove=0
if [[ ${1-} == --remove ]]; then remove=1; shift; fi
home=${1:?usage: trust-ca.sh [--remove] HOME [CA_PEM]}
db="sql:$home/.pki/nssdb"

if ((remove)); then
  [[ -f $home/.pki/nssdb/cert9.db ]] || exit 0
  while certutil -d "$db" -L -n "$nick" >/dev/null 2>&1; do certutil -d "$db" -D -n "$nick"; done
  exit 0
fi

ca=${2:?usage: trust-ca.sh HOME CA_PEM}
mkdir -p "$home/.pki/nssdb"
chmod 700 "$home/.pki" "$home/.pki/nssdb"
[[ -f $home/.pki/nssdb/cert9.db ]] || certutil -d "$db" -N --empty-password
# Replace an earlier CA of the same name (a regenerated one).
while certutil -d "$db" -L -n "$nick" >/dev/null 2>&1; do certutil -d "$db" -D -n "$nick"; done
certutil -d "$db" -A -t "C,," -n "$nick" -i "$ca"
