// Sound devices against a real sound server (a private PulseAudio, the
// phone on it without fake devices): where the calls and the ring are heard,
// measured on the sinks' monitors; what the far end hears as microphones
// come and go; headsets plugged in and pulled out during a call; switching
// from the call screen.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { chromiumFlags } = require('../testkit/app/app');
const { startSoundServer } = require('../testkit/sound_server');
const { SOUND, SILENCE } = require('../testkit/audio_level');
const { waitUntil } = require('../testkit/wait');

const SINKS = ['Speakers', 'USB_Headset'];

describe('sound devices', { timeout: 300000 }, () => {
  let sound;
  before(async () => {
    sound = await startSoundServer({ sinks: SINKS, sources: { 'Built-in_Microphone': 440, 'Desk_Microphone': 660 } });
  });
  after(() => sound && sound.stop());
  const rig = useRig(() => ({
    peers: ['1002'],
    env: { ...sound.env, QTWEBENGINE_CHROMIUM_FLAGS: chromiumFlags({ fakeDevices: false }) },
  }));
  afterEach(() => rig.settle());

  const phone = () => rig.phone;
  const peer = () => rig.peers[1002];
  // The listed device named `name` of `kind`.
  async function deviceId(kind, name) {
    const device = (await phone().audioDevices()).find((d) => d.kind === kind && d.name === name);
    assert.ok(device, `${kind} ${name} listed`);
    return device.id;
  }

  // Where the phone's sound is heard: { Speakers: level, USB_Headset: level } over windowMs.
  async function heard(windowMs = 1000) {
    const names = SINKS.filter((n) => sound.has(n));
    const levels = await sound.levels(names, windowMs);
    return Object.fromEntries(names.map((n, i) => [n, levels[i]]));
  }
  // Waits until the sound is on `sink` and on no other sink.
  const heardOn = (sink, what = `sound on ${sink} alone`, timeoutMs = 10000) => waitUntil(async () => {
    const levels = await heard();
    return Object.entries(levels).every(([n, level]) => (n === sink ? level > SOUND : level < SILENCE)) && levels;
  }, { what, timeoutMs });

  async function openSettings() {
    await phone().open('settings', {});
    await phone().waitForLoaded('#settings-speaker', 15000);
  }
  async function chooseInSettings(selector, kind, name) {
    await openSettings();
    await phone().select(selector, name ? await deviceId(kind, name) : '');
    await phone().show('dialpad');
  }

  // A call from the peer, answered on the phone.
  async function answeredCall() {
    const id = await peer().call('1001');
    await phone().waitForScreen('incoming');
    await phone().click('#incoming-accept');
    await phone().waitForScreen('call');
    return id;
  }

  // The far end hears the phone in each of `count` windows of windowMs (no
  // gaps, no blips): the levels.
  async function steadyAtFarEnd(count = 4, windowMs = 400) {
    const levels = [];
    for (let i = 0; i < count; i++) levels.push(await peer().audioLevel({ windowMs }));
    const shown = levels.map((l) => l.toFixed(3));
    assert.ok(levels.every((l) => l > SOUND), `the far end hears the phone steadily: ${shown}`);
    return levels;
  }

  test('a speaker chosen after a call holds for the next call', async () => {
    await answeredCall();
    await heardOn('Speakers');
    await peer().hangup();
    await phone().waitForScreen('dialpad');
    await chooseInSettings('#settings-speaker', 'output', 'USB_Headset');
    await answeredCall();
    await heardOn('USB_Headset', 'the second call on the chosen headset');
  });

  test('the ring sounds on the ring device while calls are heard on the headset', async () => {
    await chooseInSettings('#settings-speaker', 'output', 'USB_Headset');
    await chooseInSettings('#settings-ring', 'output', 'Speakers');
    await peer().call('1001');
    await phone().waitForScreen('incoming');
    // The ring's first burst lasts 2 s.
    const ringing = await heard(800);
    assert.ok(ringing.Speakers > SOUND && ringing.USB_Headset < SILENCE, `ringing: ${JSON.stringify(ringing)}`);
    await phone().click('#incoming-accept');
    await phone().waitForScreen('call');
    await heardOn('USB_Headset', 'after Accept, the call on the headset and no ring');
    await chooseInSettings('#settings-ring', 'output', null);
  });
});
