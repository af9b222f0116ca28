// The devices owner: remembered choices put to use at the start and found
// again by name when the web view gives new ids, a chosen device that goes
// away and comes back, the user's choice kept only once it is in use, the
// speaker shared by calls and tones and the one to ring on; and the rules
// for devices that come and go during a call and while idle.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createDevices, NOTICE_MS, RELIST_MS } from '../ui/js/desktop/devices.js';

const mic = (id, name) => ({ id, name, kind: 'input' });
const speaker = (id, name) => ({ id, name, kind: 'output' });

// A machine whose devices the test changes, an engine and tones that record
// what they are told, and preferences in memory.
function machine({ devices = [], stored = {}, live = false } = {}) {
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
  const tones = {
    setOutput: async (id) => told.push(['tones', id]),
    setRingOutput: async (id) => told.push(['ring', id]),
  };
  const state = { live };
  const owner = createDevices({ engine, tones, prefs, live: () => state.live });
  return { owner, engine, prefs, told, state };
}

test('at the start: remembered devices found again by name under new ids; nothing listed without one', async () => {
  const m = machine({
    devices: [mic('m1', 'Built-in'), mic('m2', 'Headset'), speaker('s1', 'Speakers'), speaker('s2', 'Headset')],
    stored: { input: { id: 'old-m', name: 'Headset' }, output: { id: 's2', name: 'renamed' } },
  });
  await m.owner.start();
  assert.deepEqual(m.told, [['input', 'm2'], ['output', 's2'], ['tones', 's2'], ['ring', 's2']]);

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

test('the ring device: as calls until chosen, then its own; remembered; "Same as calls" again', async () => {
  const m = machine({ devices: [speaker('s1', 'Speakers'), speaker('s2', 'USB_Headset')] });
  await m.owner.refresh();
  await m.owner.choose('output', 's2');
  assert.deepEqual(m.told.slice(-2), [['tones', 's2'], ['ring', 's2']], 'the ring follows calls');
  await m.owner.choose('ring', 's1');
  await m.owner.choose('output', 's1');
  await m.owner.choose('output', 's2');
  assert.deepEqual(m.told.filter(([k]) => k === 'ring').map(([, id]) => id), ['s2', 's1'], 'a chosen ring stays');
  assert.deepEqual(m.prefs.stored.ring, { id: 's1', name: 'Speakers' });
  await m.owner.choose('ring', '');
  assert.deepEqual([m.told.at(-1), m.prefs.stored.ring, m.owner.chosen('ring')], [['ring', 's2'], undefined, null]);
});

// The sound server as the host tells it: [kind, name, headset, default].
const server = (...rows) => ({ devices: rows.map(([kind, name, headset = false, isDefault = false]) => ({
  kind, name, headset, default: isDefault })) });
const BUILT_IN = ['input', 'Built-in_Microphone', false, true];
const DESK = ['input', 'Desk_Microphone'];
const SPEAKERS = ['output', 'Speakers', false, true];
const HEADSET_OUT = ['output', 'USB_Headset', true];
const HEADSET_IN = ['input', 'USB_Headset', true];
const listing = {
  Built: mic('m1', 'Built-in_Microphone'), Desk: mic('m2', 'Desk_Microphone'), Speakers: speaker('s1', 'Speakers'),
  HeadsetOut: speaker('s2', 'USB_Headset'), HeadsetIn: mic('m3', 'USB_Headset'),
};

test('devices that come and go: what is used and what the call screen says', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { Built, Desk, Speakers, HeadsetOut, HeadsetIn } = listing;
  const cases = [
    // name, live, headset rule, chosen before [kind, id], the server before and after, the listing after,
    // what the engine is told, the notice
    ['the chosen microphone pulled out during a call: the default by its own id', true, true, [['input', 'm2']],
      [BUILT_IN, DESK, SPEAKERS], [BUILT_IN, SPEAKERS], [Built, Speakers],
      [['input', 'm1']], 'Microphone disconnected: using Built-in_Microphone'],
    ['the default microphone in use pulled out during a call: the new default by its id', true, true, [],
      [BUILT_IN, ['input', 'Desk_Microphone', false, false], SPEAKERS],
      [['input', 'Desk_Microphone', false, true], SPEAKERS], [Desk, Speakers],
      [['input', 'm2']], 'Microphone disconnected: using Desk_Microphone'],
    ['the chosen speaker pulled out during a call: the default', true, true, [['output', 's2']],
      [BUILT_IN, SPEAKERS, HEADSET_OUT], [BUILT_IN, SPEAKERS], [Built, Speakers],
      [['output', '']], 'Speaker disconnected: using Speakers'],
    ['pulled out while idle: the default, nothing said', false, true, [['input', 'm2']],
      [BUILT_IN, DESK, SPEAKERS], [BUILT_IN, SPEAKERS], [Built, Speakers], [['input', '']], ''],
    ['a headset plugged in during a call: used', true, true, [],
      [BUILT_IN, SPEAKERS], [BUILT_IN, HEADSET_IN, SPEAKERS, HEADSET_OUT], [Built, HeadsetIn, Speakers, HeadsetOut],
      [['input', 'm3'], ['output', 's2']], 'Headset connected: using USB_Headset'],
    ['a headset plugged in during a call, the rule off: offered', true, false, [],
      [BUILT_IN, SPEAKERS], [BUILT_IN, SPEAKERS, HEADSET_OUT], [Built, Speakers, HeadsetOut],
      [], 'USB_Headset connected: choose it under Audio'],
    ['a headset plugged in while idle, the rule off: nothing', false, false, [],
      [BUILT_IN, SPEAKERS], [BUILT_IN, SPEAKERS, HEADSET_OUT], [Built, Speakers, HeadsetOut], [], ''],
    ['a device that is no headset plugged in: nothing', true, true, [],
      [BUILT_IN, SPEAKERS], [BUILT_IN, DESK, SPEAKERS], [Built, Desk, Speakers], [], ''],
  ];
  for (const [name, live, rule, chosen, before, after, listedAfter, told, notice] of cases) {
    const m = machine({ devices: [Built, Desk, Speakers, HeadsetOut, HeadsetIn], stored: { useHeadset: rule } });
    await m.owner.refresh();
    for (const [kind, id] of chosen) await m.owner.choose(kind, id);
    const there = (d) => before.some(([kind, n]) => kind === d.kind && n === d.name);
    m.engine.devices = [Built, Desk, Speakers, HeadsetOut, HeadsetIn].filter(there);
    await m.owner.refresh();
    await m.owner.changed(server(...before));
    m.state.live = live;
    m.told.length = 0;
    m.engine.devices = listedAfter;
    await m.owner.changed(server(...after));
    assert.deepEqual(m.told.filter(([kind]) => kind === 'input' || kind === 'output'), told, name);
    assert.equal(m.owner.notice(), notice, name);
  }
});

test('a remembered device back during a call waits for the call to end; the notice goes after its time', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const { Built, Desk, Speakers } = listing;
    const m = machine({ devices: [Built, Desk, Speakers] });
    await m.owner.changed(server(BUILT_IN, DESK, SPEAKERS));
    await m.owner.refresh();
    await m.owner.choose('input', 'm2');
    m.state.live = true;
    m.engine.devices = [Built, Speakers];
    await m.owner.changed(server(BUILT_IN, SPEAKERS));
    assert.equal(m.owner.notice(), 'Microphone disconnected: using Built-in_Microphone');
    m.engine.devices = [Built, mic('m9', 'Desk_Microphone'), Speakers];
    await m.owner.changed(server(BUILT_IN, DESK, SPEAKERS));
    assert.equal(m.owner.chosen('input').id, 'm1', 'not during the call');
    mock.timers.tick(NOTICE_MS);
    assert.equal(m.owner.notice(), '');
    m.state.live = false;
    await m.owner.callsOver();
    assert.equal(m.owner.chosen('input').id, 'm9');
  } finally {
    mock.timers.reset();
  }
});

test('a headset the sound server tells of before the web view lists it: used once listed', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { Built, Speakers, HeadsetOut } = listing;
  const m = machine({ devices: [Built, Speakers], live: true });
  await m.owner.changed(server(BUILT_IN, SPEAKERS));
  await m.owner.refresh();
  await m.owner.changed(server(BUILT_IN, SPEAKERS, HEADSET_OUT));
  assert.deepEqual([m.owner.chosen('output'), m.owner.notice()], [null, '']);
  m.engine.devices = [Built, Speakers, HeadsetOut];
  t.mock.timers.tick(RELIST_MS);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual([m.owner.chosen('output'), m.owner.notice()], [HeadsetOut, 'Headset connected: using USB_Headset']);
});
