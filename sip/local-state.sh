# Where the local deployment's SIP service (scripts/local-sip.sh) keeps its
# state: its CA, logs, pid files and runtime folder.  Sourced by the scripts
# that act on that service.
zx_local_sip_state=${ZX_SIP_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/zirvex-phone-sip}
