# The local deployment: everything on this machine's loopback, served by the
# SIP service that scripts/run.sh starts.  A provider deployment is a copy of
# this file with the provider's addresses, chosen with -DZX_DEPLOYMENT=<name>.

# SIP service (secure WebSocket) and the STUN servers offered to the media layer.
set(ZX_WSS "wss://127.0.0.1:7443/ws")
set(ZX_STUN "stun:127.0.0.1:19302")            # a list: "a;b"

# The voicemail number the dialpad's Voicemail button calls when the SIP
# service names no mailbox: a number or user dialled at the account's domain
# (e.g. "*97"), or a whole "sip:" address; empty for none.
set(ZX_VOICEMAIL "")

# The provider portal (token handoff, login link, download page).
set(ZX_PORTAL_URL "https://127.0.0.1:7444")
set(ZX_PROVIDER_DOMAIN "localhost")

# Release manifest; its access token is a secret read from the build
# environment (ZX_MANIFEST_TOKEN), never written here.
set(ZX_MANIFEST_URL "https://127.0.0.1:7444/zirvex/zirvex-phone/raw/branch/master/update.json")
set(ZX_DOWNLOAD_URL "${ZX_PORTAL_URL}/downloads.php")

# Root certificates the program carries for its HTTPS requests (PEM).
set(ZX_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt")

# TURN relays for networks that block UDP (scripts/local-sip.sh runs coturn
# there): a list of turn:/turns: URLs with ?transport=udp|tcp, and the user.
# The password is a secret read from the build environment
# (ZX_TURN_PASSWORD; scripts/run.sh takes the local service's), never
# written here.
set(ZX_TURN "turn:127.0.0.1:3478?transport=udp;turn:127.0.0.1:3478?transport=tcp;turns:127.0.0.1:5349?transport=tcp")
set(ZX_TURN_USER "zirvex")
