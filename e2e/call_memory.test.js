// What calls leave behind in the page: after answered calls, one of them
// recorded, no peer connection is alive and no audio context beyond those of
// a plain call, counted over DevTools after a full collection.  The far end
// calls and hangs up, so no transaction of the phone's own (which the SIP
// library keeps for 32 s after its answer, with its call) is still running.
'use strict';

const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');
const { processTree } = require('../testkit/app/app');

describe('what calls leave behind', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-call-memory-'));
  const config = path.join(root, 'config');
  fs.mkdirSync(path.join(root, 'Music'), { recursive: true });
  fs.mkdirSync(config);
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_MUSIC_DIR="${path.join(root, 'Music')}"\n`);
  const rig = useRig({ peers: ['1002'], env: { XDG_CONFIG_HOME: config } });
  after(() => fs.rmSync(root, { recursive: true, force: true }));
  const KINDS = ['RTCPeerConnection', 'AudioContext', 'MediaStream'];

  // 1002 calls, the phone answers (and records, when told), 1002 hangs up.
  async function call({ recorded = false } = {}) {
    const { phone } = rig;
    const alice = rig.peers[1002];
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-accept');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    if (recorded) {
      await phone.click('#call-record');
      await waitUntil(async () => (await phone.recordingView()).mark !== '', { what: 'the recording mark' });
      await phone.click('#call-record');
      await waitUntil(async () => (await phone.recordingView()).mark === '', { what: 'the mark gone' });
    }
    await alice.hangup(callId);
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await rig.settle();
  }

  test('no peer connection, stream or recording\'s audio context outlives its call', { timeout: 120000 }, async () => {
    await call();
    const plain = await rig.phone.liveObjects(KINDS);
    assert.equal(plain.RTCPeerConnection, 0, 'a plain call');
    for (const recorded of [true, false, true]) await call({ recorded });
    assert.deepEqual(await rig.phone.liveObjects(KINDS), plain, 'after calls recorded and not');
  });

  // Without it the renderer keeps what each call's media threads freed, in an
  // arena per thread, and grows call by call though the page holds nothing.
  test('the web engine\'s processes reuse freed memory in one arena', { timeout: 30000 }, () => {
    const root = rig.phone.app.child.pid;
    const engine = processTree(root).filter((pid) => pid !== root);
    assert.ok(engine.length >= 2, 'the zygote and the renderer');
    for (const pid of engine) {
      const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
      assert.ok(environ.includes('GLIBC_TUNABLES=glibc.malloc.arena_max=1'), command);
    }
  });
});
