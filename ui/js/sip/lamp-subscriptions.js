// Busy lamps (RFC 4235): the page names the numbers whose calls the phone
// shows (its favourite contacts'), and the phone subscribes to the dialog
// state of each, at most MAX_LAMPS of them, while registered; made again
// after every registration (a reconnection registers again: the
// subscriptions of the connection that was lost are ended over the new one).
// Each lamp is reported as `BusyLamp` { number,
// state } whenever its state changes: "busy" (in a call), "ringing" (a call
// being set up), "idle", or "unknown": not followed (beyond the limit, not a
// number), refused by the server, or while there is no subscription to tell.
import { dialableNumber } from '../account/links.js';
import { readDialogInfo, lampState } from './dialog-info.js';
import { followSubscription } from './subscription.js';

export const MAX_LAMPS = 50;
// How long a subscription lasts before the library refreshes it, in seconds.
export const LAMP_EXPIRES_S = 600;
const DIALOG_TYPE = 'application/dialog-info+xml';

/**
 * send(kind, payload): the engine's events; parseXml(text): a DOM document,
 * or null for text that is not well-formed XML.
 */
export function createBusyLamps({ send, parseXml }) {
  // number -> { number, user, followed, subscription, version, dialogs, shown },
  // in the page's order.
  const lamps = new Map();
  let ua = null; // the registered agent, while its connection lasts

  function show(lamp, state) {
    if (lamp.shown === state) return;
    lamp.shown = state;
    send('BusyLamp', { number: lamp.number, state });
  }

  function end(lamp) {
    if (lamp.subscription) lamp.subscription.end();
    lamp.subscription = null;
  }

  // A document of the lamp's subscription: a whole state replaces what the
  // lamp knew, a partial one changes it; an older one is ignored, and one
  // that skips a version asks the server for the whole state again.
  function take(lamp, body) {
    const { info, refused } = readDialogInfo(body, parseXml);
    if (refused) {
      console.warn(`[engine] the dialog state of ${lamp.number} was ignored: ${refused}`);
      return;
    }
    if (lamp.version !== null && info.version <= lamp.version) return;
    if (!info.full && (lamp.version === null || info.version !== lamp.version + 1)) {
      lamp.subscription.refresh();
      return;
    }
    if (info.full) lamp.dialogs.clear();
    for (const { id, state } of info.dialogs) {
      if (state === 'terminated') lamp.dialogs.delete(id);
      else lamp.dialogs.set(id, state);
    }
    lamp.version = info.version;
    show(lamp, lampState(lamp.dialogs.values()));
  }

  function follow(lamp) {
    const target = ua.normalizeTarget(lamp.user);
    if (!target) {
      show(lamp, 'unknown');
      return;
    }
    lamp.subscription = followSubscription({
      ua,
      target: String(target),
      event: 'dialog',
      accept: DIALOG_TYPE,
      expires: LAMP_EXPIRES_S,
      onNotify: (body) => take(lamp, body),
      onFresh() {
        lamp.version = null;
        lamp.dialogs.clear();
      },
      onLapse: () => show(lamp, 'unknown'),
    });
  }

  // Follows the numbers of `numbers` (texts, in the page's order); answers a
  // rejection, and changes nothing, for anything but a list of texts.
  function watch(numbers) {
    if (!Array.isArray(numbers) || numbers.some((n) => typeof n !== 'string')) {
      return Promise.reject(new TypeError('watchLamps takes a list of numbers (texts)'));
    }
    const wanted = [...new Set(numbers)];
    for (const [number, lamp] of lamps) {
      if (wanted.includes(number)) continue;
      end(lamp);
      lamps.delete(number);
    }
    let followed = 0;
    for (const number of wanted) {
      const lamp = lamps.get(number) || { number, user: dialableNumber(number), subscription: null, version: null,
        dialogs: new Map(), shown: null };
      lamps.delete(number);
      lamps.set(number, lamp); // in the page's order
      lamp.followed = !!lamp.user && followed < MAX_LAMPS;
      if (lamp.user) followed += 1;
      if (!lamp.followed) {
        end(lamp);
        show(lamp, 'unknown');
      } else if (ua && !lamp.subscription) {
        follow(lamp);
      }
    }
    if (followed > MAX_LAMPS) {
      console.warn(`[engine] busy lamps for the first ${MAX_LAMPS} numbers only, of ${followed}`);
    }
    return Promise.resolve();
  }

  // Every lamp that showed a state is unknown: nothing tells its state until
  // the next registration.
  function unknownAll() {
    ua = null;
    for (const lamp of lamps.values()) if (lamp.shown !== null) show(lamp, 'unknown');
  }

  return {
    watch,
    // The agent registered: each followed lamp subscribes anew over it, and
    // shows what it showed until the new subscription tells.
    registered(agent) {
      ua = agent;
      for (const lamp of lamps.values()) {
        end(lamp);
        if (lamp.followed) follow(lamp);
      }
    },
    connectionLost: unknownAll,
    signOut() {
      for (const lamp of lamps.values()) end(lamp);
      unknownAll();
    },
  };
}
