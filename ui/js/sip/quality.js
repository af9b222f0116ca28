// A call's quality from the web view's statistics of its peer connection:
// each second, the packet loss, jitter and round trip of the interval just
// past, graded with a simplified ITU-T G.107 E-model, and reported through
// the engine's `send` as CallQuality { id, grade, r, loss, jitter, rtt }.
// An interval the statistics cannot measure (the first one, a stream that
// started over, nothing received, a report missing) is not graded at all.

export const QUALITY_INTERVAL_MS = 1000;

// The grades from best to worst, and the R value each needs at least.
export const GRADES = ['good', 'fair', 'poor'];
const GOOD_FROM = 80;
const FAIR_FROM = 60;

// The E-model's constants as they apply to Opus over WebRTC:
// - 93.2: G.107's R with every default impairment but delay and loss;
// - 10 ms: what Opus adds to the delay beyond the network (its look-ahead
//   and packetising, beside the jitter buffer counted below);
// - Ie 0: Opus at voice bit rates shows no coding impairment on this scale
//   (G.113 gives G.711 an Ie of 0, and Opus is no worse);
// - Bpl 10: between G.711 with (25.1) and without (4.3) loss concealment:
//   about 1 % loss still grades good, 3 % fair, 15 % poor.
const R_BASE = 93.2;
const CODEC_DELAY_MS = 10;
const IE = 0;
const BPL = 10;

/**
 * R = 93.2 − Id(d) − Ie,eff(loss), with the one-way delay d = rtt/2 +
 * 2 × jitter + the codec's 10 ms (ms), Id = 0.024 d + 0.11 (d − 177.3) for
 * d above 177.3 (G.107), and Ie,eff = Ie + (95 − Ie) · Ppl / (Ppl + Bpl)
 * with Ppl the loss in percent.  loss: 0…1; jitter, rtt: ms.
 */
export function rFactor({ loss, jitter, rtt }) {
  const d = rtt / 2 + 2 * jitter + CODEC_DELAY_MS;
  const delayImpairment = 0.024 * d + (d > 177.3 ? 0.11 * (d - 177.3) : 0);
  const ppl = loss * 100;
  const lossImpairment = IE + ((95 - IE) * ppl) / (ppl + BPL);
  return R_BASE - delayImpairment - lossImpairment;
}

export function gradeOf(r) {
  if (r >= GOOD_FROM) return 'good';
  return r >= FAIR_FROM ? 'fair' : 'poor';
}

const audio = (stat, type) => stat.type === type && (stat.kind || stat.mediaType) === 'audio';
const seconds = (value) => (Number.isFinite(value) && value >= 0 ? value : null);

// The round trip in seconds: the far end's report of our audio, else the
// connection's selected candidate pair; null when neither has one.
function roundTrip(stats, remote) {
  if (remote && seconds(remote.roundTripTime) !== null) return remote.roundTripTime;
  const transport = stats.find((stat) => stat.type === 'transport' && stat.selectedCandidatePairId);
  const pair = stats.find((stat) => stat.type === 'candidate-pair' && (transport
    ? stat.id === transport.selectedCandidatePairId
    : stat.selected || (stat.nominated && stat.state === 'succeeded')));
  return pair ? seconds(pair.currentRoundTripTime) : null;
}

// The share of packets lost between two readings of the same stream's
// counters; null when it cannot be told (another stream, counters that went
// back, no packet at all in between).
function lossBetween(before, now) {
  if (!before || !now || before.ssrc !== now.ssrc) return null;
  const lost = now.lost - before.lost;
  const received = now.received - before.received;
  if (lost < 0 || received < 0 || lost + received === 0) return null;
  return lost / (lost + received);
}

/**
 * Reads one statistics report (`getStats()`'s answer) against the counters
 * read a second earlier (`previous`, null at first).  Answers `counters` to
 * keep for the next reading and `sample`, { loss (0…1), jitter (ms), rtt
 * (ms) } of the interval, or null when the interval cannot be measured.
 * The loss is the worse of what we lost receiving and what the far end
 * reports losing of what we send.
 */
export function readStats(report, previous) {
  const stats = [...report.values()];
  const inbound = stats.find((stat) => audio(stat, 'inbound-rtp'));
  const remote = stats.find((stat) => audio(stat, 'remote-inbound-rtp'));
  const counters = inbound && Number.isFinite(inbound.packetsLost) && Number.isFinite(inbound.packetsReceived)
    ? { ssrc: inbound.ssrc, lost: inbound.packetsLost, received: inbound.packetsReceived }
    : null;
  const received = lossBetween(previous, counters);
  const jitter = inbound ? seconds(inbound.jitter) : null;
  const rtt = roundTrip(stats, remote);
  if (received === null || jitter === null || rtt === null) return { counters, sample: null };
  const sent = remote && Number.isFinite(remote.fractionLost) ? Math.min(1, Math.max(0, remote.fractionLost)) : 0;
  return { counters, sample: { loss: Math.max(received, sent), jitter: jitter * 1000, rtt: rtt * 1000 } };
}

const tenths = (value) => Math.round(value * 10) / 10;

/** What one measured interval is reported as: { grade, r, loss (%), jitter (ms), rtt (ms) }. */
export function qualityOf(sample) {
  const r = rFactor(sample);
  return { grade: gradeOf(r), r: tenths(r), loss: tenths(sample.loss * 100), jitter: Math.round(sample.jitter),
    rtt: Math.round(sample.rtt) };
}

/**
 * Samples each established call's peer connection once a second and sends
 * CallQuality for every interval that could be graded.  send(kind, payload):
 * the engine's events; onStats(id, report): every report read, for what
 * else it tells (js/sip/media-path.js).
 */
export function createQualitySampler({ send, onStats = () => {} }) {
  const running = new Map(); // call id -> stops its sampling

  function start(id, pc) {
    if (!pc || typeof pc.getStats !== 'function' || running.has(id)) return;
    let previous = null;
    let asking = false; // a slow answer lets the next second pass unasked
    const timer = setInterval(async () => {
      if (asking) return;
      asking = true;
      try {
        const report = await pc.getStats();
        if (running.get(id) !== end) return; // stopped, or started over, meanwhile
        onStats(id, report);
        const { counters, sample } = readStats(report, previous);
        previous = counters;
        if (sample) send('CallQuality', { id, ...qualityOf(sample) });
      } catch (e) {
        // a connection closing answers nothing: that second has no grade
      } finally {
        asking = false;
      }
    }, QUALITY_INTERVAL_MS);
    const end = () => {
      clearInterval(timer);
      running.delete(id);
    };
    running.set(id, end);
  }

  function stop(id) {
    const end = running.get(id);
    if (end) end();
  }

  return { start, stop };
}
