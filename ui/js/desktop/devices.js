// The audio devices: the one owner of the microphone and the speaker calls
// use, and so of where the tones sound.  It lists what the web view offers,
// tells the engine (setInputDevice, setOutputDevice) and the tones, and
// remembers each choice in the preferences ({ input: { id, name }, output:
// { id, name } }), applied when the page starts, before any call.  The web
// view gives devices new ids at every start, so a device is remembered by
// id and name and found again by either; a remembered device that is missing
// (unplugged) gives way to the default until it is back, and stays
// remembered.  The settings screen renders what it answers and sends the
// user's choices here.
//
// Nothing here touches the document: the engine, the tones and the
// preferences are handed in, so the rules run under node as well.

// The system's default device: choosing it forgets an earlier choice.
const DEFAULT_ID = 'default';

const KINDS = {
  input: { listed: (d) => d.kind === 'input' || d.kind === 'both', use: 'setInputDevice' },
  output: { listed: (d) => d.kind === 'output' || d.kind === 'both', use: 'setOutputDevice' },
};

const remembered = (device) => (device && device.id !== DEFAULT_ID ? { id: String(device.id), name: String(device.name || '') } : undefined);

// What the engine listed, without anything that is not a device.
const deviceList = (devices) => (Array.isArray(devices) ? devices.filter((d) => d && typeof d === 'object') : []);

// The listed device a remembered choice stands for: same id, else same name.
function findDevice(devices, choice) {
  if (!choice || typeof choice !== 'object' || !choice.id) return null;
  return devices.find((d) => String(d.id) === choice.id) || (choice.name && devices.find((d) => d.name === choice.name)) || null;
}

/**
 * engine: { listAudioDevices(), setInputDevice(id), setOutputDevice(id) };
 * tones: { setOutput(id) }; prefs: { load(), save(change) }.  An id of ''
 * stands for the system's default.
 */
export function createDevices({ engine, tones, prefs }) {
  let listed = [];
  // "idle" (never listed), "loading", "ready" or "failed".
  let status = 'idle';
  const inUse = { input: '', output: '' };
  const listeners = new Set();
  let latest = 0;

  const tell = () => listeners.forEach((listener) => listener());
  const devicesOf = (kind) => listed.filter(KINDS[kind].listed);

  async function apply(kind, id) {
    try {
      await engine[KINDS[kind].use](id);
    } catch (e) {
      console.warn(`[devices] ${KINDS[kind].use} error:`, e);
      return false;
    }
    inUse[kind] = id;
    if (kind === 'output') await tones.setOutput(id);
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

  /** Lists the devices again and puts the remembered ones to use; only the latest listing counts. */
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
    listed = deviceList(devices);
    await applyRemembered();
    if (ticket !== latest) return;
    status = 'ready';
    tell();
  }

  return {
    /**
     * At the page's start: the remembered choices are put to use.  Finding
     * them needs the device list, which opens the microphone for a moment;
     * without a remembered device nothing is listed.
     */
    start() {
      const stored = prefs.load();
      if (!stored.input && !stored.output) return Promise.resolve();
      return engine.listAudioDevices()
        .then((devices) => {
          if (status !== 'idle') return undefined; // listed since
          listed = deviceList(devices);
          return applyRemembered();
        })
        .catch((e) => console.warn('[devices] listAudioDevices error:', e));
    },
    refresh,
    status: () => status,
    /** The listed microphones ("input") or speakers ("output"). */
    list: (kind) => devicesOf(kind),
    /** The listed device of `kind` in use, or null for the system's default. */
    chosen: (kind) => devicesOf(kind).find((d) => String(d.id) === inUse[kind]) || null,
    /** The user chose the listed device `id`: used, and remembered once it is. */
    async choose(kind, id) {
      const device = devicesOf(kind).find((d) => String(d.id) === String(id));
      if (!device || !(await apply(kind, String(device.id)))) return false;
      prefs.save({ [kind]: remembered(device) });
      tell();
      return true;
    },
    /** listener() after every change of the list or of the devices in use. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
