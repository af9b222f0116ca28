// Message waiting (RFC 3842): once registered, the phone subscribes to the
// message summary of its own address, made again after every registration
// (a reconnection registers again: the subscription of the connection that
// was lost is ended over the new one), and also takes a summary the server
// sends unasked (a NOTIFY outside any subscription) when it is addressed to
// the phone's own user.  Each summary read is reported as `MessageWaiting`
// { new, old, account }.
import { sipAddress } from '../account/sip-address.js';
import { readMessageSummary } from './message-summary.js';
import { followSubscription, mediaType } from './subscription.js';

// How long a subscription lasts before the library refreshes it, in seconds.
export const MWI_EXPIRES_S = 3600;
const SUMMARY_TYPE = 'application/simple-message-summary';

/** send(kind, payload): the engine's events. */
export function createMessageWaiting({ send }) {
  let account = null; // { domain, extension } of the registration, while signed in
  let subscription = null;

  // Answers whether the summary was taken.
  function read(body) {
    const { summary, refused } = readMessageSummary(body);
    if (refused) console.warn(`[engine] a message summary was ignored: ${refused}`);
    else send('MessageWaiting', summary);
    return !refused;
  }

  function end() {
    if (subscription) subscription.end();
    subscription = null;
  }

  return {
    // The agent `ua` registered `{ domain, extension }`.
    registered(ua, registration) {
      end();
      account = registration;
      subscription = followSubscription({
        ua,
        target: sipAddress(registration.extension, registration.domain),
        event: 'message-summary',
        accept: SUMMARY_TYPE,
        expires: MWI_EXPIRES_S,
        onNotify: read,
      });
    },
    signOut() {
      end();
      account = null;
    },
    // A NOTIFY outside any subscription (the agent's sipEvent): answers the
    // status it gets, 200 when its summary was taken, 481 when not (RFC
    // 6665: no subscription of ours), null when it is of another event.
    unsolicited({ event, request } = {}) {
      if (!request || !event || event.event !== 'message-summary') return null;
      const user = request.to && request.to.uri && request.to.uri.user;
      if (!account || user !== account.extension) {
        console.warn('[engine] a message summary for another user was ignored');
        return 481;
      }
      const type = mediaType(request.getHeader('content-type'));
      if (type === SUMMARY_TYPE) return read(request.body) ? 200 : 481;
      console.warn(`[engine] a message summary of the type "${type.slice(0, 60)}" was ignored`);
      return 481;
    },
  };
}
