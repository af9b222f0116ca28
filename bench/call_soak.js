// Memory over hundreds of answered calls: a JsSIP peer calls the phone, the
// phone accepts, the peer hangs up; with ZX_SOAK_MIXED=1 every tenth call is
// a conference of two peers, recorded.  Each call is up ZX_SOAK_TALK_MS.
// Prints the process tree's PSS (in all and by kind of process), the page's
// JavaScript heap and the live peer connections, audio contexts and media
// streams every ZX_SOAK_EVERY calls, then the growth from call 50 to the last
// (the goal: at most 5 MiB).  Figures only; never fails on them.  Runs in a
// network namespace of its own (bench/run.sh), where the test port is free.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');
const { descendants, pssKiB } = require('./process_memory');

const CALLS = Number(process.env.ZX_SOAK_CALLS || 500);
const EVERY = Number(process.env.ZX_SOAK_EVERY || 50);
const MIXED = process.env.ZX_SOAK_MIXED === '1';
const TALK_MS = Number(process.env.ZX_SOAK_TALK_MS || 1500);
const FROM = 50; // the call after which the baseline is taken
// A folder for every process's /proc smaps at each reading, to tell which mapping grew.
const SMAPS = process.env.ZX_SOAK_SMAPS || '';
// A SIP transaction lives on for 64 T1 (32 s) after its final answer, holding
// its request (and a re-INVITE's the session): every reading waits them out,
// so that it counts what the calls left behind, not the calls just ended.
const TRANSACTIONS_END_MS = 33000;
const MiB = (kib) => (kib / 1024).toFixed(1);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const KINDS = ['RTCPeerConnection', 'AudioContext', 'MediaStream', 'MediaStreamTrack', 'MediaRecorder'];

function saveSmaps(root, call) {
  fs.mkdirSync(SMAPS, { recursive: true });
  for (const pid of descendants(root)) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0\s]+/);
      const kind = args.find((a) => a.startsWith('--type=')) || '';
      fs.writeFileSync(path.join(SMAPS, `${call}-${pid}${kind.replace('--type=', '-')}.smaps`),
        fs.readFileSync(`/proc/${pid}/smaps`, 'utf8'));
    } catch {
      // a process that ended meanwhile
    }
  }
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-soak-'));
  const config = path.join(root, 'config');
  const music = path.join(root, 'Music');
  fs.mkdirSync(config);
  fs.mkdirSync(music);
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_MUSIC_DIR="${music}"\n`);
  const rig = await startRig({ peers: ['1002', '1003'], env: { XDG_CONFIG_HOME: config } });
  const { phone } = rig;
  const alice = rig.peers[1002];
  const bob = rig.peers[1003];
  const view = (expected) => waitUntil(async () => {
    const shown = await phone.callView();
    return Object.entries(expected).every(([k, v]) => JSON.stringify(shown[k]) === JSON.stringify(v));
  }, { what: JSON.stringify(expected), timeoutMs: 15000, intervalMs: 20 });

  async function answered(peer) {
    const callId = await peer.call('1001');
    await view({ screen: 'incoming', caller: peer.user });
    await phone.click('#incoming-accept');
    await peer.waitFor('confirmed', (e) => e.callId === callId, 15000);
    return callId;
  }

  async function plainCall() {
    const callId = await answered(alice);
    await sleep(TALK_MS);
    await alice.hangup(callId);
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
  }

  async function recordedConference() {
    const aliceCall = await answered(alice);
    const bobCall = await answered(bob);
    await view({ screen: 'call', name: '1003', merge: true });
    await phone.click('#call-merge');
    await view({ title: 'Conference', badge: 'Connected' });
    await phone.click('#call-record');
    await waitUntil(async () => (await phone.recordingView()).mark !== '', { what: 'the recording mark' });
    await sleep(TALK_MS);
    await phone.click('#call-record');
    await waitUntil(async () => (await phone.recordingView()).mark === '', { what: 'the mark gone' });
    await phone.click('#call-hangup');
    await alice.waitFor('ended', (e) => e.callId === aliceCall, 15000);
    await bob.waitFor('ended', (e) => e.callId === bobCall, 15000);
  }

  const rows = [];
  let base = null;
  const started = Date.now();
  try {
    for (let n = 1; n <= CALLS; n++) {
      await (MIXED && n % 10 === 0 ? recordedConference() : plainCall());
      await rig.settle();
      if (n % EVERY !== 0 && n !== FROM) continue;
      await sleep(TRANSACTIONS_END_MS);
      const live = { ...(await phone.liveObjects(KINDS)), heapMiB: MiB((await phone.heapUsed()) / 1024) };
      const pss = pssKiB(phone.app.child.pid);
      if (SMAPS) saveSmaps(phone.app.child.pid, n);
      if (n === FROM) base = pss;
      const minutes = ((Date.now() - started) / 60000).toFixed(1);
      const row = {
        call: n, pssMiB: MiB(pss.total), privateMiB: MiB(pss.unshared), dirtyMiB: MiB(pss.dirty), ...live, minutes,
      };
      for (const [kind, kib] of Object.entries(pss.byKind)) row[kind] = MiB(kib);
      for (const [kind, kib] of Object.entries(pss.unsharedByKind)) row[`${kind} private`] = MiB(kib);
      rows.push(row);
      console.log(JSON.stringify(row));
    }
  } finally {
    await rig.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
  const last = rows[rows.length - 1];
  if (base && last.call > FROM) {
    const grown = (key, baseKiB) => (Number(last[key]) - baseKiB / 1024).toFixed(1);
    console.log(`${MIXED ? 'with' : 'without'} a recorded conference every tenth call,`
      + ` from call ${FROM} to ${last.call}:`
      + ` PSS ${MiB(base.total)} -> ${last.pssMiB} MiB (${grown('pssMiB', base.total)} MiB),`
      + ` private ${MiB(base.unshared)} -> ${last.privateMiB} MiB (${grown('privateMiB', base.unshared)} MiB),`
      + ` written ${MiB(base.dirty)} -> ${last.dirtyMiB} MiB (${grown('dirtyMiB', base.dirty)} MiB);`
      + ' goal: at most 5 MiB more from call 50 to 500');
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
