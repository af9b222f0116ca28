'use strict';
// A private PulseAudio for the end-to-end tests: real sound devices as the
// web engine sees them, made of null sinks (speakers, headsets) and sine
// sources (microphones, each at a frequency of its own), loaded and
// unloaded while the phone runs, as devices are plugged in and pulled out.
// Where sound plays is measured on a sink's monitor (parec).
//
//   const sound = await startSoundServer();
//   await sound.addSink('USB_Headset', { headset: true });
//   await sound.addSource('Built-in_Microphone', { frequency: 440 });
//   sound.env  // { PULSE_SERVER } for the phone
//   await sound.level('Speakers', 1000);  // RMS of what Speakers played
//   await sound.remove('USB_Headset'); sound.stop();

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitUntil } = require('./wait');

// What parec records for a level: one channel of 16-bit samples.
const RATE = 8000;

function run(file, args, env) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env }, (err, stdout, stderr) =>
      (err ? reject(new Error(`${file} ${args.join(' ')}: ${stderr.trim() || err.message}`)) : resolve(stdout.trim())));
  });
}

// The RMS (0 silence, 1 full scale) of signed 16-bit little-endian samples.
function rms(buffer) {
  const count = Math.floor(buffer.length / 2);
  if (!count) return 0;
  let sum = 0;
  for (let i = 0; i < count; i++) sum += (buffer.readInt16LE(i * 2) / 32768) ** 2;
  return Math.sqrt(sum / count);
}

// A device's properties in the form the modules take.
const properties = (name, headset) =>
  `"device.description=${name}${headset ? ' device.form_factor=headset' : ''}"`;

/**
 * Starts the server with the sinks `sinks` (the first is the default) and
 * the sources `sources` ({ name: frequency }); answers its handle.
 */
async function startSoundServer({
  sinks = ['Speakers', 'USB_Headset'], sources = { 'Built-in_Microphone': 440 },
} = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-pulse-'));
  const socket = path.join(dir, 'native');
  const config = path.join(dir, 'server.pa');
  fs.writeFileSync(config, `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}\n`);
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_SERVER: `unix:${socket}` };
  const args = ['-n', '-F', config, '--exit-idle-time=-1', '--daemonize=no', '--log-target=stderr'];
  const child = spawn('pulseaudio', args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const modules = new Map(); // device name -> module index
  const pactl = (...args) => run('pactl', args, env);
  const stop = () => {
    if (child.exitCode === null) child.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  };
  process.on('exit', stop);

  const sound = {
    env: { PULSE_SERVER: `unix:${socket}` },
    log: () => log,
    async load(name, module, args) {
      modules.set(name, await pactl('load-module', module, ...args));
    },
    /** A speaker or headset: a null sink whose description is `name`. */
    addSink: (name, { headset = false } = {}) =>
      sound.load(name, 'module-null-sink', [`sink_name=${name}`, `sink_properties=${properties(name, headset)}`]),
    /** A microphone that hears a sine at `frequency`. */
    addSource: (name, { frequency = 440, headset = false } = {}) =>
      sound.load(name, 'module-sine-source', [`source_name=${name}`, `frequency=${frequency}`,
        `source_properties=${properties(name, headset)}`]),
    /** Whether the device `name` is plugged in. */
    has: (name) => modules.has(name),
    /** The device `name` unplugged. */
    async remove(name) {
      await pactl('unload-module', modules.get(name));
      modules.delete(name);
    },
    /** The RMS of what the sink `name` plays over windowMs. */
    level(name, windowMs = 1000) {
      return new Promise((resolve, reject) => {
        const rec = spawn('parec', ['-d', `${name}.monitor`, '--raw', '--format=s16le', `--rate=${RATE}`,
          '--channels=1', '--latency-msec=20'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
        const chunks = [];
        let err = '';
        rec.stdout.on('data', (d) => chunks.push(d));
        rec.stderr.on('data', (d) => (err += d));
        const timer = setTimeout(() => rec.kill('SIGTERM'), windowMs);
        rec.on('exit', () => {
          clearTimeout(timer);
          const all = Buffer.concat(chunks);
          if (!all.length && err) reject(new Error(`parec ${name}: ${err.trim()}`));
          // The first moments hold what the server had buffered before.
          else resolve(rms(all.subarray(Math.min(all.length, Math.round(RATE * 0.1) * 2))));
        });
      });
    },
    /** The levels of the sinks `names` over the same window. */
    levels: (names, windowMs) => Promise.all(names.map((n) => sound.level(n, windowMs))),
    stop,
  };
  try {
    await waitUntil(() => pactl('info').then(() => true, () => false), { what: 'the sound server', timeoutMs: 10000 });
    for (const name of sinks) await sound.addSink(name, { headset: /headset/i.test(name) });
    for (const [name, frequency] of Object.entries(sources)) await sound.addSource(name, { frequency });
    await pactl('set-default-sink', sinks[0]);
    await pactl('set-default-source', Object.keys(sources)[0]);
  } catch (e) {
    stop();
    throw new Error(`${e.message}\n${log}`);
  }
  return sound;
}

module.exports = { startSoundServer, rms };
