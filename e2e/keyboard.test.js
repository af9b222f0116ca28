// The phone by keyboard alone, in its real window on a private X server with
// keys pressed as a user's keyboard does (XTEST): sign in, call and hang up,
// answer, mute and decline by the call shortcuts, the keypad and a dialog
// closed by Escape with the focus given back, the history's call back and a
// contact added; after each step the focus is where the next key needs it.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { waitUntil } = require('../testkit/wait');

const FOCUS_MS = 5000;

describe('the phone by keyboard', () => {
  let display;
  before(async () => {
    display = await VirtualDisplay.start();
  });
  const rig = useRig(() => ({ user: null, peers: ['1002'], env: display.env }));
  after(async () => {
    if (display) await display.stop();
  });
  afterEach(() => rig.settle());

  let phone;
  let alice; // 1002
  before(() => {
    ({ phone } = rig);
    alice = rig.peers[1002];
  });

  const keys = (...steps) => display.pressKeys(phone.app.child.pid, ...steps);
  const focusOn = (selector, what = selector) =>
    phone.waitForFocus(selector, FOCUS_MS).catch(async () => {
      throw new Error(`${what}: the focus is on #${await phone.focusedId()}, not ${selector}`);
    });
  // Tab (or Shift+Tab) until `selector` has the focus: it is reachable so.
  async function tabTo(selector, step = 'Tab') {
    for (let i = 0; i < 40; i += 1) {
      if (await phone.hasFocus(selector)) return;
      await keys(step);
    }
    throw new Error(`${selector} not reached by ${step}`);
  }
  // A screen of the bottom navigation, opened by Space on its button: Enter
  // on the dialpad calls the number, whatever has the focus.
  async function openFromNav(name) {
    await tabTo(`#nav-${name}`);
    await keys('space');
    await phone.waitForScreen(name);
  }
  const onlyCall = async (predicate, what) =>
    (await phone.waitForCalls((list) => list.length === 1 && predicate(list[0]), what))[0];

  test('sign in: the login has the focus, Tab goes through the fields, Enter connects; then the dialpad', async () => {
    await phone.waitForScreen('login');
    await focusOn('#login-domain', 'the login shown');
    await keys(`text:${rig.sip.domain}`, 'Tab', 'text:1001', 'Tab', `text:${rig.accounts[1001]}`, 'Return');
    await phone.waitRegistered();
    await phone.waitForScreen('dialpad');
    await focusOn('#dp-number', 'signed in');
  });

  test('a call placed by keys is muted and unmuted by Ctrl+Shift+M and hung up by Ctrl+Shift+H', async () => {
    await keys('text:1002', 'Return');
    const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await phone.waitForScreen('call');
    // The heading, not Cancel: an Enter pressed again cancels nothing.
    await focusOn('#screen-call .screen-title', 'calling');
    await keys('Return');
    await alice.answer({ callId: ringing.callId });
    await onlyCall((c) => c.state === 'connected', 'the call up');
    await focusOn('#screen-call .screen-title', 'answered');

    await keys('ctrl+shift+m');
    await onlyCall((c) => c.muted, 'muted');
    assert.equal(await phone.attribute('#call-mute', 'title'), 'Unmute (Ctrl+Shift+M)');
    assert.equal(await phone.attribute('#call-mute', 'aria-keyshortcuts'), 'Control+Shift+M');
    await keys('ctrl+shift+m');
    await onlyCall((c) => !c.muted, 'unmuted');

    await keys('ctrl+shift+h');
    await alice.waitFor('ended', (e) => e.callId === ringing.callId, 15000);
    await phone.waitForScreen('dialpad');
    await focusOn('#dp-number', 'hung up');
  });

  test('answered by Ctrl+Shift+S; Escape closes the keypad and the contact form, giving the focus back', async () => {
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await focusOn('#incoming-accept', 'ringing');
    assert.equal(await phone.attribute('#incoming-accept', 'title'), 'Answer (Ctrl+Shift+S)');
    await keys('ctrl+shift+s');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('call');
    await focusOn('#screen-call .screen-title', 'answered');

    // The keypad: opened from its button, its keys in the Tab order below
    // the row of buttons (out of it while closed); Escape closes it and the
    // focus is on its button again.
    await tabTo('#call-dtmf-toggle');
    await keys('Return');
    await phone.waitForClass('#dtmf-panel', 'open', FOCUS_MS);
    await tabTo('#dtmf-panel .dtmf-key');
    await keys('Escape');
    await phone.waitInPage(() => !document.querySelector('#dtmf-panel').classList.contains('open'), FOCUS_MS);
    await focusOn('#call-dtmf-toggle', 'keypad closed');
    assert.equal((await phone.calls()).length, 1, 'Escape left the call alone');

    // A dialog holds the focus: Shift+Tab from its first field goes round to
    // its last button; Escape closes it and gives the focus back.
    await tabTo('#call-add-contact', 'shift+Tab');
    await keys('Return');
    await focusOn('#contact-name', 'the contact form opened');
    await keys('shift+Tab');
    await focusOn('#contact-save', 'Shift+Tab from the first field');
    await keys('Escape');
    await phone.waitForGone('#contact-modal', FOCUS_MS);
    await focusOn('#call-add-contact', 'the form closed');

    await keys('ctrl+shift+h');
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('dialpad');
    await focusOn('#dp-number', 'hung up');
  });

  test('declined by Ctrl+Shift+D: the caller is refused and the dialpad has the focus', async () => {
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await focusOn('#incoming-accept', 'ringing');
    await keys('ctrl+shift+d');
    const failed = await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    assert.equal(failed.status, 480);
    await phone.waitForScreen('dialpad');
    await focusOn('#dp-number', 'declined');
  });

  test('the history by keys: its heading has the focus, Tab reaches the newest row, Enter calls it back', async () => {
    await openFromNav('history');
    await focusOn('#screen-history .screen-title', 'the history shown');
    await phone.waitForElement('#history-list .history-item');
    await keys('Tab');
    await focusOn('#history-list .history-item', 'the newest row');
    await keys('Return');
    const back = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await phone.waitForScreen('call');
    await keys('ctrl+shift+h');
    await alice.waitFor('failed', (e) => e.callId === back.callId, 15000);
    await phone.waitForScreen('dialpad');
    await focusOn('#dp-number', 'cancelled');
  });

  test('a contact added by keys; Escape goes back from the contacts to the dialpad', async () => {
    await openFromNav('contacts');
    await focusOn('#contacts-search', 'the contacts shown');
    await keys('shift+Tab');
    await focusOn('#contacts-add', 'Shift+Tab from the search');
    await keys('Return');
    await focusOn('#contact-name', 'the form opened');
    await keys('text:Alice', 'Tab', 'Tab');
    await focusOn('#contact-numbers .contact-number', 'the number after its label');
    await keys('text:1002', 'Return');
    await phone.waitForGone('#contact-modal', FOCUS_MS);
    await waitUntil(async () => (await phone.storedContacts()).some((c) => c.name === 'Alice'
      && c.numbers.some((n) => n.number === '1002')), { what: 'Alice saved' });
    await focusOn('#contacts-add', 'saved');
    await keys('Escape');
    await phone.waitForScreen('dialpad');
    await focusOn('#dp-number', 'back from the contacts');
  });

  test('Settings lists the shortcuts; Escape goes back to the dialpad', async () => {
    await openFromNav('settings');
    await focusOn('#screen-settings .screen-title', 'Settings shown');
    const listed = await phone.texts('#settings-shortcuts dt, #settings-shortcuts dd');
    assert.deepEqual(listed, [
      'Answer', 'Ctrl+Shift+S', 'Decline', 'Ctrl+Shift+D', 'Hang up or cancel', 'Ctrl+Shift+H',
      'Mute or unmute', 'Ctrl+Shift+M', 'Video on or off', 'Ctrl+Shift+O', 'Hold or resume', 'Ctrl+Shift+P',
    ]);
    await keys('Escape');
    await phone.waitForScreen('dialpad');
    await focusOn('#dp-number', 'back from Settings');
  });
});
