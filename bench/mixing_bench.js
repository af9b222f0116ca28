// The delay the call audio mixer adds, in the phone's own web engine: the
// microphone (the test build's fake capture device, which beeps) is sent over
// two loopback calls, plainly on one and on the other through the mixer
// (ui/js/sip/mixer.js, made as the engine makes it, replacing the sender's
// track).  What the two far ends receive is recorded side by side, so the
// difference between the onsets of each beep is what mixing adds.  Prints
// figures; never fails on them.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { withPhone } = require('../testkit/app/phone');

const SECONDS = Number(process.env.ZX_BENCH_MIX_SECONDS || 10);
// The fake device beeps twice a second: a later onset is another beep.
const MATCH_WITHIN_S = 0.25;

// The mixer's module as one expression that answers createMixer and the
// options the engine makes its context with.
function mixerSource() {
  const text = fs.readFileSync(path.join(__dirname, '..', 'ui', 'js', 'sip', 'mixer.js'), 'utf8');
  return `(() => { ${text.replace(/^export /gm, '')}\n return { createMixer, CONTEXT_OPTIONS }; })()`;
}

// Runs in the page: answers the onset delays (ms) of the mixed call behind the
// plain one, and the mixer's context's own latency.
const measure = ({ createMixer, CONTEXT_OPTIONS }, seconds, matchWithin) => (async () => {
  const recorder = new AudioContext({ latencyHint: 'interactive' });
  let mixing = null;
  const mixer = createMixer({
    createContext: () => (mixing = new AudioContext(CONTEXT_OPTIONS)),
    MediaStream,
    timers: { every: (fn, ms) => setInterval(fn, ms), stop: (h) => clearInterval(h) },
  });
  // A call over loopback: `track` sent by one peer connection, answered with
  // the track the other one receives (played, muted, as the web view needs).
  const connections = [];
  async function call(track) {
    const [a, b] = [new RTCPeerConnection(), new RTCPeerConnection()];
    connections.push(a, b);
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
    const received = new Promise((resolve) => { b.ontrack = (e) => resolve(e.track); });
    a.addTrack(track, new MediaStream([track]));
    await a.setLocalDescription(await a.createOffer());
    await b.setRemoteDescription(a.localDescription);
    await b.setLocalDescription(await b.createAnswer());
    await a.setRemoteDescription(b.localDescription);
    const track2 = await received;
    const sink = document.createElement('audio');
    sink.muted = true;
    sink.srcObject = new MediaStream([track2]);
    await sink.play().catch(() => {});
    return { connection: a, received: track2 };
  }
  // The microphone as a call captures it (the fake device's beeps), sent
  // plain on one call and through the mixer on the other.
  const mic = (await navigator.mediaDevices.getUserMedia({ audio: true })).getAudioTracks()[0];
  const plain = await call(mic);
  const mixed = await call(mic.clone());
  mixer.mix('call', { connection: mixed.connection });

  // What each far end receives, into the recorder: channel 0 plain, channel 1 mixed.
  const merger = recorder.createChannelMerger(2);
  recorder.createMediaStreamSource(new MediaStream([plain.received])).connect(merger, 0, 0);
  recorder.createMediaStreamSource(new MediaStream([mixed.received])).connect(merger, 0, 1);
  const tap = recorder.createScriptProcessor(1024, 2, 2);
  const onsets = [[], []];
  const quiet = [0, 0];
  let frame = 0;
  tap.onaudioprocess = (e) => {
    for (let ch = 0; ch < 2; ch++) {
      const data = e.inputBuffer.getChannelData(ch);
      for (let i = 0; i < data.length; i++) {
        if (Math.abs(data[i]) > 0.05) {
          if (quiet[ch] > recorder.sampleRate * 0.1) onsets[ch].push((frame + i) / recorder.sampleRate);
          quiet[ch] = 0;
        } else {
          quiet[ch]++;
        }
      }
    }
    frame += e.inputBuffer.length;
  };
  merger.connect(tap);
  tap.connect(recorder.destination);
  await new Promise((r) => setTimeout(r, (seconds + 1) * 1000));
  const delays = onsets[0].map((t) => {
    const next = onsets[1].find((u) => u >= t - 0.001);
    return next === undefined ? NaN : (next - t) * 1000;
  }).filter((d) => d < matchWithin * 1000);
  const figures = {
    delays, beeps: onsets[0].length, mixed: onsets[1].length,
    baseLatency: mixing.baseLatency * 1000, sampleRate: mixing.sampleRate,
  };
  mixer.unmix('call', { gone: true });
  connections.forEach((pc) => pc.close());
  mic.stop();
  await recorder.close();
  return figures;
})();

async function main() {
  const figures = await withPhone({}, async (phone) => {
    await phone.waitForScreen('login');
    return phone.page.evaluate(`(${measure})(${mixerSource()}, ${SECONDS}, ${MATCH_WITHIN_S})`);
  });
  const sorted = [...figures.delays].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(`mixing: ${figures.beeps} beeps of the microphone, ${figures.mixed} in the mix, ${sorted.length} matched`);
  if (!sorted.length) return;
  console.log(`  added delay: median ${at(0.5).toFixed(1)} ms, 90th percentile ${at(0.9).toFixed(1)} ms, `
    + `max ${sorted.at(-1).toFixed(1)} ms (target: at most 20 ms)`);
  console.log(`  the mixer's context: base latency ${figures.baseLatency.toFixed(1)} ms at ${figures.sampleRate} Hz`);
}

main().catch((e) => {
  console.error('mixing bench:', e);
  process.exitCode = 0;
});
