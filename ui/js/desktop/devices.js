// The audio devices: the one owner of the microphone and the speaker calls
// use, of the speaker the phone rings on, and so of where the tones sound.
// It lists what the web view offers, tells the engine (setInputDevice,
// setOutputDevice) and the tones, and remembers each choice in the
// preferences ({ input, output, ring: { id, name } }, and the headset rule,
// useHeadset), applied when the page starts, before any call.  The web view
// gives devices new ids at every start, so a device is remembered by id and
// name and found again by either; a remembered device that is missing
// (unplugged) gives way to the default until it is back, and stays
// remembered.  The screens render what it answers and send the user's
// choices here.
//
// Devices come and go (the sound server tells the host, the web view tells
// the page); the rules, which devices win:
// - the device in use pulled out during a call: the system's default takes
//   over at once (a microphone by the default device's own id: a fresh
//   capture), and the call screen says "Microphone disconnected: using
//   Built-in Audio" (or "Speaker ...") for a moment;
// - a headset plugged in: with the headset rule on (the default) its
//   microphone and speaker are used and remembered, during a call too
//   ("Headset connected: using ..."); with it off a call only offers it
//   ("... connected: choose it under Audio");
// - a remembered device that comes back is used again once no call is up.
//
// Nothing here touches the document: the engine, the tones, the preferences
// and the timers are handed in, so the rules run under node as well.

// How long the call screen says what changed.
export const NOTICE_MS = 3000;
// The web view lists a device the sound server has told of only a while
// later: listed again this often, this many times, until it is there.
export const RELIST_MS = 250;
export const RELIST_ATTEMPTS = 12;

// The system's default device: choosing it forgets an earlier choice.
const DEFAULT_ID = 'default';
const WORDS = { input: 'Microphone', output: 'Speaker' };
// A worn device by its name, where the sound server did not say.
const HEADSET_NAME = /head(set|phone)|earbud|hands-?free/i;

const isInput = (d) => d.kind === 'input' || d.kind === 'both';
const isOutput = (d) => d.kind === 'output' || d.kind === 'both';
// The ring device is a speaker; '' rings where calls are heard.
const KINDS = {
  input: { listed: isInput, use: 'setInputDevice' },
  output: { listed: isOutput, use: 'setOutputDevice' },
  ring: { listed: isOutput, use: 'setRingOutput' },
};

const remembered = (device) =>
  (device && device.id !== DEFAULT_ID ? { id: String(device.id), name: String(device.name || '') } : undefined);

// What the engine listed, without anything that is not a device.
const deviceList = (devices) => (Array.isArray(devices) ? devices.filter((d) => d && typeof d === 'object') : []);

// The sound server's devices as the host tells them, without anything malformed.
const serverList = (payload) => (payload && Array.isArray(payload.devices)
  ? payload.devices.filter((d) => d && (d.kind === 'input' || d.kind === 'output') && typeof d.name === 'string')
  : null);

// The listed device a remembered choice stands for: same id, else same name.
function findDevice(devices, choice) {
  if (!choice || typeof choice !== 'object' || !choice.id) return null;
  return devices.find((d) => String(d.id) === choice.id)
    || (choice.name && devices.find((d) => d.name === choice.name)) || null;
}

const key = (kind, name) => `${kind}\n${name}`;

/**
 * engine: { listAudioDevices(), setInputDevice(id), setOutputDevice(id) };
 * tones: { setOutput(id), setRingOutput(id) }; prefs: { load(), save(change) };
 * live(): whether a call is up; timers: { set(fn, ms), clear(handle) }.  An id of '' stands for the
 * system's default.
 */
export function createDevices({
  engine, tones, prefs, live = () => false,
  timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (handle) => clearTimeout(handle) },
}) {
  let listed = [];
  // "idle" (never listed), "loading", "ready" or "failed".
  let status = 'idle';
  const inUse = { input: '', output: '', ring: '' };
  const listeners = new Set();
  let latest = 0;
  let server = null; // the sound server's devices, once the host has told them
  let present = null; // what was there at the last listing: key -> { kind, name, headset, isDefault }
  let notice = '';
  let noticeTimer = null;
  let relistTimer = null;
  let relists = 0;

  const tell = () => listeners.forEach((listener) => listener());
  const devicesOf = (kind) => listed.filter(KINDS[kind].listed);
  const named = (kind, name) => devicesOf(kind).find((d) => d.id !== DEFAULT_ID && d.name === name) || null;

  function say(text) {
    timers.clear(noticeTimer);
    notice = text;
    noticeTimer = timers.set(() => {
      notice = '';
      tell();
    }, NOTICE_MS);
    tell();
  }

  async function apply(kind, id) {
    try {
      if (kind === 'ring') await tones.setRingOutput(id || inUse.output);
      else await engine[KINDS[kind].use](id);
    } catch (e) {
      console.warn(`[devices] ${KINDS[kind].use} error:`, e);
      return false;
    }
    inUse[kind] = id;
    if (kind === 'output') {
      const refused = (e) => console.warn('[devices] tones output error:', e);
      await Promise.resolve(tones.setOutput(id)).catch(refused);
      if (!inUse.ring) await Promise.resolve(tones.setRingOutput(id)).catch(refused);
    }
    return true;
  }

  // Puts the remembered choices to use among the listed devices.
  async function applyRemembered() {
    const stored = prefs.load();
    for (const kind of Object.keys(KINDS)) {
      const device = findDevice(devicesOf(kind), stored[kind]);
      const id = device ? String(device.id) : '';
      if (id !== inUse[kind]) await apply(kind, id);
    }
  }

  // The devices there now: the sound server's where the host tells them
  // (with what is worn and what is the default), else the web view's.  With
  // `seen`, only what the web view lists too: one it does not list yet comes
  // at a later listing.
  function presence(seen = false) {
    const now = new Map();
    const listedAs = (d) => !seen || listed.some((x) => x.name === d.name && KINDS[d.kind].listed(x));
    const from = server ? server.filter(listedAs) : listed.filter((d) => d.id !== DEFAULT_ID).flatMap((d) => [
      ...(isInput(d) ? [{ kind: 'input', name: d.name }] : []),
      ...(isOutput(d) ? [{ kind: 'output', name: d.name }] : []),
    ]);
    for (const d of from) {
      const headset = typeof d.headset === 'boolean' ? d.headset : HEADSET_NAME.test(d.name);
      now.set(key(d.kind, d.name), { kind: d.kind, name: d.name, headset, isDefault: d.default === true });
    }
    return now;
  }

  // The name of the device `kind` in use: the chosen one, else the system's default.
  function usedName(kind) {
    const chosen = devicesOf(kind).find((d) => d.id !== DEFAULT_ID && String(d.id) === inUse[kind]);
    if (chosen) return chosen.name;
    const fallback = present && [...present.values()].find((d) => d.kind === kind && d.isDefault);
    return fallback ? fallback.name : '';
  }

  // The system's default device of `kind` now, as listed (null where unknown).
  function defaultDevice(kind, now) {
    const d = [...now.values()].find((x) => x.kind === kind && x.isDefault);
    return d ? named(kind, d.name) || { id: '', name: d.name } : null;
  }

  // The rules for what came and went since the last listing (see the top).
  async function follow(was, now, used) {
    const callUp = live();
    const said = [];
    for (const kind of ['input', 'output']) {
      if (!used[kind] || now.has(key(kind, used[kind])) || !callUp) continue;
      const fallback = defaultDevice(kind, now);
      // A speaker follows the system's default by itself; a microphone needs a capture of its own.
      if (await apply(kind, kind === 'input' && fallback ? String(fallback.id) : '')) {
        said.push(`${WORDS[kind]} disconnected: using ${fallback ? fallback.name : 'the default'}`);
      }
    }
    const came = [...now.values()].filter((d) => d.headset && !was.has(key(d.kind, d.name)) && named(d.kind, d.name));
    if (came.length && useHeadset()) {
      const names = new Set();
      for (const d of came) {
        const device = named(d.kind, d.name);
        if (await apply(d.kind, String(device.id))) {
          prefs.save({ [d.kind]: remembered(device) });
          names.add(d.name);
        }
      }
      if (names.size) said.push(`Headset connected: using ${[...names].join(' and ')}`);
    } else if (came.length && callUp) {
      said.push(`${[...new Set(came.map((d) => d.name))].join(' and ')} connected: choose it under Audio`);
    }
    if (said.length) say(said.join('. '));
    if (!live()) await applyRemembered();
  }

  function useHeadset() {
    return prefs.load().useHeadset !== false;
  }

  /** Lists the devices again and follows what changed; only the latest listing counts. */
  async function refresh() {
    const ticket = ++latest;
    status = 'loading';
    tell();
    let devices;
    try {
      devices = await engine.listAudioDevices();
    } catch (e) {
      console.warn('[devices] listAudioDevices error:', e);
      if (ticket !== latest) return;
      status = 'failed';
      tell();
      return;
    }
    if (ticket !== latest) return;
    const used = { input: usedName('input'), output: usedName('output') };
    listed = deviceList(devices);
    const was = present;
    present = presence(true);
    if (was) await follow(was, present, used);
    else await applyRemembered();
    if (ticket !== latest) return;
    status = 'ready';
    tell();
    relistLater();
  }

  // Lists again soon while the sound server tells of a device the web view does not list yet.
  function relistLater() {
    timers.clear(relistTimer);
    relistTimer = null;
    const missing = server && server.length > present.size;
    if (!missing || relists >= RELIST_ATTEMPTS) {
      if (!missing) relists = 0;
      return;
    }
    relists++;
    relistTimer = timers.set(refresh, RELIST_MS);
  }

  return {
    /**
     * At the page's start: the remembered choices are put to use.  Finding
     * them needs the device list, which opens the microphone for a moment;
     * without a remembered device nothing is listed.
     */
    start() {
      const stored = prefs.load();
      if (!stored.input && !stored.output && !stored.ring) return Promise.resolve();
      return engine.listAudioDevices()
        .then((devices) => {
          if (status !== 'idle') return undefined; // listed since
          listed = deviceList(devices);
          present = presence(true);
          return applyRemembered();
        })
        .catch((e) => console.warn('[devices] listAudioDevices error:', e));
    },
    refresh,
    /**
     * Devices came or went: `payload` is the sound server's list as the host
     * tells it (none when the web view said so).  The first list the host
     * tells is what was there before anything changed.
     */
    changed(payload) {
      const devices = serverList(payload);
      const first = devices && !server;
      if (devices) {
        server = devices;
        relists = 0;
      }
      if (first) {
        // Nothing changed yet: what is there, without opening the microphone to list it.
        present = presence(listed.length > 0);
        return Promise.resolve();
      }
      return refresh();
    },
    /** The calls are over: a remembered device that came back meanwhile is used again. */
    callsOver: () => (status === 'idle' ? Promise.resolve() : applyRemembered().then(tell)),
    status: () => status,
    /** The listed microphones ("input") or speakers ("output", also "ring"). */
    list: (kind) => devicesOf(kind),
    /** The listed device of `kind` in use, or null for the system's default (for "ring": as calls). */
    chosen: (kind) => devicesOf(kind).find((d) => String(d.id) === inUse[kind]) || null,
    /** What the call screen says of a device that came or went, '' once its time is up. */
    notice: () => notice,
    /** The user chose the listed device `id` ('' for "ring": as calls): used, and remembered once it is. */
    async choose(kind, id) {
      const device = devicesOf(kind).find((d) => String(d.id) === String(id));
      if (!device && !(kind === 'ring' && id === '')) return false;
      if (!(await apply(kind, device ? String(device.id) : ''))) {
        // The lists show the device still in use.
        tell();
        return false;
      }
      prefs.save({ [kind]: remembered(device) });
      tell();
      return true;
    },
    useHeadset,
    setUseHeadset(on) {
      prefs.save({ useHeadset: !!on });
      tell();
    },
    /** listener() after every change of the list, of the devices in use or of the notice. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
