// One event subscription (RFC 6665) that the phone keeps up: the library's
// Subscriber refreshes it before it expires; when the server ends it or
// refuses it, it is made again after a pause that doubles, unless the
// refusal is for good (the user or the event is unknown there, or refused to
// us): then it stays ended and is not tried again.  The owner hears each
// NOTIFY's body of the accepted type and each end.
//
// Two of the library's internals are used on purpose: a refused SUBSCRIBE's
// status (its `terminated` event does not say it) is read from the responses
// the Subscriber handles (`_receiveSubscribeResponse`), and a subscription
// the phone ends is forgotten at once (`_terminateDialog`): the library would
// otherwise keep it until the server's final NOTIFY, which never comes to a
// connection that is gone, and refresh it meanwhile.

// Pauses before a subscription the server ended or refused is made again:
// the first, doubled at each failure in a row up to the last.
export const RETRY_MIN_MS = 5000;
export const RETRY_MAX_MS = 300000;
// A subscription that lasted this long was no failure: the pauses start over.
export const STABLE_MS = 60000;
// A server's own pause (retry-after) is kept, up to this long.
const RETRY_AFTER_MAX_S = 3600;
// A Min-Expires above this is not taken (a 423 then counts as a failure).
const MAX_EXPIRES_S = 86400;

// Refusals for good: forbidden, no such user, not allowed or not known here,
// a bad event package; and the final NOTIFY's reasons that say the same.
const FINAL_STATUSES = new Set([403, 404, 405, 489, 501]);
const FINAL_REASONS = new Set(['rejected', 'noresource']);
// A subscription the server deactivated or let time out is made again at once.
const AT_ONCE_REASONS = new Set(['deactivated', 'timeout']);

/** The media type of a Content-Type value, in lower case, without parameters. */
export function mediaType(contentType) {
  return String(contentType || '').split(';')[0].trim().toLowerCase();
}

// Ends the library's subscription: the server is told (SUBSCRIBE with
// Expires: 0), and the phone forgets it.
function unsubscribe(sub) {
  sub.removeAllListeners();
  try {
    sub.terminate();
  } catch (e) {
    // never sent: nothing to end at the server
  }
  sub._terminateDialog(sub.C.UNSUBSCRIBE_TIMEOUT);
}

/**
 * ua: the library's agent; target, event, accept, expires: the SUBSCRIBE's
 * Request-URI, Event, Accept and Expires; onNotify(body): the body of each
 * NOTIFY of the accepted type; onFresh(): a new subscription begins (the
 * server's document versions start over); onLapse(final): it ended, for
 * good or to be made again.  Answers { refresh(), end() }: ask the server
 * for its whole state again, and end the subscription.
 */
export function followSubscription({
  ua, target, event, accept, expires, onNotify, onFresh = () => {}, onLapse = () => {},
}) {
  let sub = null;
  let retry = null;
  let failures = 0; // ends in a row that came too soon
  let asked = expires;

  function start() {
    retry = null;
    let made;
    try {
      made = ua.subscribe(target, event, accept, { expires: asked });
    } catch (e) {
      refused(null, e && e.message);
      return;
    }
    sub = made;
    const facts = { status: 0, minExpires: 0, since: 0 };
    const receive = made._receiveSubscribeResponse;
    made._receiveSubscribeResponse = function (response) {
      facts.status = response.status_code;
      facts.minExpires = Number(response.getHeader('min-expires')) || 0;
      return receive.call(this, response);
    };
    made.on('accepted', () => { facts.since = Date.now(); });
    made.on('notify', (final, request, body, contentType) => {
      if (mediaType(contentType) === accept) onNotify(body);
      else console.warn(`[engine] a ${event} NOTIFY of the type "${mediaType(contentType).slice(0, 60)}" was ignored`);
    });
    made.on('terminated', (code, reason, retryAfter) => ended(made, { code, reason, retryAfter, ...facts }));
    onFresh();
    try {
      made.subscribe();
    } catch (e) {
      refused(made, e && e.message);
    }
  }

  // A subscription the library would not make: it stays ended.
  function refused(made, why) {
    sub = null;
    if (made) made.removeAllListeners();
    console.warn(`[engine] no ${event} subscription to ${target}: ${why}`);
    onLapse(true);
  }

  function ended(made, { code, reason, retryAfter, status, minExpires, since }) {
    if (made !== sub) return;
    sub = null;
    const C = made.C;
    const final = code === C.SUBSCRIBE_AUTHENTICATION_FAILED
      || (code === C.SUBSCRIBE_NON_OK_RESPONSE && FINAL_STATUSES.has(status))
      || (code === C.FINAL_NOTIFY_RECEIVED && FINAL_REASONS.has(reason));
    onLapse(final);
    if (final) {
      console.warn(`[engine] the ${event} subscription to ${target} was refused (${status || reason}): `
        + 'not tried again');
      return;
    }
    if (since && Date.now() - since >= STABLE_MS) failures = 0;
    const tooBrief = code === C.SUBSCRIBE_NON_OK_RESPONSE && status === 423
      && minExpires > 0 && minExpires <= MAX_EXPIRES_S;
    if (tooBrief) asked = minExpires;
    let pause = Math.min(RETRY_MIN_MS * 2 ** failures, RETRY_MAX_MS);
    if (failures === 0 && (tooBrief || AT_ONCE_REASONS.has(reason))) pause = 0;
    if (retryAfter > 0) pause = Math.max(pause, Math.min(retryAfter, RETRY_AFTER_MAX_S) * 1000);
    failures += 1;
    retry = setTimeout(start, pause);
  }

  start();
  return {
    refresh() {
      if (!sub) return;
      try {
        sub.subscribe();
      } catch (e) {
        // not in a state to refresh: its own refresh or end follows
      }
    },
    end() {
      clearTimeout(retry);
      retry = null;
      if (sub) unsubscribe(sub);
      sub = null;
    },
  };
}
