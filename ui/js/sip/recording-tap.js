// What a recording hears: the microphone and the far end of every live call,
// mixed (Web Audio) into one stream that follows calls as they join or
// leave.  The engine's whole part in recording; the page's recorder
// (js/recording/recorder.js) records the stream and keeps the file.

// How often the mix looks for calls (and tracks) that came or went.
export const FOLLOW_MS = 250;

/**
 * sessions: the engine's calls (`calls()`, the live library calls, and
 * `own(call).capture`, the microphone a call opened); audio: the web view's
 * `{ AudioContext, MediaStream, document }`.
 */
export function createRecordingTap({ sessions, audio }) {
  let context = null;
  let destination = null;
  let voice = null; // the microphone's gain: silent while no call carries the user's voice
  let timer = null;
  const sources = new Map(); // track -> { node, element }

  const audioTracks = (list) => list.filter((track) => track && track.kind === 'audio' && track.readyState === 'live');

  function tracksOf(pc, side) {
    try {
      return audioTracks((side === 'local' ? pc.getSenders() : pc.getReceivers()).map((x) => x.track));
    } catch (e) {
      return []; // a closed connection lists nothing
    }
  }

  // Whether a call sends the user's voice: not muted, not held.  A mixed
  // call's microphone stays switched on while muted (its gain in the mixer
  // mutes it), so the track's own switch is not enough.
  function heard(call) {
    try {
      return !call.isMuted().audio && !call.isOnHold().local;
    } catch (e) {
      return false; // a call the library has ended
    }
  }

  // One microphone (each call opens its own, switched off while that call is
  // held or muted: the one of a call the user is heard on), and every call's
  // far end.  Answers each track with whether it is received.
  function wantedTracks() {
    const wanted = new Map();
    const microphones = [];
    for (const call of sessions.calls()) {
      const pc = call.connection;
      if (!pc) continue;
      const capture = sessions.own(call).capture;
      const microphone = audioTracks(capture ? capture.getTracks() : [])[0] || tracksOf(pc, 'local')[0];
      if (microphone) microphones[heard(call) ? 'unshift' : 'push'](microphone);
      tracksOf(pc, 'remote').forEach((track) => wanted.set(track, true));
    }
    if (microphones.length) wanted.set(microphones[0], false);
    return wanted;
  }

  function drop(track) {
    const { node, element } = sources.get(track);
    node.disconnect();
    if (element) element.srcObject = null;
    sources.delete(track);
  }

  function follow() {
    voice.gain.value = sessions.calls().some(heard) ? 1 : 0;
    const wanted = wantedTracks();
    for (const track of [...sources.keys()]) if (!wanted.has(track)) drop(track);
    for (const [track, received] of wanted) {
      if (sources.has(track)) continue;
      const stream = new audio.MediaStream([track]);
      const node = context.createMediaStreamSource(stream);
      node.connect(received ? destination : voice);
      // The web view hands a received track's sound to Web Audio only while
      // a media element plays it: a silent one does.
      let element = null;
      if (received) {
        element = audio.document.createElement('audio');
        element.muted = true;
        element.srcObject = stream;
        element.play().catch(() => {});
      }
      sources.set(track, { node, element });
    }
  }

  // The mixed stream, following the calls until released.
  function stream() {
    if (!context) {
      context = new audio.AudioContext();
      destination = context.createMediaStreamDestination();
      voice = context.createGain();
      voice.connect(destination);
    }
    if (context.state === 'suspended') context.resume().catch(() => {});
    follow();
    if (timer === null) timer = setInterval(follow, FOLLOW_MS);
    return destination.stream;
  }

  // The context is closed too: while it runs, the web view keeps every source
  // node made in it, with its track and the call behind that, even disconnected.
  function release() {
    clearInterval(timer);
    timer = null;
    [...sources.keys()].forEach(drop);
    if (context) context.close().catch(() => {});
    context = null;
    destination = null;
    voice = null;
  }

  return { stream, release };
}
