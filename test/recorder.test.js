// The call recorder under node: a scripted call list, a fake MediaRecorder
// and a host table that keeps what it is asked, so the order of the chunks,
// the end of a recording with the last call, a refused chunk and "Record
// every call" are seen as the host sees them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRecorder, OGG } from '../ui/js/recording/recorder.js';
import { createRecordingSettings } from '../ui/js/recording/recording-settings.js';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

class FakeMediaRecorder {
  static made = [];
  static ogg = false;
  static isTypeSupported = (type) => FakeMediaRecorder.ogg && type === OGG;
  constructor(stream, options) {
    this.stream = stream;
    this.options = options;
    this.state = 'inactive';
    FakeMediaRecorder.made.push(this);
  }
  start(timeslice) {
    this.timeslice = timeslice;
    this.state = 'recording';
  }
  // A chunk of the recorder's output.
  emit(text) {
    this.ondataavailable({ data: { size: text.length, text } });
  }
  // As the web view does: the last chunk, then the stop event.
  stop() {
    this.state = 'inactive';
    this.emit('last');
    this.onstop();
  }
}

// The call list as the recorder reads it: connected calls by id.
function scriptedCalls() {
  const up = [];
  const listeners = new Set();
  return {
    front: () => up[0] || null,
    others: () => up.slice(1),
    subscribe: (listener) => listeners.add(listener),
    set(...records) {
      up.splice(0, up.length, ...records.map(([id, remote]) => ({ id, remote, state: 'connected' })));
      listeners.forEach((listener) => listener());
    },
  };
}

function rig({ everyCall = false, tone = true, refuseChunk = null } = {}) {
  FakeMediaRecorder.made = [];
  const host = [];
  let files = 0;
  const calls = scriptedCalls();
  const facade = {
    recordingStream: () => ({ mixed: true }),
    releaseRecordingStream: () => host.push(['release']),
    setRecordingTone: (on) => host.push(['tone', on]),
    recordings: {
      start: async (number, type) => {
        host.push(['start', number, type]);
        if (number.includes('/')) throw 'Cannot record a call with this number';
        files += 1;
        return { id: files, name: `file-${files}` };
      },
      chunk: async (id, data) => {
        // Encoding takes longer for earlier chunks: the order must still hold.
        host.push(['chunk', id, data]);
        if (refuseChunk && data === refuseChunk) throw 'Cannot save the recording: No space left on device (os error 28)';
        return { bytes: 1 };
      },
      stop: async (id) => host.push(['stop', id]),
    },
  };
  let delay = 3;
  const encode = (blob) => new Promise((resolve) => setTimeout(() => resolve(blob.text), delay > 0 ? delay-- : 0));
  const recorder = createRecorder({
    facade, calls, MediaRecorder: FakeMediaRecorder, encode, now: () => 1000,
    settings: { everyCall: () => everyCall, tone: () => tone },
  });
  return { recorder, calls, host, last: () => FakeMediaRecorder.made.at(-1) };
}

test('chunks reach the host in order, the file is closed after the last, and the call keeps the name', async () => {
  const { recorder, calls, host, last } = rig();
  calls.set(['c1', '1002']);
  await recorder.start();
  assert.deepEqual(recorder.state(), { recording: true, since: 1000, name: 'file-1', error: '' });
  assert.equal(last().timeslice, 1000);
  assert.equal(last().options.mimeType, 'audio/webm;codecs=opus');
  last().emit('a');
  last().emit('b');
  // A second call joins (a conference): it is in the same file.
  calls.set(['c1', '1002'], ['c2', '1003']);
  calls.set(['c2', '1003']);
  assert.equal(recorder.takeName('1002'), 'file-1');
  assert.equal(recorder.takeName('1002'), null, 'taken once');
  assert.equal(recorder.state().recording, true, 'goes on while a call is up');
  calls.set();
  for (let i = 0; i < 10; i++) await flush();
  assert.deepEqual(host, [
    ['start', '1002', 'webm'], ['tone', true], ['release'], ['tone', false],
    ['chunk', 1, 'a'], ['chunk', 1, 'b'], ['chunk', 1, 'last'], ['stop', 1],
  ]);
  assert.equal(recorder.takeName('1003'), 'file-1');
  assert.equal(recorder.state().recording, false);
});

test('recording again in one call makes a second file; Ogg when the web view writes it', async () => {
  const { recorder, calls, host } = rig({ tone: false });
  FakeMediaRecorder.ogg = true;
  try {
    calls.set(['c1', '1002']);
    await recorder.start();
    recorder.toggle();
    await recorder.toggle();
    assert.equal(recorder.state().name, 'file-2');
    assert.deepEqual(host.filter(([kind]) => kind === 'start'), [['start', '1002', 'ogg'], ['start', '1002', 'ogg']]);
    assert.equal(recorder.takeName('1002'), 'file-2');
  } finally {
    FakeMediaRecorder.ogg = false;
  }
});

test('a chunk the host cannot save ends the recording with its error while the call goes on', async () => {
  const { recorder, calls, host, last } = rig({ refuseChunk: 'b' });
  calls.set(['c1', '1002']);
  await recorder.start();
  last().emit('a');
  last().emit('b');
  last().emit('c');
  for (let i = 0; i < 10; i++) await flush();
  assert.deepEqual(recorder.state(), {
    recording: false, since: null, name: null, error: 'Cannot save the recording: No space left on device (os error 28)',
  });
  const chunks = host.filter(([kind]) => kind === 'chunk').map(([, , data]) => data);
  assert.deepEqual(chunks, ['a', 'b'], 'nothing sent after the refusal');
  assert.equal(host.some(([kind]) => kind === 'stop'), false);
  assert.deepEqual(host.filter(([kind]) => kind === 'tone'), [['tone', true], ['tone', false]]);
  // The next call starts clean.
  calls.set();
  assert.equal(recorder.state().error, '');
});

test('a refused start says why and records nothing', async () => {
  const { recorder, calls, host } = rig();
  calls.set(['c1', '10/02']);
  const started = recorder.toggle();
  assert.equal(recorder.state().recording, true, 'shown as starting at once');
  await started;
  assert.deepEqual(recorder.state(), {
    recording: false, since: null, name: null, error: 'Cannot record a call with this number',
  });
  assert.equal(FakeMediaRecorder.made.length, 0);
  assert.deepEqual(host, [['start', '10/02', 'webm'], ['release']]);
  assert.equal(recorder.takeName('10/02'), null);
});

test('"Record every call" records each call once it is up, and not again once the user stopped it', async () => {
  const { recorder, calls, host } = rig({ everyCall: true });
  calls.set(['c1', '1002']);
  await flush();
  assert.equal(recorder.state().name, 'file-1');
  recorder.stop();
  calls.set(['c1', '1002']);
  await flush();
  assert.equal(recorder.state().recording, false, 'stopped by the user: stays stopped');
  // A second call joining starts a recording of both.
  calls.set(['c1', '1002'], ['c2', '1003']);
  await flush();
  assert.equal(recorder.state().name, 'file-2');
  calls.set();
  calls.set(['c3', '1002']);
  await flush();
  assert.equal(recorder.state().name, 'file-3');
  assert.deepEqual(host.filter(([kind]) => kind === 'start').length, 3);
});

test('Record pressed again while the file opens: the file is closed as soon as it is open', async () => {
  const { recorder, calls, host } = rig({ tone: false });
  calls.set(['c1', '1002']);
  const started = recorder.toggle();
  recorder.toggle();
  await started;
  for (let i = 0; i < 10; i++) await flush();
  assert.equal(recorder.state().recording, false);
  assert.deepEqual(host.filter(([kind]) => kind === 'start' || kind === 'stop'), [['start', '1002', 'webm'], ['stop', 1]]);
});

test('the recording switches are remembered under the keys the preferences already hold', () => {
  const stored = { recordEveryCall: true, recordingTone: 'yes' };
  const prefs = { load: () => ({ ...stored }), save: (change) => Object.assign(stored, change) };
  const switches = createRecordingSettings({ prefs });
  assert.deepEqual([switches.everyCall(), switches.tone()], [true, false], 'only true turns a switch on');
  const seen = [];
  switches.subscribe((now) => seen.push(now));
  switches.setTone(true);
  switches.setEveryCall(false);
  switches.setEveryCall(false); // no change, no announcement
  assert.deepEqual(stored, { recordEveryCall: false, recordingTone: true });
  assert.deepEqual(seen, [{ everyCall: true, tone: true }, { everyCall: false, tone: true }]);
});
