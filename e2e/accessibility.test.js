// The phone's look for everyone, in the real app: axe-core's WCAG 2 A and AA
// rules on every screen in each state a user meets (colour contrast, names,
// labels, roles and states) find nothing serious or critical; every dialog
// is a modal dialog with a name, and the call's toggles say their state.
// The states are reached the cheapest real way: sign-ins and calls against
// the local SIP service and a real peer, engine reports fed to the page
// where the state is the page's own.
'use strict';

const { test, describe, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

describe('accessibility', () => {
  // Not signed in: the login comes first.
  const rig = useRig({ user: null, peers: ['1002'] });
  let phone;
  let alice; // 1002
  before(async () => {
    ({ phone } = rig);
    alice = rig.peers[1002];
  });

  // The serious and critical violations on the page, or within `selector`.
  async function violations(selector = null) {
    await phone.page.evaluate(`window.axe || (0, eval)(${JSON.stringify(AXE)})`);
    return phone.page.evaluate(async (tags, within) => {
      const result = await window.axe.run(within || document, {
        runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'],
      });
      return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => ({
        rule: v.id, impact: v.impact, help: v.help,
        nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
      }));
    }, TAGS, selector);
  }

  const report = (found) => found.map(({ rule, impact, help, nodes }) =>
    `${rule} (${impact}): ${help}\n${nodes.map((n) => `  ${n.target}: ${n.summary.replace(/\n/g, ' ')}`).join('\n')}`,
  ).join('\n');

  // What a screen reader is told of the element at `selector`.
  async function told(selector) {
    const handle = await phone.page.$(selector);
    assert.ok(handle, `${selector} is there`);
    const node = await phone.page.accessibility.snapshot({ root: handle, interestingOnly: false });
    const modal = await handle.evaluate((e) => e.getAttribute('aria-modal'));
    return { role: node.role, name: node.name, modal, pressed: node.pressed, expanded: node.expanded };
  }

  async function assertDialog(selector) {
    const { role, name, modal } = await told(selector);
    assert.ok(['dialog', 'alertdialog'].includes(role), `${selector} is a dialog (${role})`);
    assert.equal(modal, 'true', `${selector} is modal`);
    assert.ok(name && name.trim(), `${selector} has a name`);
  }

  const evaluate = (fn, ...args) => phone.page.evaluate(fn, ...args);
  const engine = (type, fields) => phone.emitEngineEvent(type, fields);
  const text = (selector, expected) => phone.waitForText(selector, expected);
  const shown = (selector) => phone.waitForHidden(selector, false);

  // [what, how it is reached, what else is checked there (optional)]; in order, each from where the last left.
  const ROWS = [
    ['login, empty', () => phone.waitForScreen('login')],
    ['login, a sign-in refused', async () => {
      await phone.fill('#login-domain', rig.sip.domain);
      await phone.fill('#login-ext', '1001');
      await phone.fill('#login-pass', 'not-the-password');
      await phone.click('#login-connect');
      await phone.waitForElement('#login-error.visible');
      await shown('#login-reason');
    }],
    ['dialpad, signed in', async () => {
      await phone.signIn({ domain: rig.sip.domain, user: '1001', password: rig.accounts[1001] });
      await phone.waitRegistered();
      await phone.waitForScreen('dialpad');
    }],
    ['dialpad, offline', async () => {
      await engine('RegistrationState', { state: 'disconnected', message: '' });
      await text('#dp-status-text', 'Offline');
    }, async () => {
      await engine('RegistrationState', { state: 'ok', message: '' });
      await text('#dp-status-text', 'Registered');
    }],
    ['dialpad, do not disturb, new voicemail', async () => {
      await evaluate(() => ZXApp.availability.setDnd(true));
      await shown('#dp-dnd');
      await engine('MessageWaiting', { new: 2, old: 1, account: '' });
      await shown('#dp-voicemail');
    }, () => evaluate(() => ZXApp.availability.setDnd(false))],
    ['dialpad, suggestions with a busy lamp', async () => {
      await evaluate(async () => {
        await ZXApp.contacts.save({
          name: 'Alice', favourite: true, note: '', numbers: [{ label: 'work', number: '1002' }],
        });
        await ZXApp.contacts.save({
          name: 'Bob', favourite: false, note: '',
          numbers: [{ label: 'work', number: '1003' }, { label: 'home', number: '1004' }],
        });
      });
      // The service tells the favourite's lamp.
      await phone.typeNumber('100');
      await phone.waitForElement('.dp-suggestion .zx-lamp[aria-label]');
    }],
    ['history', async () => {
      await phone.logCall('1002', 0, 'in');
      await phone.logCall('1003', 42, 'out', { avg: 'fair', worst: 'poor' });
      await phone.click('#nav-history');
      await phone.waitForElement('#history-list .history-missed');
      await phone.waitForElement('#history-list .history-quality');
    }],
    ['contacts', async () => {
      await phone.show('dialpad');
      await phone.click('#nav-contacts');
      await phone.waitForElement('#contacts-list .contact-row .zx-lamp');
    }],
    ['contact form', async () => {
      await phone.click('#contacts-list .contact-row .contact-info');
      await phone.waitForElement('#contact-modal');
      await assertDialog('#contact-modal');
    }],
    ['a question over the contact form', async () => {
      await phone.click('#contact-delete');
      await phone.waitForElement('#zx-ask');
      await assertDialog('#zx-ask');
    }, async () => {
      await phone.click('#zx-ask-no');
      await phone.click('#contact-cancel');
      await phone.waitForGone('#contact-modal');
    }],
    ['choosing one of a contact\'s numbers', async () => {
      await phone.click('#contacts-list .contact-row:nth-child(2) .contact-call');
      await phone.waitForElement('#contact-pick');
      await assertDialog('#contact-pick');
    }, async () => {
      await phone.click('#contact-pick-cancel');
      await phone.waitForGone('#contact-pick');
    }],
    ['chats, none yet', async () => {
      await phone.click('#nav-chats-from-contacts');
      await shown('#chats-empty');
    }],
    ['new chat', async () => {
      await phone.click('#chats-new');
      await shown('#newchat-modal');
      await assertDialog('#newchat-modal');
    }, () => phone.click('#newchat-cancel')],
    ['chat thread, sent and received', async () => {
      await phone.open('chat-thread', { peer: '1002' });
      await phone.fill('#thread-input', 'hello');
      await phone.click('#thread-send');
      await alice.waitFor('newMessage', (e) => e.from === '1001', 15000);
      await alice.sendMessage('1001', 'hello back');
      await phone.waitForElement('#thread-messages .bubble.theirs');
    }],
    ['chats, a conversation', async () => {
      await phone.open('chats');
      await phone.waitForElement('#chats-list .chat-row');
    }],
    ['settings', async () => {
      await phone.click('#nav-settings-from-chats');
      await phone.waitForScreen('settings');
    }],
    ['incoming call', async () => {
      await phone.show('dialpad');
      await alice.call('1001');
      await phone.waitForScreen('incoming');
    }],
    ['call, connected', async () => {
      await phone.click('#incoming-accept');
      await phone.waitForScreen('call');
      await text('#call-state-text', 'Connected');
      assert.deepEqual(await told('#call-mute').then(({ name, pressed }) => [name, pressed]), ['Mute', false]);
    }],
    ['call, muted', async () => {
      await phone.click('#call-mute');
      await phone.waitForElement('#call-mute[aria-pressed="true"]');
      assert.deepEqual(await told('#call-mute').then(({ name, pressed }) => [name, pressed]), ['Mute', true]);
    }],
    ['call, on hold', async () => {
      await phone.click('#call-hold');
      await text('#call-state-text', 'On hold');
      assert.equal((await told('#call-hold')).pressed, true);
    }],
    ['call, keypad open', async () => {
      await phone.click('#call-dtmf-toggle');
      await phone.waitForElement('#dtmf-panel.open');
      assert.equal((await told('#call-dtmf-toggle')).expanded, true);
    }],
    ['call, transfer', async () => {
      await phone.click('#call-dtmf-toggle');
      await phone.waitForGone('#dtmf-panel.open');
      // Its fold ends hidden and flat; keys still folding away sit under the
      // transfer panel, too small to press.
      await phone.waitInPage(() => {
        const keypad = document.getElementById('dtmf-panel');
        return getComputedStyle(keypad).visibility === 'hidden' && keypad.getBoundingClientRect().height === 0;
      }, 5000);
      await phone.click('#call-transfer');
      await shown('#transfer-panel');
    }, () => rig.settle()],
    ['call, calling', async () => {
      await phone.dial('1002');
      await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
      await phone.waitForScreen('call');
      await shown('#call-cancel');
    }],
  ];

  for (const [name, reach, leave] of ROWS) {
    test(name, async () => {
      try {
        await reach();
        const found = await violations();
        assert.deepEqual(found, [], `${name}:\n${report(found)}`);
      } finally {
        if (leave) await leave();
      }
    });
  }

  // Shown for two seconds only: looked at within the call screen, and again
  // when it was gone before the look ended.
  test('call, failed', async () => {
    let found = null;
    for (let attempt = 0; attempt < 3 && found === null; attempt++) {
      if (attempt > 0) {
        await phone.waitForScreen('dialpad');
        await phone.dial('1002');
        await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
      }
      await alice.reject(486);
      await text('#call-status', 'Busy');
      const seen = await violations('#screen-call');
      if (await evaluate(() => document.querySelector('#call-status.failed:not(.hidden)') !== null)) found = seen;
    }
    assert.ok(found, 'the failure was looked at while shown');
    assert.deepEqual(found, [], `call, failed:\n${report(found)}`);
  });

  // The desktop's preferences, as the web view hears them (over DevTools
  // itself: the client library knows no prefers-contrast).
  let devtools = null;
  async function prefer(features) {
    devtools = devtools || await phone.page.target().createCDPSession();
    await devtools.send('Emulation.setEmulatedMedia', { media: '', features });
    const asked = features.map(({ name, value }) => `(${name}: ${value})`);
    assert.ok(await evaluate((list) => list.every((q) => matchMedia(q).matches), asked), `the page hears ${asked}`);
  }

  test('more contrast and forced colours: the dialpad and settings still pass', async () => {
    await phone.waitForScreen('dialpad');
    try {
      for (const feature of [{ name: 'prefers-contrast', value: 'more' }, { name: 'forced-colors', value: 'active' }]) {
        await prefer([feature]);
        for (const screen of ['dialpad', 'settings']) {
          await phone.show(screen);
          const found = await violations();
          assert.deepEqual(found, [], `${screen} with ${feature.name}: ${feature.value}:\n${report(found)}`);
        }
        // Every control shows its edge.
        const edge = await evaluate(() => getComputedStyle(document.querySelector('#nav-dialpad')).borderTopStyle);
        assert.equal(edge, 'solid', `a button's edge with ${feature.name}`);
      }
    } finally {
      await prefer([]);
      await phone.show('dialpad');
    }
  });

  test('reduced motion: nothing on the page blinks, slides or fades', async () => {
    await phone.waitForScreen('dialpad');
    await phone.typeNumber('100');
    // Told again should the service's own word on the lamp come in between.
    await waitUntil(async () => {
      await engine('BusyLamp', { number: '1002', state: 'ringing' });
      return (await phone.count('.dp-suggestion .zx-lamp-ringing')) > 0;
    }, { what: 'a ringing lamp' });
    // Every element (and its ::before and ::after) that moves: [element, what moves].
    const moving = () => evaluate(() => [...document.querySelectorAll('*')].flatMap((element) =>
      [null, '::before', '::after'].map((pseudo) => {
        const style = getComputedStyle(element, pseudo);
        const seconds = (list) => Math.max(...list.split(',').map((t) => parseFloat(t) || 0));
        const moves = (style.animationName !== 'none' && seconds(style.animationDuration) > 0 ? 'animation ' : '')
          + (seconds(style.transitionDuration) > 0 ? 'transition' : '');
        return moves && [(element.id || element.className) + (pseudo || ''), moves.trim()];
      }).filter(Boolean)));
    assert.ok((await moving()).some(([, moves]) => moves.startsWith('animation')), 'the ringing lamp blinks');
    try {
      await prefer([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
      assert.deepEqual(await moving(), []);
    } finally {
      await prefer([]);
    }
  });
});
