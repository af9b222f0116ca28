// The history screen in the real app: calls logged through the real host's
// history store, listed newest first with the duration rule, markup shown
// literally, the quality marks, the placeholders, and the two load triggers.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startPhone, MARKUP_PROBE } = require('../testkit/app/phone');
const { waitUntil } = require('../testkit/wait');

// What the list shows, row by row, but for the missed-call marks.
const readList = async (phone) =>
  (await phone.historyList()).map(({ missed, mark, quality, recorded, ...shown }) => shown);

// The host stamps rows in whole seconds: waits until the clock has passed
// the second of every row written so far.
async function nextSecond() {
  const now = Math.floor(Date.now() / 1000);
  await waitUntil(() => Math.floor(Date.now() / 1000) > now, { what: 'the next second', intervalMs: 20 });
}

const IN = ['\u{1F4F2}', 'Incoming'];
const OUT = ['\u{1F4E4}', 'Outgoing'];

describe('history screen', () => {
  let phone;
  before(async () => {
    phone = await startPhone();
  });
  after(async () => {
    if (phone) await phone.stop();
  });

  // The dialpad's History button: shows the screen and asks it to load.
  async function openFromDialpad() {
    await phone.show('dialpad');
    await phone.click('#nav-history');
    await phone.waitForScreen('history');
    await phone.waitForLoaded('#history-list');
  }

  test('before any load, and with nothing stored', async () => {
    // Shown without being opened: built, nothing asked of the store yet.
    await phone.show('history');
    assert.deepEqual(await readList(phone), [{ empty: 'Loading history\u2026' }]);
    await openFromDialpad();
    assert.deepEqual(await readList(phone), [{ empty: 'No call history yet.' }]);
  });

  test('rows: direction, number, duration, markup shown literally, newest first', async () => {
    // remote, duration, direction -> icon and tooltip, number line, duration text
    const cases = [
      ['103', 0, 'out', OUT, '103', '\u2014'],
      ['104', 1, 'in', IN, '104', '1s'],
      ['<b>5</b>', 59, 'in', IN, '<b>5</b>', '59s'],
      ['', 60, 'out', OUT, '\u2014', '1m 0s'],
      ['alice', 3725, 'sideways', OUT, 'alice', '62m 5s'],
      [`&amp; "q" 's' ${MARKUP_PROBE}`, -5, 'in', IN, `&amp; "q" 's' ${MARKUP_PROBE}`, '\u2014'],
    ];
    for (const [remote, duration, direction] of cases) await phone.logCall(remote, duration, direction);
    await nextSecond();
    await phone.logCall('newest', 7, 'out');

    await openFromDialpad();
    const rows = await readList(phone);
    assert.deepEqual(rows[0], { icon: OUT[0], title: OUT[1], number: 'newest', meta: 'Just now', duration: '7s' });
    const expected = cases.map(([, , , [icon, title], number, text]) => ({ icon, title, number, meta: 'Just now', duration: text }));
    const byNumber = (a, b) => (a.number + a.duration).localeCompare(b.number + b.duration);
    assert.deepEqual(rows.slice(1).sort(byNumber), expected.sort(byNumber));

    const injected = { elements: await phone.count('#history-list b, #history-list img'), hit: await phone.markupRan() };
    assert.deepEqual(injected, { elements: 0, hit: false });
  });

  test('a graded call is marked with its worst grade in words, both grades told; one never graded is not', async () => {
    // remote, the grades logged, the mark shown (text, accessible text)
    const cases = [
      ['q-none', null, null],
      ['q-good', { avg: 'good', worst: 'good' }, ['Good connection', 'Good connection on average, good at its worst']],
      ['q-poor', { avg: 'fair', worst: 'poor' }, ['Poor connection', 'Fair connection on average, poor at its worst']],
    ];
    for (const [remote, grades] of cases) await phone.logCall(remote, 5, 'out', grades);
    await openFromDialpad();
    const marks = (await phone.historyList()).filter((row) => String(row.number).startsWith('q-'));
    assert.deepEqual(Object.fromEntries(marks.map((row) => [row.number, row.quality])),
      Object.fromEntries(cases.map(([remote, , mark]) => [remote, mark])));
  });

  test('a call released while the screen is shown reloads it; while hidden, nothing loads', async () => {
    const release = () => phone.emitEngineEvent('CallState', { state: 'released', remote: '' });
    // Release notifications, counted in the page: the history screen acts on
    // them synchronously, so once one is counted its effect is in the list.
    await phone.recordCallStates();
    const released = async () => (await phone.callStates()).filter((state) => state === 'released').length;
    const numbers = async () => (await readList(phone)).map((r) => r.number);

    await openFromDialpad();
    await nextSecond();
    await phone.logCall('while-shown', 3, 'in');
    await release();
    await phone.waitForScreen('dialpad');
    await phone.waitForText('#history-list .history-number', 'while-shown', 30000);

    await nextSecond();
    await phone.logCall('while-hidden', 4, 'in');
    const count = await released();
    await release();
    await waitUntil(async () => (await released()) > count, { what: 'the release notified' });
    assert.equal((await numbers())[0], 'while-shown');

    await openFromDialpad();
    assert.equal((await numbers())[0], 'while-hidden');
  });
});
