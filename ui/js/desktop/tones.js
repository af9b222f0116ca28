// The phone's tones, synthesised with Web Audio (there are no sound files):
// the ringtone of an incoming call, the ringback while a placed call rings,
// and the busy tone of a callee who is busy.  All three sound through one
// audio context; the ringback and the busy tone on the speaker chosen for
// calls, the ringtone on the one chosen to ring on (js/desktop/devices.js
// tells both).  The ringtone's switch lives here too,
// remembered in the preferences; when each tone plays is js/calls/call-tones.js.

import { loadPrefs, savePrefs } from '../common/prefs.js';

// Each tone: two sine oscillators into one gain, switched on and off by its
// cadence (milliseconds on, off, on, off, ...), repeated until stopped or
// for `cycles` rounds.
export const RINGTONE = { frequencies: [440, 480], gain: 0.15, cadence: [2000, 4000] };
// The double ring used across Europe's older networks: 400 + 450 Hz,
// 0.4 s on, 0.2 s off, 0.4 s on, 2 s off.
export const RINGBACK = { frequencies: [400, 450], gain: 0.08, cadence: [400, 200, 400, 2000] };
// A short busy signal: 480 + 620 Hz, half a second on and off, twice (the
// two seconds a failure is shown).
export const BUSY = { frequencies: [480, 620], gain: 0.08, cadence: [500, 500], cycles: 2 };

let context = null;
// Where each kind of tone sounds: the calls' speaker, the ring's.
const outputs = { calls: { node: null, sink: null }, ring: { node: null, sink: null } };

export function audioContext() {
  if (!context) {
    const Context = window.AudioContext || window.webkitAudioContext;
    context = new Context();
  }
  return context;
}

/**
 * Sends the tones of `which` ("calls" or "ring") to the speaker `deviceId`
 * ('' for the system's default): they sound through an audio element
 * playing a stream of their audio graph, which can be pointed at a device.
 * Where that fails they keep the default, and the refusal is the rejection.
 */
async function setOutput(which, deviceId) {
  const output = outputs[which];
  if (!deviceId) {
    output.node = null;
    return;
  }
  try {
    if (!output.sink) {
      const node = audioContext().createMediaStreamDestination();
      const element = document.createElement('audio');
      element.srcObject = node.stream;
      document.body.appendChild(element);
      output.sink = { node, element };
    }
    await output.sink.element.setSinkId(deviceId);
    await output.sink.element.play();
    output.node = output.sink.node;
  } catch (e) {
    output.node = null;
    throw e;
  }
}

export const setToneOutput = (deviceId) => setOutput('calls', deviceId);
export const setRingOutput = (deviceId) => setOutput('ring', deviceId);

/** A player of one tone: start() (nothing if already playing), stop(), playing(). */
export function createTone({ frequencies, gain: level, cadence, cycles = Infinity, output = 'calls' }) {
  let wanted = false;
  let timer = null;
  let live = [];

  function stopPair(pair) {
    pair.oscillators.forEach((osc) => {
      try { osc.stop(); } catch (e) { /* already stopped */ }
    });
    pair.gain.disconnect();
  }

  function sound() {
    const context = audioContext();
    const gain = context.createGain();
    gain.gain.value = level;
    gain.connect(outputs[output].node || context.destination);
    const pair = { gain, oscillators: frequencies.map((frequency) => {
      const osc = context.createOscillator();
      osc.type = 'sine';
      osc.frequency.value = frequency;
      osc.connect(gain);
      osc.start();
      return osc;
    }) };
    live.push(pair);
    return pair;
  }

  // Step `step` of the cadence: even steps sound, odd steps are silent.
  function play(step) {
    if (!wanted) return;
    if (step >= cadence.length * cycles) {
      wanted = false;
      return;
    }
    const index = step % cadence.length;
    const pair = index % 2 === 0 ? sound() : null;
    timer = setTimeout(() => {
      if (pair) {
        stopPair(pair);
        live = live.filter((p) => p !== pair);
      }
      play(step + 1);
    }, cadence[index]);
  }

  return {
    start() {
      if (wanted) return;
      wanted = true;
      play(0);
    },
    stop() {
      wanted = false;
      clearTimeout(timer);
      timer = null;
      live.forEach(stopPair);
      live = [];
    },
    playing: () => wanted,
  };
}

// The ringtone's switch, read from the preferences when first asked; the
// page-wide `_zxRingtoneEnabled` mirrors it from the page's start.
let ringtoneOn = null;

export function ringtoneEnabled() {
  if (ringtoneOn === null) {
    ringtoneOn = loadPrefs().ringtone !== false;
    window._zxRingtoneEnabled = ringtoneOn;
  }
  return ringtoneOn;
}

export function setRingtoneEnabled(on) {
  ringtoneOn = !!on;
  window._zxRingtoneEnabled = ringtoneOn;
  savePrefs({ ringtone: ringtoneOn });
  if (!ringtoneOn) ringtonePlayer.stop();
}

const ringtonePlayer = createTone({ ...RINGTONE, output: 'ring' });

/** The ringtone of an incoming call: silent while its switch is off. */
export const ringtone = {
  start() {
    if (ringtoneEnabled()) ringtonePlayer.start();
  },
  stop: () => ringtonePlayer.stop(),
};
