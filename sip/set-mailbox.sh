#!/usr/bin/env bash
# Sets the message counts of a user's mailbox on the SIP service, which then
# tells the mailbox's subscribers (Event: message-summary, RFC 3842): there is
# no voicemail server here, and this stands in for one.
#
#   sip/set-mailbox.sh USER NEW OLD [ACCOUNT_URI]
#
# USER: the account whose mailbox it is (1001); NEW, OLD: how many new and old
# voice messages it holds (0 new: no message is waiting); ACCOUNT_URI: the
# mailbox's own address, which the phone is told (Message-Account), by default
# sip:*97@127.0.0.1.  The counts last until set again or the service stops.
#
# The service is the local deployment's (scripts/local-sip.sh) unless
# ZX_SIP_CTL names another one's control socket (RUNTIME_DIR/kamailio_ctl of
# sip/run-kamailio.sh).  Only the user that runs the service can use that
# socket: nobody else can set anyone's mailbox.  Through it the service
# sends the counts to its own presence server (a PUBLISH from itself, which
# replaces the mailbox's earlier state) and says whether they were taken.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
domain=127.0.0.1
expires=31536000 # a year: until set again, in practice

fail() { # exit-code message
  echo "$0: $2" >&2
  exit "$1"
}

(($# == 3 || $# == 4)) || fail 2 "usage: $0 USER NEW OLD [ACCOUNT_URI]"
user=$1 new=$2 old=$3 account=${4:-sip:*97@$domain}
[[ $user =~ ^[A-Za-z0-9._~*+-]+$ ]] || fail 2 "USER must be an account name, such as 1001, not '$user'"
[[ $new =~ ^[0-9]{1,6}$ && $old =~ ^[0-9]{1,6}$ ]] \
  || fail 2 "NEW and OLD must be counts from 0 to 999999, not '$new' and '$old'"
[[ $account =~ ^sips?:[[:graph:]]+$ ]] \
  || fail 2 "ACCOUNT_URI must be a sip: or sips: address without blanks, not '$account'"

if [[ -n ${ZX_SIP_CTL:-} ]]; then
  socket=${ZX_SIP_CTL#unix:}
else
  source "$here/local-state.sh"
  socket=$zx_local_sip_state/run/kamailio_ctl
fi
[[ -S $socket ]] || fail 1 "no SIP service answers at $socket (start it: scripts/local-sip.sh start)"
PATH=$PATH:/usr/sbin # kamcmd's home, not on every user's PATH
command -v kamcmd >/dev/null || fail 1 "kamcmd is missing: run scripts/install-deps.sh"

rpc() { # command args...: one request on the control socket; fails on an error answer
  local answer
  answer=$(kamcmd -s "unix:$socket" "$@" 2>&1) || return 1
  [[ $answer != error:* ]] || { echo "$answer"; return 1; }
  echo "$answer"
}

# Where the service takes what it sends itself (its LOOPBACK_URI).
defines=$(rpc core.ppdefines_full) || fail 1 "no SIP service answers at $socket (start it: scripts/local-sip.sh start)"
loopback=$(awk '
  /name: LOOPBACK_URI$/ { found = 1; next }
  found && /value:/ { sub(/.*value: *"?/, ""); sub(/"$/, ""); print; exit }' <<<"$defines")
[[ $loopback == sip:* ]] || fail 1 "the service at $socket does not take mailbox counts"
# The account must exist; its value, the password, is not shown.
rpc htable.get accounts "s:$user" >/dev/null || fail 1 "the SIP service has no account '$user'"

waiting=no
((10#$new > 0)) && waiting=yes
printf -v headers '%s\r\n' "From: <sip:mailbox@$domain>" "To: <sip:$user@$domain>" "Event: message-summary" \
  "Expires: $expires" "Content-Type: application/simple-message-summary"
printf -v body 'Messages-Waiting: %s\r\nMessage-Account: %s\r\nVoice-Message: %d/%d\r\n' \
  "$waiting" "$account" "$((10#$new))" "$((10#$old))"
# s: keeps a value a string (kamcmd would take digits for a number).
answer=$(rpc tm.t_uac_wait_block PUBLISH "sip:$user@$domain" "$loopback" . "s:$headers" "s:$body") \
  || fail 1 "the SIP service could not send the counts: $answer"
status=$(awk -F': ' '/code:|text:/ { printf "%s%s", sep, $2; sep = " " }' <<<"$answer")
[[ $status == "200 "* ]] || fail 1 "the SIP service refused the counts: $status"
echo "mailbox of $user: $((10#$new)) new, $((10#$old)) old ($account)"
