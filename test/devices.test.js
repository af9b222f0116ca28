// The devices owner: remembered choices put to use at the start and found
// again by name when the web view gives new ids, a chosen device that goes
// away and comes back, the user's choice kept only once it is in use, and
// the speaker shared by calls and tones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDevices } from '../ui/js/desktop/devices.js';

const mic = (id, name) => ({ id, name, kind: 'input' });
const speaker = (id, name) => ({ id, name, kind: 'output' });

// A machine whose devices the test changes, an engine and tones that record
// what they are told, and preferences in memory.
function machine({ devices = [], stored = {} } = {}) {
  const told = [];
  const engine = {
    devices,
    refuse: null,
    async listAudioDevices() { return engine.devices; },
    async setInputDevice(id) {
      if (engine.refuse) throw engine.refuse;
      told.push(['input', id]);
    },
    async setOutputDevice(id) { told.push(['output', id]); },
  };
  const prefs = {
    stored: { ...stored },
    load: () => ({ ...prefs.stored }),
    save: (change) => Object.assign(prefs.stored, change),
  };
  const owner = createDevices({ engine, tones: { setOutput: async (id) => told.push(['tones', id]) }, prefs });
  return { owner, engine, prefs, told };
}

test('at the start: remembered devices found again by name under new ids; nothing listed without one', async () => {
  const m = machine({
    devices: [mic('m1', 'Built-in'), mic('m2', 'Headset'), speaker('s1', 'Speakers'), speaker('s2', 'Headset')],
    stored: { input: { id: 'old-m', name: 'Headset' }, output: { id: 's2', name: 'renamed' } },
  });
  await m.owner.start();
  assert.deepEqual(m.told, [['input', 'm2'], ['output', 's2'], ['tones', 's2']]);

  const fresh = machine({ devices: [mic('m1', 'Built-in')] });
  let listed = 0;
  fresh.engine.listAudioDevices = async () => { listed++; return []; };
  await fresh.owner.start();
  assert.deepEqual([listed, fresh.told], [0, []], 'the microphone is not opened for nothing');
});

test('a chosen device that goes away: the default meanwhile, still remembered, used again when back', async () => {
  const headset = mic('m2', 'Headset');
  const m = machine({ devices: [mic('m1', 'Built-in'), headset, speaker('s1', 'Speakers')] });
  await m.owner.refresh();
  assert.equal(await m.owner.choose('input', 'm2'), true);
  assert.deepEqual(m.prefs.stored.input, { id: 'm2', name: 'Headset' });
  assert.equal(m.owner.chosen('input').name, 'Headset');

  m.engine.devices = [mic('m1', 'Built-in'), speaker('s1', 'Speakers')];
  await m.owner.refresh();
  assert.equal(m.owner.chosen('input'), null);
  assert.deepEqual(m.prefs.stored.input, { id: 'm2', name: 'Headset' }, 'still remembered');

  m.engine.devices = [mic('m1', 'Built-in'), mic('m7', 'Headset'), speaker('s1', 'Speakers')];
  await m.owner.refresh();
  assert.equal(m.owner.chosen('input').id, 'm7');
  assert.deepEqual(m.told.filter(([kind]) => kind === 'input'), [['input', 'm2'], ['input', ''], ['input', 'm7']]);
});

test('a choice is kept only once in use; the default forgets it; a failed listing says so', async () => {
  const m = machine({ devices: [mic('default', 'Default'), mic('m2', 'Headset'), speaker('s1', 'Speakers')] });
  const seen = [];
  m.owner.subscribe(() => seen.push(m.owner.status()));
  await m.owner.refresh();
  assert.deepEqual(m.owner.list('input').map((d) => d.id), ['default', 'm2']);

  m.engine.refuse = new Error('no such device');
  const warn = console.warn;
  console.warn = () => {};
  try {
    assert.equal(await m.owner.choose('input', 'm2'), false);
    assert.equal(m.prefs.stored.input, undefined);
    m.engine.refuse = null;
    await m.owner.choose('input', 'm2');
    await m.owner.choose('input', 'default');
    assert.equal(m.prefs.stored.input, undefined, 'the default is no choice to remember');
    assert.equal(await m.owner.choose('input', 'gone'), false, 'only a listed device');

    m.engine.listAudioDevices = async () => { throw new Error('no media devices'); };
    await m.owner.refresh();
  } finally {
    console.warn = warn;
  }
  assert.deepEqual([seen[0], seen[1], seen.at(-1)], ['loading', 'ready', 'failed']);
  assert.equal(m.owner.status(), 'failed');
});

test('only the latest listing counts', async () => {
  const m = machine({ devices: [mic('m1', 'Built-in')], stored: { input: { id: 'x', name: 'Headset' } } });
  const answers = [];
  m.engine.listAudioDevices = () => new Promise((resolve) => answers.push(resolve));
  const first = m.owner.refresh();
  const second = m.owner.refresh();
  answers[1]([mic('m1', 'Built-in')]);
  answers[0]([mic('m9', 'Headset')]);
  await Promise.all([first, second]);
  assert.deepEqual(m.owner.list('input').map((d) => d.id), ['m1']);
  assert.deepEqual(m.told, []);
  assert.equal(m.owner.status(), 'ready');
});
