# The deployment the end-to-end tests build: its own loopback ports, so that
# tests never meet a locally running phone service.

set(ZX_WSS "wss://127.0.0.1:17443/ws")
set(ZX_STUN "stun:127.0.0.1:19302")
set(ZX_PORTAL_URL "https://127.0.0.1:17444")
set(ZX_PROVIDER_DOMAIN "localhost")
set(ZX_MANIFEST_URL "https://127.0.0.1:17444/zirvex/zirvex-phone/raw/branch/master/update.json")
set(ZX_DOWNLOAD_URL "${ZX_PORTAL_URL}/downloads.php")
set(ZX_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt")
