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

  // The engine's microphone is the listed `name`.
  const micInUse = (name) => waitUntil(
    async () => (await phone().chosenDevices()).input === await deviceId('input', name),
    { what: `calls capture from ${name}` },
  );

  test('the microphone pulled out during a call: the far end hears the default one at once and steadily', async () => {
    await chooseInSettings('#settings-speaker', 'output', 'Speakers');
    await chooseInSettings('#settings-mic', 'input', 'Desk_Microphone');
    await answeredCall();
    await micInUse('Desk_Microphone');
    await steadyAtFarEnd(2);
    await sound.remove('Desk_Microphone');
    // The first second after it went may hold the change itself; every window after it has sound.
    await peer().audioLevel({ windowMs: 1000 });
    await steadyAtFarEnd(6, 300);
    await phone().waitForText('#call-device-notice', 'Microphone disconnected: using Built-in_Microphone', 3000);
    assert.equal((await phone().chosenDevices()).input, await deviceId('input', 'Built-in_Microphone'));
    await peer().hangup();
    await phone().waitForScreen('dialpad');

    // Back while no call is up: the remembered microphone is used again.
    await sound.addSource('Desk_Microphone', { frequency: 660 });
    await micInUse('Desk_Microphone');
  });

  test('the headset pulled out during a call: its sound moves to the speakers, said; the call goes on', async () => {
    await chooseInSettings('#settings-speaker', 'output', 'USB_Headset');
    await answeredCall();
    await heardOn('USB_Headset');
    await sound.remove('USB_Headset');
    await phone().waitForText('#call-device-notice', 'Speaker disconnected: using Speakers', 5000);
    await heardOn('Speakers', 'the call on the speakers');
    assert.equal((await phone().chosenDevices()).output, '');
    await steadyAtFarEnd(2);
    await peer().hangup();
    await phone().waitForScreen('dialpad');
    await sound.addSink('USB_Headset', { headset: true });
  });

  // Unplugs the headset while idle, answers a call on the speakers and plugs it in again.
  async function headsetPluggedInDuringACall() {
    await chooseInSettings('#settings-speaker', 'output', 'Speakers');
    await chooseInSettings('#settings-mic', 'input', 'Built-in_Microphone');
    await sound.remove('USB_Headset');
    await waitUntil(async () => !(await phone().audioDevices()).some((d) => d.name === 'USB_Headset'),
      { what: 'the headset gone from the list' });
    await answeredCall();
    await heardOn('Speakers');
    await sound.addSink('USB_Headset', { headset: true });
    await sound.addSource('USB_Headset_Microphone', { frequency: 550, headset: true });
  }

  test('a headset plugged in during a call is taken into use, microphone and speaker', async () => {
    await headsetPluggedInDuringACall();
    const said = 'Headset connected: using USB_Headset_Microphone and USB_Headset';
    await phone().waitForText('#call-device-notice', said, 5000);
    await heardOn('USB_Headset', 'the call on the headset');
    await micInUse('USB_Headset_Microphone');
    await steadyAtFarEnd(2);
    await peer().hangup();
    await phone().waitForScreen('dialpad');
    await sound.remove('USB_Headset_Microphone');
  });

  test('with "Use a headset when it is connected" off, a headset plugged in is only offered', async () => {
    await openSettings();
    assert.equal(await phone().isChecked('#settings-use-headset'), true, 'on by default');
    await phone().click('#settings-use-headset + .zx-toggle-track');
    assert.equal(await phone().isChecked('#settings-use-headset'), false);
    await headsetPluggedInDuringACall();
    await phone().waitForText('#call-device-notice',
      'USB_Headset_Microphone and USB_Headset connected: choose it under Audio', 5000);
    await phone().click('#call-audio');
    await waitUntil(async () => (await phone().choices('#call-audio-speaker')).options.includes('USB_Headset'),
      { what: 'the headset offered in the audio panel' });
    await heardOn('Speakers', 'the call stays on the speakers');
    assert.equal((await phone().chosenDevices()).input, await deviceId('input', 'Built-in_Microphone'));
    await peer().hangup();
    await phone().waitForScreen('dialpad');
    await openSettings();
    await phone().click('#settings-use-headset + .zx-toggle-track');
    await phone().show('dialpad');
    await sound.remove('USB_Headset_Microphone');
  });

  test('switching from the call screen moves the call\'s sound, with no re-INVITE, and is remembered', async () => {
    await chooseInSettings('#settings-speaker', 'output', 'Speakers');
    await chooseInSettings('#settings-mic', 'input', 'Built-in_Microphone');
    await answeredCall();
    await heardOn('Speakers');
    await phone().click('#call-audio');
    await phone().waitForLoaded('#call-audio-speaker', 10000);
    await phone().select('#call-audio-speaker', await deviceId('output', 'USB_Headset'));
    // The web view reopens its player on the new speaker: about two seconds.
    await heardOn('USB_Headset', 'the call on the headset', 5000);
    await phone().select('#call-audio-mic', await deviceId('input', 'Desk_Microphone'));
    await micInUse('Desk_Microphone');
    await steadyAtFarEnd(4, 300);
    assert.equal(peer().seen('reinvite'), false, 'no re-INVITE');
    const prefs = await phone().page.evaluate(() => JSON.parse(localStorage.getItem('zx_prefs_v1')));
    assert.deepEqual([prefs.output.name, prefs.input.name], ['USB_Headset', 'Desk_Microphone']);
  });
});
