// The call audio mixer: what a call sends, made with Web Audio whenever it
// must be more than the microphone.  In a three-way call each far end hears
// the user and the other far end; while the recording tone is on, every far
// end hears its beep as well.  A mixed call's sender carries the mix
// (replaceTrack: no renegotiation); a call no longer mixed gets its plain
// microphone track back.  Calls are known here only as keys; which call hears
// which belongs to js/sip/conference.js.

export const TONE_HZ = 1400;
export const TONE_MS = 200;
export const TONE_EVERY_MS = 15000;
// A moderate level: heard clearly over speech, never louder than it.
export const TONE_LEVEL = 0.12;
// The mixing context: the smallest buffer the device allows, at the rate the
// calls' audio already has (48 kHz), so nothing is resampled on the way in
// or out (measured: a 44.1 kHz context added about 9 ms more on average).
export const CONTEXT_OPTIONS = Object.freeze({ latencyHint: 'interactive', sampleRate: 48000 });

const audioSender = (connection) =>
  connection.getSenders().find((sender) => sender.track && sender.track.kind === 'audio') || null;

const swapTrack = (sender, track) =>
  Promise.resolve(sender.replaceTrack(track)).catch((e) => console.warn('[engine] mixer: track not replaced:', e));

/**
 * createContext(): a Web Audio context (the page makes it with latencyHint
 * 'interactive'); MediaStream: the stream constructor; timers: { every(fn,
 * ms), stop(handle) } for the tone's beeps.
 */
export function createMixer({ createContext, MediaStream, timers }) {
  let context = null;
  const graphs = new Map(); // call -> { sender, plain, destination, micGain, remotes: [[track, node]] }
  let tone = null; // { oscillator, gain, timer } while the recording tone is on

  function audio() {
    if (!context) context = createContext();
    // A context made without the user's gesture may start suspended.
    if (context.state === 'suspended' && context.resume) context.resume().catch(() => {});
    return context;
  }

  // Nothing to mix any more: the context's audio thread stops with it.
  function idle() {
    if (graphs.size || tone || !context) return;
    if (context.close) context.close().catch(() => {});
    context = null;
  }

  function setRemotes(graph, remotes) {
    const wanted = remotes.filter(Boolean);
    const same = wanted.length === graph.remotes.length && wanted.every((t, i) => graph.remotes[i][0] === t);
    if (same) return;
    graph.remotes.forEach(([, node]) => node.disconnect());
    graph.remotes = wanted.map((track) => {
      const node = audio().createMediaStreamSource(new MediaStream([track]));
      node.connect(graph.destination);
      return [track, node];
    });
  }

  // The user's side of a mixed call: the microphone silent while muted,
  // the whole mix silent while held.
  function setState(graph, { muted = false, held = false }) {
    graph.micGain.gain.value = muted ? 0 : 1;
    graph.destination.stream.getAudioTracks().forEach((track) => { track.enabled = !held; });
  }

  /**
   * Makes what `call` sends its microphone, the received tracks `remotes`
   * and the tone while it is on; `connection` is the call's peer connection.
   * Answers false when the call sends no audio.
   */
  function mix(call, { connection, remotes = [], muted = false, held = false }) {
    let graph = graphs.get(call);
    if (!graph) {
      const sender = connection && audioSender(connection);
      if (!sender) return false;
      const ctx = audio();
      const plain = sender.track;
      // The microphone reaches the mix whole; mute acts on its gain instead.
      plain.enabled = true;
      const destination = ctx.createMediaStreamDestination();
      const micGain = ctx.createGain();
      const mic = ctx.createMediaStreamSource(new MediaStream([plain]));
      mic.connect(micGain);
      micGain.connect(destination);
      graph = { sender, plain, destination, mic, micGain, remotes: [] };
      graphs.set(call, graph);
      if (tone) tone.gain.connect(destination);
      swapTrack(sender, destination.stream.getAudioTracks()[0]);
    }
    setRemotes(graph, remotes);
    setState(graph, { muted, held });
    return true;
  }

  function teardown(graph) {
    graph.remotes.forEach(([, node]) => node.disconnect());
    graph.mic.disconnect();
    graph.micGain.disconnect();
    if (tone) tone.gain.disconnect(graph.destination);
    graph.destination.stream.getAudioTracks().forEach((track) => track.stop());
  }

  /**
   * Gives `call` its plain microphone back, enabled as the library keeps a
   * muted or held call's track; with `gone` the call has ended and sends
   * nothing more.
   */
  function unmix(call, { muted = false, held = false, gone = false } = {}) {
    const graph = graphs.get(call);
    if (!graph) return;
    graphs.delete(call);
    if (gone) {
      graph.plain.stop();
    } else {
      graph.plain.enabled = !(muted || held);
      swapTrack(graph.sender, graph.plain);
    }
    teardown(graph);
    idle();
  }

  function beep() {
    if (!tone) return;
    const at = context.currentTime;
    tone.gain.gain.setValueAtTime(TONE_LEVEL, at);
    tone.gain.gain.setValueAtTime(0, at + TONE_MS / 1000);
  }

  // The recording tone: a beep at once, then one every TONE_EVERY_MS, into
  // every mixed call.
  function setTone(on) {
    if (!!on === !!tone) return;
    if (on) {
      const ctx = audio();
      const oscillator = ctx.createOscillator();
      oscillator.frequency.value = TONE_HZ;
      const gain = ctx.createGain();
      gain.gain.value = 0;
      oscillator.connect(gain);
      oscillator.start();
      tone = { oscillator, gain, timer: timers.every(beep, TONE_EVERY_MS) };
      graphs.forEach((graph) => gain.connect(graph.destination));
      beep();
    } else {
      timers.stop(tone.timer);
      tone.oscillator.stop();
      tone.oscillator.disconnect();
      tone.gain.disconnect();
      tone = null;
      idle();
    }
  }

  // A fresh microphone in the mix of `call` (the device changed); the caller
  // ends the one it replaces.
  function replaceMicrophone(call, track) {
    const graph = graphs.get(call);
    if (!graph) return false;
    graph.mic.disconnect();
    track.enabled = true;
    graph.mic = audio().createMediaStreamSource(new MediaStream([track]));
    graph.mic.connect(graph.micGain);
    graph.plain = track;
    return true;
  }

  return {
    mix,
    unmix,
    setTone,
    replaceMicrophone,
    mixed: (call) => graphs.has(call),
    // The microphone inside the mix of `call`.
    microphone: (call) => (graphs.has(call) ? graphs.get(call).plain : null),
    // The mixed call's current state (after the library touched its track).
    setState(call, state) {
      const graph = graphs.get(call);
      if (graph) setState(graph, state);
    },
  };
}
