#!/usr/bin/env bash
# Makes (once) a local certificate authority and a server certificate for the
# loopback SIP service in DIR:
#   ca.pem, ca.key          the CA, name-constrained to the loopback addresses
#                           (127.0.0.1, ::1, localhost), so that trusting it
#                           can vouch for nothing else
#   server.pem, server.key  the service's certificate for IP 127.0.0.1 and
#                           localhost, followed by the CA (the chain Kamailio sends)
#   spki.txt                base64 SHA-256 of the server's public key (for
#                           Chromium's --ignore-certificate-errors-spki-list)
# Existing files are kept; the server certificate is renewed when it expires
# within 30 days.  Keys never leave DIR and are never committed.
#
#   make-certs.sh DIR
set -euo pipefail

dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
umask 077

if [[ ! -s ca.pem || ! -s ca.key ]] || ! openssl x509 -in ca.pem -noout -checkend 2592000 >/dev/null; then
  rm -f ca.pem ca.key server.pem server.key
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout ca.key -out ca.pem -days 3650 -sha256 \
    -subj "/O=Zirvex Phone development/CN=Zirvex local SIP CA $(hostname) $(date +%Y%m%d%H%M%S)" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,permitted;DNS:localhost" \
    2>/dev/null
fi

if [[ ! -s server.pem || ! -s server.key ]] || ! openssl x509 -in server.pem -noout -checkend 2592000 >/dev/null \
   || ! openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1; then
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
  printf '%s\n' \
    "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=serverAuth" \
    "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost" \
    "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -out server.crt -days 365 -sha256 -extfile server.ext 2>/dev/null
  cat server.crt ca.pem > server.pem
  rm -f server.csr server.ext server.crt ca.srl
fi

openssl x509 -in server.pem -noout -pubkey | openssl pkey -pubin -outform der \
  | openssl dgst -sha256 -binary | openssl base64 -A > spki.txt
chmod 644 ca.pem server.pem spki.txt
