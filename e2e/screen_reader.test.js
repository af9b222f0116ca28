// The phone as a screen reader meets it over AT-SPI: on a desktop with an
// accessibility bus and Orca running (which sets QT_LINUX_ACCESSIBILITY_ALWAYS_ON
// for Qt programs), the page's controls are in the window's tree with their
// names, and what the page announces arrives as the window's notifications,
// which Orca speaks: the caller of a real incoming call, "Connected" once it
// is answered, the call's end, and a message in the conversation on screen.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { startScreenReaderDesktop } = require('../testkit/desktop/screen_reader');
const { startOrca } = require('../testkit/desktop/orca');
const { waitUntil } = require('../testkit/wait');

// The roles a text field can have on AT-SPI.
const FIELD_ROLES = ['entry', 'text'];

describe('a screen reader hears the phone', () => {
  let display;
  let reader;
  let orca;
  before(async () => {
    display = await VirtualDisplay.start();
    reader = await startScreenReaderDesktop();
    orca = await startOrca({ display: display.name, env: reader.env });
  });
  const rig = useRig(() => ({
    peers: ['1002'],
    env: { ...display.env, ...reader.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' },
  }));
  after(async () => {
    if (orca) await orca.stop();
    if (reader) await reader.stop();
    if (display) await display.stop();
  });
  afterEach(() => rig.settle());

  const pid = () => rig.phone.app.child.pid;
  // The objects of `role` named `name` in the phone's tree, once there are any.
  const found = (role, name, what) =>
    waitUntil(async () => {
      const objects = await reader.find({ pid: pid(), role, name });
      return objects.length ? objects : null;
    }, { what, timeoutMs: 20000 });
  // The phone's notification named `text`, and Orca saying it.
  async function said(text) {
    await reader.waitForNotification((n) => n.name === text && n.pid === pid(), `"${text}" announced`);
    await orca.waitForSpeech((line) => line.includes(text), `Orca saying "${text}"`);
  }

  test('the dialpad\'s Call button and number field; a real call\'s caller, "Connected" and end are said', async () => {
    const [call] = await found('push button', 'Call', 'the Call button');
    assert.equal(call.name, 'Call');
    const fields = await waitUntil(async () => {
      const all = [];
      for (const role of FIELD_ROLES) all.push(...(await reader.find({ pid: pid(), role })));
      return all.length ? all : null;
    }, { what: 'the number field' });
    const number = fields.find((f) => f.name === 'Number' || f.labels.includes('Number'));
    assert.ok(number, `the number field is named by its label, not its placeholder: ${JSON.stringify(fields)}`);

    const alice = rig.peers[1002];
    const callId = await alice.call('1001', { displayName: 'Alice' });
    await said('Incoming call from Alice, 1002');
    const [accept] = await found('push button', 'Accept', 'the Accept button');
    // The keyboard's shortcut, where the page gives one, is heard with it.
    const shortcut = await rig.phone.getAttribute('#incoming-accept', 'aria-keyshortcuts');
    if (shortcut) assert.equal(accept.shortcut, shortcut);

    await rig.phone.click('#incoming-accept');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    await said('Connected');
    await alice.hangup(callId);
    await said('Call ended');
    const ours = reader.notifications.filter((n) => n.pid === pid()).map((n) => n.name);
    assert.deepEqual(ours.slice(ours.indexOf('Incoming call from Alice, 1002')),
      ['Incoming call from Alice, 1002', 'Connected', 'Call ended'], 'each said once, in order');
  });

  test('a message that arrives in the conversation on screen is read out on one line', async () => {
    await rig.phone.open('chat-thread', { peer: '1002' });
    await rig.phone.waitForScreen('chat-thread');
    await rig.peers[1002].sendMessage('1001', 'See you\nat 5');
    await said('Message from 1002: See you at 5');
    await rig.phone.show('dialpad');
  });
});
