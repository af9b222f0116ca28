// What a screen reader is told, in one place: an incoming call with the
// caller's name and number, "Connected", how a call ended ("Call ended", or
// why it failed, dropped or was transferred in the call screen's own words,
// js/calls/call-outcomes.js), a failed transfer or device on a call, "On hold" and
// "Resumed", "Muted" and "Unmuted", a three-way call ("Conference with Alice
// and Bob"), a recording started, stopped or refused, the registration badge turning
// "Registered" or "Offline", a message that arrives in the conversation
// on screen, and a sound device that came or went during a call.  Each state is said once: a report that repeats it says nothing,
// and a conference's two calls, held or muted together (and reported one by
// one), are told as one.
//
// The page's voice (pageVoice) hands each text to the host, which raises it
// as the window's accessible notification (the web engine forwards none of
// the page's live regions), and writes it to the page's own live regions too,
// for an engine that does forward them.  Nothing in the rules touches the
// document, so they run under node as well.

import { registrationBadge } from '../account/account.js';

// The host's longest text; a message is shortened well before that.
export const MAX_SPOKEN = 300;
export const MAX_MESSAGE = 100;
const ELLIPSIS = '\u2026';

// One line (control characters and line breaks are blanks), at most `max` characters.
export function oneLine(text, max = MAX_SPOKEN) {
  const given = String(text === undefined || text === null ? '' : text);
  const line = given.replace(/[\s\u0000-\u001f\u007f-\u009f]+/g, ' ').trim();
  return line.length <= max ? line : line.slice(0, max - 1).trimEnd() + ELLIPSIS;
}

/**
 * calls: the page's call list; account: the page's account; contacts: the
 * address book (who(number, display) names a number); recorder: the calls'
 * recorder (state(), subscribe), if any; say(text, urgent):
 * tells the screen reader, urgent for incoming calls and failures.  Answers
 * messageShown(message), which the app shell calls for a received message
 * ({ peer, text }) whose conversation is on screen.
 */
export function watchAnnouncements({ calls, account, contacts, recorder = null, devices = null, say }) {
  const tell = (text, urgent = false) => {
    const line = oneLine(text);
    if (line) say(line, urgent);
  };

  // What was last said of each call the list holds, by id.
  const seen = new Map(); // id -> { state, held, muted, notice }
  let outcome = calls.outcome();
  let consultFailure = calls.consultFailure();

  function incoming(record) {
    const { name, number } = contacts.who(record.remote, record.display);
    return `Incoming call from ${name}${number ? ', ' + number : ''}`;
  }

  // The conference's hold and mute as last told; null while there is none.
  let conference = null;
  // Whether `key` of `record` is news: a conference's calls change together.
  function news(record, key) {
    if (!record.conference || !conference) return true;
    if (conference[key] === record[key]) return false;
    conference[key] = record[key];
    return true;
  }

  function followCall(record, before) {
    if (!before && record.state === 'ringing') tell(incoming(record), true);
    if (record.state === 'connected') {
      if (!before || before.state !== 'connected') {
        tell('Connected');
      } else {
        if (record.held !== before.held && news(record, 'held')) tell(record.held ? 'On hold' : 'Resumed');
        if (record.muted !== before.muted && news(record, 'muted')) tell(record.muted ? 'Muted' : 'Unmuted');
      }
    }
    if (record.notice && record.notice !== (before && before.notice)) tell(record.notice, true);
  }

  calls.subscribe(() => {
    const list = calls.list();
    for (const record of list) {
      followCall(record, seen.get(record.id));
      seen.set(record.id, { state: record.state, held: record.held, muted: record.muted, notice: record.notice });
    }
    const merged = calls.conference();
    if (merged.length && !conference) {
      conference = { held: merged[0].held, muted: merged[0].muted };
      tell(`Conference with ${merged.map((r) => contacts.who(r.remote, r.display).name).join(' and ')}`);
    }
    if (!merged.length) conference = null;
    const shown = calls.outcome();
    const newOutcome = shown && shown !== outcome ? shown : null;
    outcome = shown;
    // An established call that ended as calls do; one with an outcome says that instead.
    for (const [id, before] of seen) {
      if (list.some((record) => record.id === id)) continue;
      seen.delete(id);
      if (before.state === 'connected' && !newOutcome) tell('Call ended');
    }
    if (newOutcome) tell(newOutcome.text, newOutcome.kind !== 'transferred');
    const failure = calls.consultFailure();
    if (failure && failure !== consultFailure) tell(`${failure.target}: ${failure.text}`, true);
    consultFailure = failure;
  });

  // The badge's words; "Connecting" and a failed sign-in (the login says why) are not told.
  let badge = registrationBadge(account.state()).code;
  account.subscribe((state) => {
    const { code, text } = registrationBadge(state);
    if ((code !== 'registered' && code !== 'offline') || code === badge) return;
    badge = code;
    tell(text);
  });

  // A recording started or stopped, and why one could not be saved.
  if (recorder) {
    let { recording, error } = recorder.state();
    recorder.subscribe(() => {
      const now = recorder.state();
      if (now.recording !== recording) tell(now.recording ? 'Recording' : 'Recording stopped');
      if (now.error && now.error !== error) tell(now.error, true);
      ({ recording, error } = now);
    });
  }

  // A device that came or went ("Microphone disconnected: using ...").
  if (devices) {
    let notice = devices.notice();
    devices.subscribe(() => {
      const now = devices.notice();
      if (now && now !== notice) tell(now, true);
      notice = now;
    });
  }

  return {
    messageShown(message) {
      const { name } = contacts.who(message.peer);
      tell(`Message from ${name}: ${oneLine(message.text, MAX_MESSAGE)}`);
    },
  };
}

/**
 * The page's voice: the host's announce request (`announce(text)`, a promise;
 * a refusal is logged, never thrown into the page) and two live regions of
 * `document`, polite and assertive.
 */
export function pageVoice({ document, announce }) {
  const region = (role, live) => {
    const node = document.createElement('div');
    node.setAttribute('role', role);
    node.setAttribute('aria-live', live);
    // Heard, not seen.
    Object.assign(node.style, {
      position: 'absolute', width: '1px', height: '1px', margin: '-1px', padding: '0', border: '0',
      overflow: 'hidden', clipPath: 'inset(50%)', whiteSpace: 'nowrap',
    });
    document.body.append(node);
    return node;
  };
  const polite = region('status', 'polite');
  const urgent = region('alert', 'assertive');
  return (text, isUrgent) => {
    (isUrgent ? urgent : polite).textContent = text;
    try {
      Promise.resolve(announce(text)).catch((e) => console.warn('[announce] refused:', e));
    } catch (e) {
      console.warn('[announce] refused:', e);
    }
  };
}
