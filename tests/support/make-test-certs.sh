#!/bin/sh
# Makes the certificates of the loopback HTTPS test servers in folder $1:
#   ca.pem                           the test CA the tests trust
#   server.pem, server.key           127.0.0.1, issued by the test CA
#   other-server.pem, other-server.key  127.0.0.1, issued by a CA nobody trusts
# Generated in the build folder; never committed.
set -eu
out=$1
mkdir -p "$out"
cd "$out"

make_ca() {  # name
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
        -subj "/CN=Zirvex test $1" -keyout "$1.key" -out "$1.pem" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

make_server() {  # name ca
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$1.key" -out "$1.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

make_ca ca
make_ca other-ca
make_server server ca
make_server other-server other-ca
