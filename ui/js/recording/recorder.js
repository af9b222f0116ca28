// The call recorder: the one owner of recording.  It records what the calls
// sound like (the engine's mix of the microphone and every far end, through
// the facade's recordingStream()) with the web view's MediaRecorder, and
// sends each second's chunk, in order, to the host, which names the file and
// writes it through (its "recordings" table).  A recording goes on while any
// call is up, following calls that join or leave, and is closed when the user
// stops it or the last call ends; recording again starts a new file.  With
// "Record every call" on, each call is recorded once it is up (until the
// user stops it).  A file that cannot be written is told (`error`) while the
// call goes on.  Each call logged while its recording ran keeps the file's
// name (takeName).
//
// Nothing here touches the document: the facade, the call list, the
// recorder's constructor, the encoder and the clock are handed in, so the
// rules run under node as well.

export const CHUNK_MS = 1000;
export const OGG = 'audio/ogg;codecs=opus';
export const WEBM = 'audio/webm;codecs=opus';
// Speech needs no more; an hour is about 14 MB.
const BITS_PER_SECOND = 32000;

/**
 * facade: ZX's { recordingStream(), releaseRecordingStream(), recordings:
 * { start, chunk, stop }, setRecordingTone(on)? }; calls: the call list
 * (front(), others(), subscribe); MediaRecorder: the web view's constructor;
 * encode(blob): a promise of its bytes in base64; now(): the clock in
 * milliseconds; settings: { everyCall(), tone() }, the user's switches.
 */
export function createRecorder({ facade, calls, MediaRecorder, encode, now, settings }) {
  let current = null; // the recording running: { id, name, recorder, startedAt, queue, failed }
  let starting = false;
  let stopWanted = false; // Record pressed again while the file was being opened
  let error = '';
  const names = new Map(); // a call's number -> the name of the file its call was recorded in
  const automatic = new Set(); // calls already recorded by "Record every call"
  const listeners = new Set();

  const changed = () => listeners.forEach((listener) => listener());
  const upCalls = () => [calls.front(), ...calls.others()].filter((r) => r && r.state === 'connected');

  function tone(on) {
    if (!settings.tone() || typeof facade.setRecordingTone !== 'function') return;
    Promise.resolve(facade.setRecordingTone(on)).catch((e) => console.warn('[recorder] tone:', e));
  }

  function releaseWhenIdle() {
    if (!current && !starting) facade.releaseRecordingStream();
  }

  // The host's refusal ends this recording; what was written stays.
  function fail(recording, reason) {
    recording.failed = true;
    error = String(reason);
    if (current === recording) {
      current = null;
      if (recording.recorder.state !== 'inactive') recording.recorder.stop();
      tone(false);
    }
    changed();
  }

  function send(recording, blob) {
    recording.queue = recording.queue
      .then(async () => {
        if (recording.failed) return;
        await facade.recordings.chunk(recording.id, await encode(blob));
      })
      .catch((e) => fail(recording, e));
  }

  // After the recorder's last chunk: the file is closed.
  function finish(recording) {
    recording.queue = recording.queue
      .then(() => (recording.failed ? null : facade.recordings.stop(recording.id)))
      .catch((e) => console.warn('[recorder] closing the recording:', e));
    releaseWhenIdle();
  }

  function remember(recording) {
    for (const call of upCalls()) if (call.remote) names.set(call.remote, recording.name);
  }

  async function start() {
    const front = upCalls()[0];
    if (current || starting || !front) return;
    starting = true;
    stopWanted = false;
    error = '';
    changed();
    const ogg = MediaRecorder.isTypeSupported(OGG);
    try {
      const stream = facade.recordingStream();
      if (!stream) throw 'Cannot record: the calls are not in this window';
      const opened = await facade.recordings.start(front.remote, ogg ? 'ogg' : 'webm');
      const recorder = new MediaRecorder(stream, { mimeType: ogg ? OGG : WEBM, audioBitsPerSecond: BITS_PER_SECOND });
      const recording = { ...opened, recorder, startedAt: now(), queue: Promise.resolve(), failed: false };
      recorder.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) send(recording, event.data);
      };
      recorder.onstop = () => finish(recording);
      starting = false;
      current = recording;
      recorder.start(CHUNK_MS);
      remember(recording);
      tone(true);
      // The call may have ended, or the user changed their mind, while the
      // file was being opened.
      if (stopWanted || !upCalls().length) stop();
    } catch (e) {
      starting = false;
      error = String(e);
      releaseWhenIdle();
    }
    changed();
  }

  function stop() {
    if (!current) return;
    const recording = current;
    current = null;
    // Its last chunk comes before its stop event.
    recording.recorder.stop();
    tone(false);
    changed();
  }

  calls.subscribe(() => {
    const up = upCalls();
    if (!up.length) {
      automatic.clear();
      if (current) stop();
      else if (error) {
        error = '';
        changed();
      }
      return;
    }
    if (current) remember(current);
    const fresh = up.filter((call) => !automatic.has(call.id));
    fresh.forEach((call) => automatic.add(call.id));
    if (fresh.length && !current && settings.everyCall()) start();
  });

  return {
    start,
    stop,
    toggle() {
      if (starting) stopWanted = true;
      else if (current) stop();
      else return start();
    },
    /** { recording, since (ms, or null), name, error ('' for none) } */
    state: () => ({
      recording: !!current || starting,
      since: current ? current.startedAt : null,
      name: current ? current.name : null,
      error,
    }),
    // The file a call with this number was recorded in (once: the next call
    // from the number starts afresh).
    takeName(remote) {
      const name = names.get(remote) || null;
      names.delete(remote);
      return name;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
