// The settings screen in the real app: the web view's (fake) audio devices,
// choices remembered across a restart and applied (microphone for calls,
// speaker for call audio and ringtone, ringtone switch), the footer, and
// sign-out against a real SIP server and credential store.
'use strict';

const { test, describe, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT, dataFolder } = require('../testkit/app/app');
const { savedPassword } = require('../testkit/desktop/keyring');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');

const PROJECT_VERSION = /project\([^)]*VERSION\s+([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'))[1];
const JSSIP_VERSION = require(path.join(ROOT, 'node_modules/jssip/package.json')).version;

async function openSettings(phone) {
  await phone.waitForScreen('dialpad');
  await phone.click('#nav-settings');
  await phone.waitForScreen('settings');
  await phone.waitForLoaded('#settings-speaker', 15000);
}

// Waits until calls capture from `inputId` and every audio element of the
// page (call audio, tones) plays to `outputId`.
const devicesInUse = (phone, inputId, outputId) =>
  waitUntil(async () => {
    const sinks = await phone.audioSinks();
    return (await phone.chosenDevices()).input === inputId && sinks.length >= 2 && sinks.every((s) => s === outputId);
  }, { what: `calls on ${inputId} and ${outputId}`, timeoutMs: 10000 });

describe('settings', () => {
  const rig = useRig({ peers: ['1002'], peerOptions: { 1002: { autoAnswer: true } } });
  let peer;
  let phone;
  let home;
  let devices;

  before(() => {
    ({ phone } = rig);
    home = phone.home;
    peer = rig.peers[1002];
  });

  // An incoming call from the peer, up to the incoming screen and back.
  async function ringOnce() {
    const id = await peer.call('1001');
    await phone.waitForScreen('incoming');
    await peer.hangup(id);
    await phone.waitForScreen('dialpad');
  }

  test('device lists from the web view, the footer', async () => {
    await openSettings(phone);
    devices = await phone.audioDevices();
    const names = (kind) => devices.filter((d) => d.kind === kind).map((d) => d.name);
    assert.ok(names('input').length >= 2 && names('output').length >= 2, JSON.stringify(devices));
    assert.deepEqual(await phone.choices('#settings-mic'), { options: names('input'), chosen: names('input')[0] });
    assert.deepEqual(await phone.choices('#settings-speaker'), { options: names('output'), chosen: names('output')[0] });

    const footer = await phone.texts('.version-footer > *');
    assert.deepEqual(footer, [`Zirvex Phone v${PROJECT_VERSION}`, `Built with JsSIP ${JSSIP_VERSION} (MIT)`]);
  });

  test('choices are applied, remembered across a restart, and used', async () => {
    const mic = devices.filter((d) => d.kind === 'input').at(-1);
    const speaker = devices.filter((d) => d.kind === 'output').at(-1);
    await phone.select('#settings-mic', mic.id);
    await phone.select('#settings-speaker', speaker.id);
    await phone.click('#settings-ringtone + .zx-toggle-track');
    await devicesInUse(phone, mic.id, speaker.id);
    assert.equal(await phone.ringtoneEnabled(), false);

    // The same user starts the program again: the web view names the same
    // devices with new ids.
    phone = await rig.restartPhone();
    const again = await phone.audioDevices();
    const micAgain = again.find((d) => d.kind === 'input' && d.name === mic.name);
    const speakerAgain = again.find((d) => d.kind === 'output' && d.name === speaker.name);
    await devicesInUse(phone, micAgain.id, speakerAgain.id);
    assert.equal(await phone.ringtoneEnabled(), false);

    // A call captures from the chosen microphone.
    await phone.recordCaptures();
    await phone.dial('1002');
    await peer.waitFor('confirmed', 15000);
    assert.deepEqual(await phone.captures(), [[mic.name]]);
    await peer.hangup();
    await phone.waitForScreen('dialpad');

    // The ringtone stays silent while switched off, and sounds once switched on
    // (two oscillators a burst).
    await phone.recordTones();
    await ringOnce();
    assert.equal((await phone.tones()).started, 0);

    await openSettings(phone);
    assert.deepEqual(await phone.choices('#settings-mic'), { options: devices.filter((d) => d.kind === 'input').map((d) => d.name), chosen: mic.name });
    assert.equal((await phone.choices('#settings-speaker')).chosen, speaker.name);
    // The settings screen, built only now, shows the switch as remembered.
    assert.equal(await phone.isChecked('#settings-ringtone'), false);
    await phone.click('#settings-ringtone + .zx-toggle-track');
    await phone.click('#settings-back');
    await ringOnce();
    assert.ok((await phone.tones()).started >= 2);
  });

  test('sign-out: login screen, account gone from disk and credential store, no registration left', async () => {
    const creds = path.join(dataFolder(home), 'creds.json');
    const secretStored = () => savedPassword() !== null;
    assert.equal(fs.existsSync(creds), true);
    assert.equal(secretStored(), true);

    await openSettings(phone);
    await phone.click('#settings-signout');
    await phone.waitForScreen('login');
    await phone.waitForRegistration('none', 10000);
    assert.deepEqual(
      { text: await phone.getText('#settings-signout'), disabled: await phone.isDisabled('#settings-signout') },
      { text: 'Sign Out', disabled: false },
    );
    assert.equal(fs.existsSync(creds), false);
    assert.equal(secretStored(), false);

    const id = await peer.call('1001');
    const failed = await peer.waitFor('failed', (e) => e.call === id, 15000);
    assert.ok([404, 480].includes(failed.status), JSON.stringify(failed));
    assert.equal(await phone.getVisibleScreen(), 'login');
  });
});
