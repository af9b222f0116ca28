// Taking calls: do not disturb and automatic answer as remembered choices,
// how long a ringing call waits before it is answered by itself, and the
// watcher that answers it once, only while it still rings and nothing else
// is up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAvailability, answerDelay } from '../ui/js/calls/availability.js';
import { watchAutoAnswer } from '../ui/js/calls/auto-answer.js';
import { createCalls } from '../ui/js/calls/calls.js';
import { fakeClock } from './support/fake-clock.js';

function memoryPrefs(initial = {}) {
  const stored = { ...initial };
  return { stored, load: () => ({ ...stored }), save: (change) => Object.assign(stored, change) };
}

test('the choices are remembered; a delay outside the choices is off', () => {
  const prefs = memoryPrefs({ dnd: true, answerAfter: 7 });
  const a = createAvailability({ prefs });
  assert.deepEqual([a.dnd(), a.answerAfter(), a.obeyIntercom()], [true, null, false]);
  const seen = [];
  a.subscribe((now) => seen.push(now));
  a.setAnswerAfter(3);
  a.setDnd(false);
  a.setObeyIntercom(true);
  a.setObeyIntercom(true); // no change, no announcement
  assert.deepEqual(prefs.stored, { dnd: false, answerAfter: 3, obeyIntercom: true });
  assert.equal(seen.length, 3);
  assert.deepEqual(createAvailability({ prefs }).answerAfter(), 3, 'read back at the next start');
});

test('answerDelay', () => {
  const off = { answerAfter: null, obeyIntercom: false, dnd: false };
  const cases = [
    [off, {}, null],
    [{ ...off, answerAfter: 3 }, {}, 3],
    [{ ...off, answerAfter: 0 }, {}, 0],
    [{ ...off, answerAfter: 5 }, { otherCallUp: true }, null],
    [{ ...off, answerAfter: 5, dnd: true }, {}, null],
    [off, { intercomAfter: 0 }, null],
    [{ ...off, obeyIntercom: true }, { intercomAfter: 0 }, 0],
    [{ ...off, obeyIntercom: true, answerAfter: 5 }, { intercomAfter: 2 }, 2],
    [{ ...off, obeyIntercom: true, answerAfter: 3 }, { intercomAfter: 10 }, 3],
    [{ ...off, obeyIntercom: true }, { intercomAfter: 0, otherCallUp: true }, null],
  ];
  for (const [choices, call, expected] of cases) {
    assert.equal(answerDelay(choices, call), expected, JSON.stringify([choices, call]));
  }
});

// A phone whose incoming calls are answered by the watcher; the clock and
// the timers are ours.
function phone(choices) {
  const clock = fakeClock();
  const accepted = [];
  const engine = {
    async accept(id) { accepted.push(id); },
    async hangup() {},
    async hold() {},
  };
  const calls = createCalls({ engine, log: () => {}, now: clock.now, timers: clock });
  const availability = createAvailability({ prefs: memoryPrefs(choices) });
  const watcher = watchAutoAnswer({ calls, availability, now: clock.now, timers: clock });
  return {
    calls, accepted, watcher,
    ring: (id, extra = {}) => calls.report({ state: 'incoming', call_id: id, remote: id, direction: 'in', ...extra }),
    connect: (id) => calls.report({ state: 'running', call_id: id, remote: id, direction: 'out' }),
    async tick(seconds) {
      clock.advance(seconds * 1000);
      await Promise.resolve();
    },
  };
}

test('answered by itself after the chosen delay, once, only while it still rings', async () => {
  const p = phone({ answerAfter: 3 });
  p.ring('a');
  assert.equal(p.watcher.answerAt('a'), 3000);
  await p.tick(2.9);
  assert.deepEqual(p.accepted, []);
  await p.tick(0.1);
  assert.deepEqual(p.accepted, ['a']);
  assert.equal(p.watcher.answerAt('a'), null);

  const declined = phone({ answerAfter: 3 });
  declined.ring('b');
  await declined.calls.decline('b');
  await declined.tick(5);
  assert.deepEqual(declined.accepted, [], 'declined before its time');
});

test('not while another call is up, not while not to be disturbed; an intercom only when allowed', async () => {
  const busy = phone({ answerAfter: 0 });
  busy.connect('x');
  busy.ring('a');
  await busy.tick(1);
  assert.deepEqual(busy.accepted, []);

  const quiet = phone({ answerAfter: 0, dnd: true });
  quiet.ring('a');
  await quiet.tick(1);
  assert.deepEqual(quiet.accepted, []);

  for (const [obeyIntercom, expected] of [[false, []], [true, ['a']]]) {
    const p = phone({ obeyIntercom });
    p.ring('a', { intercom_after: 0 });
    await p.tick(0);
    assert.deepEqual(p.accepted, expected, `obey ${obeyIntercom}`);
  }
});
