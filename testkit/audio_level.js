'use strict';
// The one measure of how loud a call is, for the phone and the peers alike:
// the RMS (0 for silence, 1 for full scale) of everything a page's peer
// connections played out over a window, from their inbound RTP statistics
// (total audio energy over total sample duration), so that nothing between
// two samples is missed.  The phone's fake capture device beeps twice a
// second, the peers' says tone bursts (sip/peer_voice.js); both give far more
// than SOUND, silence about 0.

// Above this level a call carries the fake devices' sound; below SILENCE, no
// sound at all.
const SOUND = 0.01;
const SILENCE = 0.001;

// Runs in the page: the level of what `connections` receive over windowMs.
// Closed connections count for nothing.
async function levelInPage(connections, windowMs) {
  const totals = async () => {
    let energy = 0;
    let duration = 0;
    for (const pc of connections) {
      if (pc.signalingState === 'closed') continue;
      (await pc.getStats()).forEach((r) => {
        if (r.type === 'inbound-rtp' && r.kind === 'audio') {
          energy += r.totalAudioEnergy || 0;
          duration += r.totalSamplesDuration || 0;
        }
      });
    }
    return { energy, duration };
  };
  const before = await totals();
  await new Promise((r) => setTimeout(r, windowMs));
  const after = await totals();
  const duration = after.duration - before.duration;
  return duration > 0 ? Math.sqrt(Math.max(0, after.energy - before.energy) / duration) : 0;
}

/**
 * The level of the audio that the peer connections in `connections` (a
 * handle of an array in `page`) receive over windowMs; disposes the handle.
 */
async function audioLevel(page, connections, windowMs = 1200) {
  try {
    return await page.evaluate(levelInPage, connections, windowMs);
  } finally {
    await connections.dispose();
  }
}

module.exports = { SOUND, SILENCE, audioLevel };
