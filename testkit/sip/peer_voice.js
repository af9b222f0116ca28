'use strict';
// What the peers' fake microphone says: short tone bursts at uneven times,
// written once per process as a WAV file that Chromium plays in a loop.  Not
// the phone's fake device beep: an echo canceller that hears the same beep
// from the far end as from its own microphone takes the microphone's beep for
// echo and silences it for seconds at a time, whenever the two line up.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const RATE = 48000;
const LOOP_S = 2;
// Bursts of a 523 Hz sine (start s, length s): not periodic within the loop.
const BURSTS = [[0, 0.12], [0.7, 0.12], [1.3, 0.12]];
const FREQUENCY = 523.25;
const AMPLITUDE = 0.5;

function voiceWav() {
  const samples = RATE * LOOP_S;
  const data = Buffer.alloc(samples * 2);
  for (const [start, length] of BURSTS) {
    for (let i = Math.round(start * RATE); i < Math.round((start + length) * RATE); i++) {
      data.writeInt16LE(Math.round(32767 * AMPLITUDE * Math.sin((2 * Math.PI * FREQUENCY * i) / RATE)), i * 2);
    }
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16); // PCM format chunk
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

let file = null;
/** The WAV file's path (made on first use, removed when the process ends). */
function peerVoiceFile() {
  if (file) return file;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-peer-voice-'));
  file = path.join(dir, 'voice.wav');
  fs.writeFileSync(file, voiceWav());
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return file;
}

module.exports = { peerVoiceFile };
