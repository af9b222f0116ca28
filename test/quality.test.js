// A call's quality from the web view's statistics (js/sip/quality.js): what
// each interval is graded from a statistics report and the one before it,
// the E-model's figures, and the intervals that must get no grade at all.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readStats, qualityOf, rFactor, gradeOf } from '../ui/js/sip/quality.js';

// A statistics report as the web view answers it: the received audio's
// counters, the far end's report of our audio and the selected candidate
// pair (null leaves a figure out).  Times in seconds, as the web view gives them.
function report({ ssrc = 1, lost = 0, received = 0, jitter = 0.002, fractionLost = null, rtt = 0.02, pairRtt = null,
  inbound = true }) {
  const stats = [];
  if (inbound) {
    stats.push({ id: 'in', type: 'inbound-rtp', kind: 'audio', ssrc, packetsLost: lost, packetsReceived: received,
      jitter: jitter ?? undefined });
  }
  stats.push({ id: 'in-video', type: 'inbound-rtp', kind: 'video', ssrc: 9, packetsLost: 900, packetsReceived: 100 });
  if (rtt !== null || fractionLost !== null) {
    stats.push({ id: 'remote', type: 'remote-inbound-rtp', kind: 'audio', roundTripTime: rtt ?? undefined,
      fractionLost: fractionLost ?? undefined });
  }
  if (pairRtt !== null) {
    stats.push({ id: 'transport', type: 'transport', selectedCandidatePairId: 'pair-2' });
    stats.push({ id: 'pair-1', type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 5 });
    stats.push({ id: 'pair-2', type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: pairRtt });
  }
  return new Map(stats.map((stat) => [stat.id, stat]));
}

// The reading a second earlier: 1000 packets received, none lost.
const BEFORE = { lost: 0, received: 1000 };
// One second later with `lost` of 50 packets lost.
const after = (lost, extra = {}) => report({ lost, received: 1050 - lost, ...extra });

describe('grading an interval', () => {
  test('loss, jitter and round trip give the grade', () => {
    const cases = [
      // name, this reading, grade, loss (%)
      ['nothing lost on a fast line', after(0), 'good', 0],
      ['1 % lost is still good', report({ lost: 1, received: 1099 }), 'good', 1],
      ['3 % lost', report({ lost: 3, received: 1097 }), 'fair', 3],
      ['15 % lost', report({ lost: 15, received: 1085 }), 'poor', 15],
      ['the far end loses 15 % of ours while we lose nothing: the worse counts', after(0, { fractionLost: 0.15 }),
        'poor', 15],
      ['every packet of the second lost', report({ lost: 50, received: 1000 }), 'poor', 100],
      ['400 ms round trip: worse, still good', after(0, { rtt: 0.4 }), 'good', 0],
      ['800 ms round trip', after(0, { rtt: 0.8 }), 'poor', 0],
      ['80 ms of jitter', after(0, { jitter: 0.08 }), 'good', 0],
      ['the round trip of the selected pair when the far end reports none', after(0, { rtt: null, pairRtt: 0.8 }),
        'poor', 0],
    ];
    let fast = null;
    for (const [name, now, grade, loss] of cases) {
      const { sample } = readStats(now, readStats(report(BEFORE), null).counters);
      assert.ok(sample, name);
      const q = qualityOf(sample);
      assert.deepEqual([q.grade, q.loss], [grade, loss], `${name}: R ${q.r}`);
      if (fast === null) fast = q;
      if (name.startsWith('400')) {
        assert.ok(q.r < fast.r - 5, `${name}: R ${q.r} against ${fast.r}`);
        assert.equal(q.rtt, 400, name);
      }
    }
  });

  test('an interval that cannot be measured gets no grade, and the next one is measured from it', () => {
    const cases = [
      ['the first reading', null, after(0)],
      ['counters that went back', { ssrc: 1, lost: 0, received: 2000 }, after(0)],
      ['another stream (started over)', { ssrc: 2, lost: 0, received: 1000 }, after(0)],
      ['lost packets found after all (counter went back)', { ssrc: 1, lost: 10, received: 990 }, after(5)],
      ['no packet received in the second (on hold)', { ssrc: 1, lost: 0, received: 1000 }, report(BEFORE)],
      ['no received audio in the report', { ssrc: 1, ...BEFORE }, report({ inbound: false })],
      ['no round trip anywhere', { ssrc: 1, ...BEFORE }, after(0, { rtt: null })],
      ['no jitter', { ssrc: 1, ...BEFORE }, after(0, { jitter: null })],
    ];
    for (const [name, previous, now] of cases) {
      const { counters, sample } = readStats(now, previous);
      assert.equal(sample, null, name);
      // The reading is kept: the next second is measured from it.
      if (counters) {
        const next = report({ ssrc: counters.ssrc, lost: counters.lost, received: counters.received + 50 });
        assert.equal(readStats(next, counters).sample.loss, 0, name);
      }
    }
  });

  test('the E-model: G.107 delay impairment past 177.3 ms, Opus loss impairment, grade boundaries', () => {
    // d = 10 ms: 93.2 − 0.24
    assert.equal(rFactor({ loss: 0, jitter: 0, rtt: 0 }).toFixed(2), '92.96');
    // d = 210 ms: 93.2 − (5.04 + 0.11 × 32.7)
    assert.equal(rFactor({ loss: 0, jitter: 0, rtt: 400 }).toFixed(2), '84.56');
    // 15 %: 95 × 15 / 25 = 57
    assert.equal(rFactor({ loss: 0.15, jitter: 0, rtt: 0 }).toFixed(2), '35.96');
    assert.deepEqual([80, 79.9, 60, 59.9].map(gradeOf), ['good', 'fair', 'fair', 'poor']);
  });
});
