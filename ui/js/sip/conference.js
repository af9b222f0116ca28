// Three-way calls: two established calls merged, mixed in the page (js/sip/
// mixer.js) so that each far end hears the user and the other far end, and
// the user hears both.  Hold, resume and mute of either call act on both; a
// call that leaves gives the other back as an ordinary call.  The recording
// tone uses the same mixer: while it is on every established call is mixed.
const HOLD_AND_MUTE = ['hold', 'unhold', 'muted', 'unmuted'];

/**
 * sessions: the store js/sip/sessions.js answers; media: js/sip/media.js;
 * mixer: js/sip/mixer.js.
 */
export function createConference({ sessions, media, mixer }) {
  const { find, own } = sessions;
  const members = new Set(); // the calls merged, while there are two
  const watched = new WeakSet();
  let toneOn = false;

  const up = (s) => !!(s && s.connection && s.isEstablished && s.isEstablished() && !s.isEnded());
  // What the call receives, by its receiver's track: the one track stays
  // while a hold takes it out of the remote stream and a resume puts it back.
  const received = (s) => {
    const receiver = s.connection.getReceivers().find((r) => r.track && r.track.kind === 'audio');
    return receiver ? receiver.track : null;
  };
  const stateOf = (s) => ({ muted: !!s.isMuted().audio, held: !!s.isOnHold().local });

  // Mixes every call that must be mixed, and gives the others their
  // microphone back.  A call the web view cannot mix keeps what it sends.
  function remix() {
    for (const s of sessions.calls()) {
      try {
        if (up(s) && (members.has(s) || toneOn)) {
          // A conference's call hears the other; a call mixed for the tone alone, nobody.
          const remotes = members.has(s) ? [...members].filter((m) => m !== s).map(received) : [];
          mixer.mix(s, { connection: s.connection, remotes, ...stateOf(s) });
        } else if (mixer.mixed(s)) {
          mixer.unmix(s, stateOf(s));
        }
      } catch (e) {
        console.warn('[engine] call audio not mixed:', e);
      }
    }
  }

  // The library mutes and holds by switching the sender's track off: a
  // mixed call keeps its mix on and silences only the microphone.
  function watch(s) {
    if (watched.has(s)) return;
    watched.add(s);
    HOLD_AND_MUTE.forEach((name) => s.on(name, () => mixer.setState(s, stateOf(s))));
    const leave = () => left(s);
    s.on('ended', leave);
    s.on('failed', leave);
  }

  function left(s) {
    mixer.unmix(s, { gone: true });
    if (!members.has(s)) return;
    members.delete(s);
    own(s).conference = false;
    // The one left goes on as an ordinary call, heard as calls are.
    for (const other of members) {
      own(other).conference = false;
      media.hearApart(other, false);
      sessions.report('idle', other);
    }
    members.clear();
    remix();
  }

  /**
   * Merges the two calls up into one conference.  Rejects, changing
   * nothing, with fewer than two calls, while one still rings, or when they
   * are merged already.
   */
  function merge() {
    const calls = sessions.calls();
    if (members.size) return Promise.reject('already a conference');
    if (calls.length < 2) return Promise.reject('two calls are needed to merge');
    if (!calls.every(up)) return Promise.reject('a call is not answered yet');
    calls.forEach((s) => {
      members.add(s);
      watch(s);
      // A consultation merged is no transfer any more.
      Object.assign(own(s), { conference: true, consultOf: null });
      sessions.setHold(s, false);
      media.hearApart(s, true);
    });
    remix();
    calls.forEach((s) => sessions.report('idle', s));
    return Promise.resolve();
  }

  // The calls an operation on `id` acts on: both of a conference, else that one.
  const partyOf = (id) => {
    const s = find(id);
    return s && members.has(s) ? [...members] : [s].filter(Boolean);
  };

  return {
    merge,
    // A call that is up: mixed at once while the tone is on.
    established(s) {
      watch(s);
      if (toneOn) remix();
    },
    // Rejects when the web view cannot play the tone; the calls go on as they were.
    setRecordingTone(on) {
      try {
        mixer.setTone(!!on);
      } catch (e) {
        console.warn('[engine] recording tone:', e);
        return Promise.reject('the recording tone cannot be played');
      }
      toneOn = !!on;
      sessions.calls().forEach(watch);
      remix();
      return Promise.resolve();
    },
    hold(id) {
      partyOf(id).forEach((s) => sessions.setHold(s, true));
      return Promise.resolve();
    },
    resume(id) {
      partyOf(id).forEach((s) => sessions.setHold(s, false));
      return Promise.resolve();
    },
    // The library keeps a muted call muted across hold and resume.
    setMuted(muted, id) {
      partyOf(id).forEach((s) => (muted ? s.mute({ audio: true }) : s.unmute({ audio: true })));
      return Promise.resolve();
    },
  };
}
