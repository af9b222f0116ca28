// The page's devices (js/desktop/devices.js), over the facade ZX.

import { ZX } from '../bridge.js';
import { createDevices } from './devices.js';
import { setToneOutput } from './tones.js';
import { loadPrefs, savePrefs } from '../common/prefs.js';

export const devices = createDevices({
  engine: {
    listAudioDevices: () => ZX.listAudioDevices(),
    setInputDevice: (id) => ZX.setInputDevice(id),
    setOutputDevice: (id) => ZX.setOutputDevice(id),
  },
  tones: { setOutput: setToneOutput },
  prefs: { load: loadPrefs, save: savePrefs },
});
