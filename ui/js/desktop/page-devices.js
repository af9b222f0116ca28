// The page's devices (js/desktop/devices.js), over the facade ZX: told of
// devices that come and go by the host (the sound server) and by the web
// view, and of calls that end.

import { ZX } from '../bridge.js';
import { createDevices } from './devices.js';
import { setToneOutput, setRingOutput } from './tones.js';
import { loadPrefs, savePrefs } from '../common/prefs.js';
import { calls } from '../calls/page-calls.js';

const callUp = () => calls.list().length > 0;

export const devices = createDevices({
  engine: {
    listAudioDevices: () => ZX.listAudioDevices(),
    setInputDevice: (id) => ZX.setInputDevice(id),
    setOutputDevice: (id) => ZX.setOutputDevice(id),
  },
  tones: { setOutput: setToneOutput, setRingOutput },
  prefs: { load: loadPrefs, save: savePrefs },
  live: callUp,
});

ZX.listen('host://devices', (delivery) => devices.changed(delivery && delivery.payload));
if (navigator.mediaDevices) navigator.mediaDevices.addEventListener('devicechange', () => devices.changed());

let wasUp = callUp();
calls.subscribe(() => {
  const up = callUp();
  if (wasUp && !up) devices.callsOver();
  wasUp = up;
});
