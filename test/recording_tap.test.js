// What a recording hears, under node: fake calls and a fake Web Audio graph
// that keeps what each source is connected to, so the microphone chosen and
// whether the user's voice reaches the mix are seen directly.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRecordingTap } from '../ui/js/sip/recording-tap.js';

const track = (name) => ({ name, kind: 'audio', readyState: 'live' });

function fakeAudio() {
  const connected = new Map(); // track name -> the node it feeds
  const contexts = [];
  class AudioContext {
    constructor() {
      this.state = 'running';
      contexts.push(this);
    }
    close() {
      this.state = 'closed';
      return Promise.resolve();
    }
    createMediaStreamDestination() {
      return { stream: { name: 'mix' } };
    }
    createGain() {
      return { gain: { value: 1 }, connect() {} };
    }
    createMediaStreamSource(stream) {
      const name = stream.tracks[0].name;
      return { connect: (node) => connected.set(name, node), disconnect: () => connected.delete(name) };
    }
  }
  class MediaStream {
    constructor(tracks) {
      this.tracks = tracks;
    }
  }
  const document = { createElement: () => ({ play: () => Promise.resolve() }) };
  return { audio: { AudioContext, MediaStream, document }, connected, contexts };
}

// A call with its own microphone (`mic`) and far end (`far`).
function call(name, { muted = false, held = false } = {}) {
  const mic = track(`${name}-mic`);
  const far = track(`${name}-far`);
  return {
    mic,
    muted,
    held,
    isMuted() {
      return { audio: this.muted };
    },
    isOnHold() {
      return { local: this.held };
    },
    connection: { getSenders: () => [{ track: mic }], getReceivers: () => [{ track: far }] },
    capture: { getTracks: () => [mic] },
  };
}

const taps = [];
after(() => taps.forEach((tap) => tap.release()));

function tapOf(calls) {
  const { audio, connected } = fakeAudio();
  const tap = createRecordingTap({ sessions: { calls: () => calls, own: (c) => c }, audio });
  taps.push(tap);
  tap.stream();
  const voice = () => [...connected].find(([name]) => name.endsWith('-mic'));
  return { connected, voice };
}

test('the recording takes the microphone of the call the user is heard on, and every far end', () => {
  const cases = [
    { calls: [call('a', { held: true }), call('b')], mic: 'b-mic', heard: true },
    { calls: [call('a'), call('b', { held: true })], mic: 'a-mic', heard: true },
    { calls: [call('a', { muted: true })], mic: 'a-mic', heard: false },
    { calls: [call('a', { held: true }), call('b', { muted: true })], mic: 'a-mic', heard: false },
  ];
  for (const { calls, mic, heard } of cases) {
    const { connected, voice } = tapOf(calls);
    const [name, gain] = voice();
    assert.equal(name, mic);
    assert.equal(gain.gain.value, heard ? 1 : 0, `${mic}: the voice ${heard ? 'heard' : 'silent'}`);
    for (const c of calls) assert.ok(connected.has(`${c.mic.name.split('-')[0]}-far`));
  }
});

test('released, the mix lets go of its sources and closes its context (which would keep them); then a new one', () => {
  const { audio, connected, contexts } = fakeAudio();
  const calls = [call('a')];
  const tap = createRecordingTap({ sessions: { calls: () => calls, own: (c) => c }, audio });
  tap.stream();
  assert.deepEqual([...connected.keys()].sort(), ['a-far', 'a-mic']);
  tap.release();
  assert.deepEqual([connected.size, contexts.map((c) => c.state)], [0, ['closed']]);
  tap.stream();
  tap.release();
  assert.deepEqual(contexts.map((c) => c.state), ['closed', 'closed']);
});
