// The history screen in the real app: calls logged through the real host's
// history store, listed newest first with the duration rule, markup shown
// literally, the placeholders, and the two load triggers.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startPhone } = require('./support/phone');
const { waitUntil } = require('./support/wait');

// What the list shows, row by row.
function readList(page) {
  return page.$$eval('#history-list > *', (rows) =>
    rows.map((row) =>
      row.classList.contains('history-empty')
        ? { empty: row.textContent }
        : {
            icon: row.querySelector('.history-icon').textContent,
            title: row.querySelector('.history-icon').title,
            number: row.querySelector('.history-number').textContent,
            meta: row.querySelector('.history-meta').textContent,
            duration: row.querySelector('.history-duration').textContent,
          },
    ),
  );
}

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
  let page;
  before(async () => {
    phone = await startPhone();
    page = phone.page;
  });
  after(async () => {
    if (phone) await phone.stop();
  });

  // The dialpad's History button: shows the screen and asks it to load.
  async function openFromDialpad() {
    await phone.show('dialpad');
    await phone.click('#nav-history');
    await phone.waitForScreen('history');
    await page.waitForFunction(() => !/^Loading/.test(document.querySelector('#history-list').textContent));
  }

  const logCall = (remote, duration, direction) =>
    page.evaluate((r, d, dir) => ZX.logCall(r, d, dir), remote, duration, direction);

  test('before any load, and with nothing stored', async () => {
    // Shown without being opened: built, nothing asked of the store yet.
    await phone.show('history');
    assert.deepEqual(await readList(page), [{ empty: 'Loading history\u2026' }]);
    await openFromDialpad();
    assert.deepEqual(await readList(page), [{ empty: 'No call history yet.' }]);
  });

  test('rows: direction, number, duration, markup shown literally, newest first', async () => {
    // remote, duration, direction -> icon and tooltip, number line, duration text
    const cases = [
      ['103', 0, 'out', OUT, '103', '\u2014'],
      ['104', 1, 'in', IN, '104', '1s'],
      ['<b>5</b>', 59, 'in', IN, '<b>5</b>', '59s'],
      ['', 60, 'out', OUT, '\u2014', '1m 0s'],
      ['alice', 3725, 'sideways', OUT, 'alice', '62m 5s'],
      ['&amp; "q" \'s\' <img src=x onerror="window.__hit=1">', -5, 'in', IN, '&amp; "q" \'s\' <img src=x onerror="window.__hit=1">', '\u2014'],
    ];
    for (const [remote, duration, direction] of cases) await logCall(remote, duration, direction);
    await nextSecond();
    await logCall('newest', 7, 'out');

    await openFromDialpad();
    const rows = await readList(page);
    assert.deepEqual(rows[0], { icon: OUT[0], title: OUT[1], number: 'newest', meta: 'Just now', duration: '7s' });
    const expected = cases.map(([, , , [icon, title], number, text]) => ({ icon, title, number, meta: 'Just now', duration: text }));
    const byNumber = (a, b) => (a.number + a.duration).localeCompare(b.number + b.duration);
    assert.deepEqual(rows.slice(1).sort(byNumber), expected.sort(byNumber));

    const injected = await page.evaluate(() => ({
      elements: document.querySelectorAll('#history-list b, #history-list img').length,
      hit: window.__hit === 1,
    }));
    assert.deepEqual(injected, { elements: 0, hit: false });
  });

  test('a call released while the screen is shown reloads it; while hidden, nothing loads', async () => {
    const release = () => page.evaluate(() => ZXHost.event.emit('linphone:event', { type: 'CallState', state: 'released', remote: '' }));
    // Release notifications, counted in the page: the history screen acts on
    // them synchronously, so once one is counted its effect is in the list.
    await page.evaluate(() => {
      window.__released = 0;
      document.addEventListener('zx:call', (e) => { if (e.detail.state === 'released') window.__released++; });
    });
    const released = () => page.evaluate(() => window.__released);
    const numbers = async () => (await readList(page)).map((r) => r.number);

    await openFromDialpad();
    await nextSecond();
    await logCall('while-shown', 3, 'in');
    await release();
    await phone.waitForScreen('dialpad');
    await page.waitForFunction(() => document.querySelector('#history-list .history-number').textContent === 'while-shown');

    await nextSecond();
    await logCall('while-hidden', 4, 'in');
    const count = await released();
    await release();
    await waitUntil(async () => (await released()) > count, { what: 'the release notified' });
    assert.equal((await numbers())[0], 'while-shown');

    await openFromDialpad();
    assert.equal((await numbers())[0], 'while-hidden');
  });
});
