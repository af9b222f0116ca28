// Call recording in the real app against real peers: a recorded call is one
// file in the music folder (XDG_MUSIC_DIR, through a user-dirs.dirs of the
// test's own), as long as the time recorded and holding both sides, and a
// call that joins is heard in it too; its history row is marked and plays
// it; a folder that cannot be made is told while the call goes on; "Record
// every call" records without Record; no page from elsewhere reaches the
// recordings; a phone killed mid-recording leaves a file that plays up to
// near the kill.
'use strict';

const { test, describe, before, afterEach, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');
const { sleep } = require('../testkit/app/app');
const { SOUND, SILENCE } = require('../testkit/audio_level');
const { phoneCalls } = require('../testkit/calls');

const NAME = /^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d 1002\.(webm|ogg)$/;
// Sound needs this long to reach the recording after a switch (the far
// end's jitter buffer, the recorder's start).
const SETTLE_S = 0.5;

describe('call recording', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-recording-'));
  const config = path.join(root, 'config');
  const music = path.join(root, 'Music');
  const recordings = path.join(music, 'Zirvex Phone', 'Recordings');
  const useMusicFolder = (folder) =>
    fs.writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_MUSIC_DIR="${folder}"\n`);
  fs.mkdirSync(config);
  fs.mkdirSync(music);
  useMusicFolder(music);

  const rig = useRig({ peers: ['1002', '1003'], env: { XDG_CONFIG_HOME: config } });
  let alice; // 1002
  let bob; // 1003

  before(() => {
    alice = rig.peers[1002];
    bob = rig.peers[1003];
  });
  afterEach(() => rig.settle());
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  const files = () => (fs.existsSync(recordings) ? fs.readdirSync(recordings).sort() : []);

  // Presses Record and answers when the mark shows (the recording's time 0).
  async function record() {
    await rig.phone.click('#call-record');
    await waitUntil(async () => (await rig.phone.recordingView()).mark !== '', { what: 'the recording mark' });
    return Date.now();
  }

  // The new file once its size stays put (the last chunk written).
  async function settledFile(known) {
    let name = null;
    let size = -1;
    await waitUntil(async () => {
      const fresh = files().filter((f) => !known.includes(f));
      if (fresh.length !== 1) return false;
      const now = fs.statSync(path.join(recordings, fresh[0])).size;
      const still = fresh[0] === name && now === size && now > 0;
      [name, size] = [fresh[0], now];
      return still;
    }, { what: 'the recording written', intervalMs: 1500, timeoutMs: 20000 });
    return name;
  }

  test('a recorded call is one file as long as the time recorded, holding both sides, kept with its row', async () => {
    const { phone } = rig;
    const known = files();
    const before = await phone.lastHistoryId();
    const callId = await phoneCalls(rig.phone, alice);
    const started = await record();
    const at = () => (Date.now() - started) / 1000;
    await sleep(1500);
    // Only the far end: the phone muted.
    await phone.click('#call-mute');
    const farEnd = at();
    await sleep(1800);
    // Only the phone: the far end muted.
    await phone.click('#call-mute');
    await alice.mute(callId);
    const nearEnd = at();
    await sleep(1800);
    assert.match((await phone.recordingView()).mark, /^Recording 0:0[4-6]$/);
    assert.equal((await phone.recordingView()).pressed, 'true');
    await phone.click('#call-record');
    const recorded = at();
    await waitUntil(async () => (await phone.recordingView()).mark === '', { what: 'the mark gone' });
    await alice.unmute(callId);
    await alice.hangup(callId);

    const name = await settledFile(known);
    assert.match(name, NAME);
    const windows = [farEnd, nearEnd].map((t) => [t + SETTLE_S, t + SETTLE_S + 1]);
    const { duration, levels } = await phone.decodedRecording(name, windows);
    assert.ok(Math.abs(duration - recorded) <= 1, `${duration} s decoded for ${recorded} s recorded`);
    const [farLevel, nearLevel] = levels;
    assert.ok(farLevel > SOUND, `the far end alone: ${farLevel}`);
    assert.ok(nearLevel > SOUND, `the phone alone: ${nearLevel}`);
    const [row] = await phone.waitForRows(before, 1);
    assert.deepEqual([row.remote, row.recording], ['1002', name]);
  });

  test('a call that joins while recording is heard in the same file', async () => {
    const { phone } = rig;
    const known = files();
    const aliceCall = await phoneCalls(rig.phone, alice);
    // Nothing to hear until Bob: Alice and the phone muted.
    await alice.mute(aliceCall);
    await phone.click('#call-mute');
    const started = await record();
    const at = () => (Date.now() - started) / 1000;
    await sleep(1500);
    const bobCall = await bob.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-accept');
    await bob.waitFor('confirmed', (e) => e.callId === bobCall, 15000);
    await phone.waitForScreen('call');
    // The phone's microphone off in Bob's call too: only Bob is heard.
    await phone.click('#call-mute');
    const joined = at();
    await sleep(1800);
    await phone.click('#call-record');
    await waitUntil(async () => (await phone.recordingView()).mark === '', { what: 'the mark gone' });

    const name = await settledFile(known);
    const { levels } = await phone.decodedRecording(name, [[SETTLE_S, 1.3], [joined + SETTLE_S, joined + SETTLE_S + 1]]);
    const [before, after] = levels;
    assert.ok(before < SILENCE, `before Bob: ${before}`);
    assert.ok(after > SOUND, `with Bob: ${after}`);
  });

  test('the history rows of recorded calls are marked "Recorded" and play their recording', async () => {
    const { phone } = rig;
    await phone.logCall('1003', 4, 'out');
    await phone.show('dialpad');
    await phone.click('#nav-history');
    await phone.waitForScreen('history');
    await phone.waitForLoaded('#history-list');
    const entries = await phone.history();
    assert.deepEqual((await phone.historyList()).map((row) => row.recorded),
      entries.map((entry) => (entry.recording ? 'Recorded' : null)));
    const name = entries.find((entry) => entry.recording).recording;
    assert.ok(files().includes(name), `${name} is in the folder`);

    await phone.domClick('.history-recording');
    await waitUntil(async () => (await phone.recordingPlayer()).played > 0.5, { what: 'the recording playing' });
    const player = await phone.recordingPlayer();
    assert.deepEqual([player.shown, player.name, player.controls, player.error], [true, name, true, '']);
    assert.equal(await phone.getVisibleScreen(), 'history', 'the mark plays; it does not call');
    assert.equal(await phone.isShown('#recording-reveal'), true);
    await phone.click('#recording-close');
    assert.equal((await phone.recordingPlayer()).shown, false);
    await phone.show('dialpad');
  });

  test('a folder that cannot be made is told on the call screen while the call goes on', async () => {
    const { phone } = rig;
    const blocked = path.join(root, 'Blocked');
    fs.mkdirSync(blocked);
    fs.writeFileSync(path.join(blocked, 'Zirvex Phone'), 'a file where the folder goes');
    useMusicFolder(blocked);
    try {
      const callId = await phoneCalls(rig.phone, alice);
      await phone.click('#call-record');
      await waitUntil(async () => (await phone.recordingView()).error !== '', { what: 'the error' });
      assert.deepEqual(await phone.recordingView(), {
        mark: '', error: 'Cannot save the recording: Not a directory (os error 20)', pressed: 'false',
      });
      // The call goes on, audible at the far end.
      await waitUntil(async () => (await alice.audioLevel({ callId })) > SOUND, { what: 'the phone heard' });
      assert.equal((await phone.calls()).length, 1);
      assert.equal(await phone.getVisibleScreen(), 'call');
    } finally {
      useMusicFolder(music);
    }
  });

  test('with "Record every call" on, a call is recorded once it is up, without Record', async () => {
    const { phone } = rig;
    await phone.show('settings');
    assert.equal(await phone.isChecked('#settings-record-all'), false, 'off by default');
    assert.equal(await phone.isChecked('#settings-record-tone'), false, 'off by default');
    await phone.click('#settings-record-all + .zx-toggle-track');
    assert.equal(await phone.isChecked('#settings-record-all'), true);
    await phone.show('dialpad');
    const known = files();
    const before = await phone.lastHistoryId();
    try {
      const callId = await phoneCalls(rig.phone, alice);
      await waitUntil(async () => /0:0[2-9]$/.test((await phone.recordingView()).mark), { what: 'two seconds recorded' });
      await alice.hangup(callId);
      const name = await settledFile(known);
      const [row] = await phone.waitForRows(before, 1);
      assert.equal(row.recording, name);
    } finally {
      await phone.show('settings');
      await phone.click('#settings-record-all + .zx-toggle-track');
      await phone.show('dialpad');
    }
  });

  test('no page but the phone\'s own reaches the recordings: one from elsewhere is never even loaded', async () => {
    const { phone } = rig;
    // A page on loopback that would record if it could reach the host.
    let asked = 0;
    const server = http.createServer((request, response) => {
      asked += 1;
      response.end('<script>qt.webChannelTransport.send("{}")</script>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const elsewhere = `http://127.0.0.1:${server.address().port}/`;
    const known = files();
    try {
      // In the window itself: the window stays on the phone's page.
      await phone.page.evaluate((address) => { window.location.href = address; }, elsewhere);
      // In a frame of the phone's page: kept out by the page's content policy,
      // which says so; by then the window's navigation was long refused.
      const refused = await phone.page.evaluate((address) => new Promise((resolve, reject) => {
        document.addEventListener('securitypolicyviolation', (e) => {
          // A blocked address from elsewhere is told by its origin alone.
          if (e.blockedURI.startsWith(new URL(address).origin)) resolve(e.effectiveDirective);
        });
        setTimeout(() => reject(new Error('the frame was not refused')), 10000);
        const frame = document.createElement('iframe');
        frame.id = 'elsewhere';
        frame.src = address;
        document.body.append(frame);
      }), elsewhere);
      assert.equal(refused, 'frame-src');
      assert.equal(asked, 0, 'the page from elsewhere was loaded');
      assert.match(await phone.page.evaluate(() => window.location.href), /^zxapp:\/\/phone\//);
      assert.deepEqual(files(), known);
    } finally {
      await phone.page.evaluate(() => document.getElementById('elsewhere')?.remove()).catch(() => {});
      server.close();
    }
  });

  test('a phone killed while recording leaves a file that plays up to near the kill', async () => {
    const known = files();
    await phoneCalls(rig.phone, alice);
    const started = await record();
    await sleep(4000);
    const killed = (Date.now() - started) / 1000;
    await rig.phone.stop('SIGKILL');
    const name = await settledFile(known);
    const phone = await rig.restartPhone();
    const { duration } = await phone.decodedRecording(name);
    // Each second's chunk is written as it comes: about the last second is lost
    // (more on a loaded machine, where the page sends late).
    assert.ok(duration > killed - 2.5 && duration <= killed + 0.5, `${duration} s decoded, killed at ${killed} s`);
  });
});
