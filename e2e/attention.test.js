// The desktop's attention with the phone's window not the active one: the
// phone runs on a private X server, a notification service on the private
// session bus records what it is asked to show and chooses actions as a user
// would.  An incoming call gives one notification with the caller as literal
// text; its Accept answers and brings the window forward, its Decline
// declines; a caller who gives up has it withdrawn and leaves a missed-call
// notification; a message's notification opens its thread; with the window
// active nothing is shown; without a service, calls ring as ever.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { startNotificationService } = require('../testkit/desktop/notifications');
const { waitUntil } = require('../testkit/wait');

describe('attention while the window is not active', () => {
  let display;
  let service;
  before(async () => {
    display = await VirtualDisplay.start();
    service = await startNotificationService({ capabilities: ['actions', 'body', 'body-markup'] });
  });
  const rig = useRig(() => ({ peers: ['1002'], env: display.env }));
  after(async () => {
    if (service) await service.stop();
    if (display) await display.stop();
  });
  afterEach(() => rig.settle());

  let phone;
  let alice; // 1002
  before(() => {
    ({ phone } = rig);
    alice = rig.peers[1002];
  });

  const pid = () => phone.app.child.pid;
  const newNotice = (count, summary) =>
    service.waitForNotice((n, i) => i >= count && n.summary === summary, `a notification "${summary}"`);

  async function turnAway() {
    await display.blur(pid());
    assert.equal(await display.hasFocus(pid()), false);
  }

  test('an incoming call: one notification, the caller as literal text; Accept answers and brings the window forward', async () => {
    await turnAway();
    const count = service.notices.length;
    const callId = await alice.call('1001', { displayName: '<b>Alice</b> & co' });
    const shown = await newNotice(count, 'Incoming call');
    assert.equal(shown.body, '&lt;b&gt;Alice&lt;/b&gt; &amp; co\n1002');
    assert.deepEqual(shown.actions, ['default', 'Show', 'decline', 'Decline', 'accept', 'Accept']);
    assert.deepEqual([shown.hints.urgency, shown.hint_types.urgency, shown.expire_timeout], [2, 'Byte', 0]);
    assert.equal(shown.app_name, 'Zirvex Phone');

    service.invoke(shown.id, 'accept');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('call');
    await waitUntil(() => display.hasFocus(pid()), { what: 'the window brought forward' });
    assert.equal(service.notices.slice(count).filter((n) => n.summary === 'Incoming call').length, 1, 'one notification for the call');
  });

  test('Decline from the notification declines; a caller who gives up has it withdrawn and leaves a missed call', async () => {
    await turnAway();
    let count = service.notices.length;
    const declined = await alice.call('1001');
    const first = await newNotice(count, 'Incoming call');
    service.invoke(first.id, 'decline');
    await alice.waitFor('failed', (e) => e.callId === declined, 15000);
    assert.equal(await display.hasFocus(pid()), false, 'Decline leaves the window where it was');

    count = service.notices.length;
    const givenUp = await alice.call('1001');
    const second = await newNotice(count, 'Incoming call');
    await alice.hangup(givenUp);
    await service.waitForClosed(second.id);
    const missed = await newNotice(count, 'Missed call from 1002');
    assert.deepEqual([missed.body, missed.actions, missed.expire_timeout], ['', ['default', 'Show history', 'call-back', 'Call back'], 0]);
    // The declined call left none: the one missed-call notification is the given-up call's.
    assert.equal(service.notices.filter((n) => n.summary.startsWith('Missed call')).length, 1);

    service.invoke(missed.id, 'default');
    await phone.waitForScreen('history');
    await waitUntil(() => display.hasFocus(pid()), { what: 'the window brought forward' });
    await phone.click('#history-back');
  });

  test('a message: its notification opens the thread', async () => {
    await turnAway();
    const count = service.notices.length;
    await alice.sendMessage('1001', 'hello <b>there</b>\nsecond line');
    const shown = await newNotice(count, 'Message from 1002');
    assert.equal(shown.body, 'hello &lt;b&gt;there&lt;/b&gt; second line');
    assert.equal(shown.hints.category, 'im.received');
    service.invoke(shown.id, 'default');
    await phone.waitForScreen('chat-thread');
    assert.equal(await phone.getText('#thread-peer'), '1002');
    await waitUntil(() => display.hasFocus(pid()), { what: 'the window brought forward' });
    await phone.show('dialpad');
  });

  test('with the window active, a call shows nothing on the desktop', async () => {
    await display.focus(pid());
    await waitUntil(() => display.hasFocus(pid()), { what: 'the window active' });
    const count = service.notices.length;
    const before = await phone.lastHistoryId();
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-decline');
    await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    await phone.waitForRows(before, 1); // the call is over and written
    assert.deepEqual(service.notices.slice(count), []);
  });

  test('a call that rings in front of the user is notified once the window loses the focus', async () => {
    await display.focus(pid());
    await waitUntil(() => display.hasFocus(pid()), { what: 'the window active' });
    const count = service.notices.length;
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    assert.deepEqual(service.notices.slice(count), [], 'nothing while the window is in front');
    await turnAway();
    const shown = await newNotice(count, 'Incoming call');
    service.invoke(shown.id, 'decline');
    await alice.waitFor('failed', (e) => e.callId === callId, 15000);
  });

  test('a message\'s notification goes once its thread is opened in the window', async () => {
    await turnAway();
    const count = service.notices.length;
    await alice.sendMessage('1001', 'read me');
    const shown = await newNotice(count, 'Message from 1002');
    await display.focus(pid());
    await phone.click('#nav-chats');
    await phone.click('#chats-list .chat-row[data-peer="1002"]');
    await phone.waitForScreen('chat-thread');
    await service.waitForClosed(shown.id);
    await phone.show('dialpad');
  });

  test('without a notification service, a call rings and is answered as ever', async () => {
    await service.stop();
    service = null;
    await turnAway();
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-accept');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('call');
  });
});
