// The page's side of the headset's buttons and the media keys: tells the
// host which call rings and which is in front (and whether it is muted), and
// carries out what a press stands for, as the screens' own buttons would.
// The host decides which button does what; an action names its call and is
// dropped when that call is no longer where the press found it.  With it,
// the list of USB headsets the host found, for the settings.
//
// Nothing here touches the document: the call list and the host are handed
// in, so the rules run under node as well.

const warn = (what) => (e) => console.warn(`[headset] ${what}:`, e);

/**
 * The calls as the host's rules take them: the call that rings (not yet
 * answered or declined), the one in front (or, while an answer is being set
 * up, the call being answered), by id, "" for none; whether the one in front
 * is muted.
 */
export function headsetCalls(calls) {
  const waiting = calls.waiting();
  const front = calls.front();
  const ringing = waiting && waiting.state === 'ringing' && !waiting.declined ? waiting.id : '';
  const answering = waiting && waiting.state === 'answering' ? waiting.id : '';
  const active = front ? front.id : answering;
  return { ringing, active, muted: !!(front && front.muted) };
}

/** calls: the page's call list; headset: ZX.headset; listen: ZX.listen. */
export function watchHeadset({ calls, headset, listen }) {
  let told = '';
  calls.subscribe(() => {
    const now = headsetCalls(calls);
    const key = JSON.stringify(now);
    if (key === told) return;
    told = key;
    headset.calls(now.ringing, now.active, now.muted).catch(warn('calls refused'));
  });

  const isFront = (call) => !!calls.front() && calls.front().id === call;
  const isWaiting = (call) => !!calls.waiting() && calls.waiting().id === call;
  const actions = {
    accept: ({ call }) => isWaiting(call) && calls.can.accept() && calls.accept(call),
    decline: ({ call }) => isWaiting(call) && calls.can.decline() && calls.decline(call),
    // The call being answered has no front yet: ending it declines it.
    hangup: ({ call }) => (isFront(call) ? calls.hangup() : isWaiting(call) && calls.decline(call)),
    mute: ({ call, on }) => isFront(call) && calls.can.toggleMute() && calls.front().muted !== on && calls.toggleMute(),
    hold: ({ call }) => isFront(call) && calls.can.toggleHold() && calls.toggleHold(),
  };

  listen('headset://action', (delivery) => {
    const payload = delivery && delivery.payload;
    const act = payload && Object.hasOwn(actions, payload.action) ? actions[payload.action] : null;
    if (!act || typeof payload.call !== 'string') return;
    Promise.resolve(act(payload)).catch(warn(`${payload.action} refused`));
  });
}

/** One headset as the settings list it. */
export function headsetLine({ name, buttons }) {
  return `${name} \u2014 ${buttons ? 'buttons in use' : 'no access to its buttons'}`;
}
export const NO_HEADSET = 'No USB headset found';

/**
 * The USB headsets the host found ([{ name, buttons }]), asked for with
 * refresh() and kept up to date by the host's word of each change.
 * devices(): ZX.headset.devices; listen: ZX.listen.
 */
export function createHeadsetList({ devices, listen }) {
  let list = [];
  const listeners = new Set();
  const set = (next) => {
    list = Array.isArray(next) ? next.filter((d) => d && typeof d.name === 'string').map((d) => Object.freeze({
      name: d.name, buttons: d.buttons === true,
    })) : [];
    for (const listener of listeners) listener(list);
  };
  listen('headset://devices', (delivery) => set(delivery && delivery.payload && delivery.payload.devices));
  return Object.freeze({
    list: () => list,
    refresh: () => devices().then(set, warn('devices refused')),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  });
}
