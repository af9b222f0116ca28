// The missed-call count: incoming rows of 0 seconds newer than the row last
// shown, kept across restarts, started afresh with a new history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SEEN_KEY, countMissed, createMissedCalls } from '../ui/js/calls/missed-calls.js';
import { MemoryStorage } from './support/memory-storage.js';

const row = (id, direction, duration) => ({ id, remote: '1002', direction, duration, timestamp: 1_700_000_000 + id });

test('countMissed: incoming 0-second rows after the mark', () => {
  // newest first, as the history store answers
  const history = [row(6, 'in', 0), row(5, 'out', 0), row(4, 'in', 12), row(3, 'in', 0), row(2, 'in', -1), row(1, 'in', 0)];
  const cases = [
    [0, 4], [1, 3], [3, 1], [5, 1], [6, 0],
    [99, 4], // a mark past every row: the history was started afresh
  ];
  for (const [seen, expected] of cases) assert.equal(countMissed(history, seen), expected, `seen ${seen}`);
  assert.equal(countMissed(null, 0), 0);
});

test('the count: first count takes the history as seen, later rows count, seeing them clears it, a restart keeps it', async () => {
  const storage = new MemoryStorage();
  let history = [row(2, 'in', 0), row(1, 'in', 0)];
  const seen = [];
  const missed = createMissedCalls({ getHistory: async () => history, storage });
  missed.subscribe((n) => seen.push(n));

  await missed.refresh();
  assert.equal(missed.count(), 0, 'older calls are not new');
  assert.equal(storage.getItem(SEEN_KEY), '2');

  history = [row(4, 'in', 0), row(3, 'in', 30), ...history];
  await missed.refresh();
  assert.equal(missed.count(), 1);

  const restarted = createMissedCalls({ getHistory: async () => history, storage });
  await restarted.refresh();
  assert.equal(restarted.count(), 1, 'kept across a restart');

  restarted.markSeen(history);
  assert.equal(restarted.count(), 0);
  assert.equal(storage.getItem(SEEN_KEY), '4');
  assert.deepEqual(seen, [1]);
});

test('the count: a failed or unreadable answer changes nothing', async () => {
  const storage = new MemoryStorage({ [SEEN_KEY]: '1' });
  const answers = [[row(2, 'in', 0), row(1, 'in', 0)], Promise.reject('DB not init'), 'nonsense'];
  const missed = createMissedCalls({ getHistory: () => answers.shift(), storage });
  await missed.refresh();
  assert.equal(missed.count(), 1);
  await missed.refresh();
  await missed.refresh();
  assert.equal(missed.count(), 1);
});
