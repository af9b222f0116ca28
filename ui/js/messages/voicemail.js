// Voicemail: how many new messages wait in the account's mailbox, and where
// the Voicemail button calls to hear them, from the engine's MessageWaiting
// reports (the SIP service's message summaries).  The mailbox the last
// report named is called, else the deployment's voicemail number
// (`ZX_VOICEMAIL`, a number dialled at the account's domain or a full
// address).  The shell clears it when the account is signed out or another
// signed in.  Nothing here touches the document, so the rules run under node
// as well.

import { dialableNumber, readLink } from '../account/links.js';
import { sipAddress } from '../account/sip-address.js';

// The most new messages taken as a count (the tray takes as many).
export const MAX_VOICEMAILS = 1000000;
// A mailbox the phone may call: a sip: or sips: address without blanks,
// quotes or angle brackets, of a sane length.
const MAILBOX = /^sips?:[^\s"<>]+$/i;
const MAX_MAILBOX_LENGTH = 256;

const isCount = (value) => Number.isSafeInteger(value) && value >= 0 && value <= MAX_VOICEMAILS;
const isMailbox = (text) => MAILBOX.test(text) && text.length <= MAX_MAILBOX_LENGTH;

/** "1 new voicemail", "2 new voicemails" (the host's notice and tray say the same). */
export const voicemailText = (count) => (count === 1 ? '1 new voicemail' : `${count} new voicemails`);

// A mailbox's address as a call names it: its user part, else the address.
const mailboxCall = (address) => ({ address, remote: readLink(address).number || address });

/** deployed(): the deployment's voicemail number, '' for none. */
export function createVoicemail({ deployed = () => '' } = {}) {
  let current = { count: 0, old: 0, account: '' };
  const listeners = new Set();

  function become(next) {
    const previous = current;
    current = next;
    if (next.count === previous.count && next.old === previous.old && next.account === previous.account) return;
    for (const listener of listeners) listener(next.count, previous.count);
  }

  return {
    count: () => current.count,
    old: () => current.old,
    account: () => current.account,

    /**
     * Takes one MessageWaiting report ({ new, old, account }); answers
     * whether it was taken.  A report without a usable count, or naming a
     * mailbox that is not a SIP address, is dropped whole: the count and the
     * mailbox stay as they were.
     */
    report(payload) {
      const fresh = payload && payload.new;
      if (!isCount(fresh)) {
        console.warn('[voicemail] a report without a usable count was dropped:', payload);
        return false;
      }
      const named = payload.account === undefined || payload.account === null ? '' : payload.account;
      if (named !== '' && !(typeof named === 'string' && isMailbox(named.trim()))) {
        console.warn('[voicemail] a report naming no mailbox to call was dropped:', String(named).slice(0, 80));
        return false;
      }
      become({ count: fresh, old: isCount(payload.old) ? payload.old : 0, account: named.trim() });
      return true;
    },

    clear: () => become({ count: 0, old: 0, account: '' }),

    /**
     * Where the Voicemail button calls from an account at `domain`:
     * { address, remote } (remote: what the call screen and the history
     * name), or null when there is nowhere to call.
     */
    target(domain) {
      if (current.account) return mailboxCall(current.account);
      const number = String(deployed() || '').trim();
      if (isMailbox(number)) return mailboxCall(number);
      const user = dialableNumber(number);
      return user && domain ? { address: sipAddress(user, domain), remote: user } : null;
    },

    /** listener(count, previousCount) whenever the count, the old count or the mailbox change. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The page's one mailbox, with the deployment's number from the start page.
export const voicemail = createVoicemail({ deployed: () => globalThis.ZX_VOICEMAIL });
