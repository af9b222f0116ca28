// Signing in and registering for real: the login checks, a wrong password, a
// saved account that registers at the next start, a first call from the
// dialpad, and registration that survives the server going away.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSipServer } = require('../testkit/sip/sip_server');
const { createPeer } = require('../testkit/sip/peer');
const { startPhone, withPhone, SIP_PORT } = require('../testkit/app/phone');
const { makeHome, dataFolder } = require('../testkit/app/app');
const { ACCOUNTS } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');

const credsFile = (home) => path.join(dataFolder(home), 'creds.json');

describe('login and dialpad', () => {
  let sip;
  before(async () => {
    sip = await startSipServer({ port: SIP_PORT, accounts: ACCOUNTS });
  });
  after(async () => {
    if (sip) await sip.stop();
  });

  test('checks run in order and put the focus on the first empty field', () =>
    withPhone({ sipServer: sip }, async (phone) => {
      const cases = [
        [{ domain: '', user: '', password: '' }, 'Domain is required.', 'login-domain'],
        [{ domain: '   ', user: '1001', password: 'x' }, 'Domain is required.', 'login-domain'],
        [{ domain: '127.0.0.1', user: ' ', password: 'x' }, 'Extension is required.', 'login-ext'],
        [{ domain: '127.0.0.1', user: '1001', password: '' }, 'Password is required.', 'login-pass'],
      ];
      for (const [fields, message, focused] of cases) {
        await phone.signIn(fields);
        const seen = {
          text: await phone.getText('#login-error'),
          visible: await phone.hasClass('#login-error', 'visible'),
          focused: await phone.focusedId(),
          button: await phone.getText('#login-connect'),
        };
        assert.deepEqual(seen, { text: message, visible: true, focused, button: 'Connect' }, JSON.stringify(fields));
      }
      assert.equal(fs.existsSync(credsFile(phone.home)), false, 'nothing saved');
    }));

  test('a wrong password shows the registration failure and re-enables Connect', () =>
    withPhone({ sipServer: sip }, async (phone) => {
      await phone.signIn({ user: '1001', password: 'wrong' });
      await phone.waitForText('#login-error', 'Registration failed. Check credentials and try again.');
      assert.equal(await phone.getVisibleScreen(), 'login');
      assert.equal(await phone.isDisabled('#login-connect'), false);
    }));

  test('a good login is saved, registers, and the next start registers by itself', async () => {
    const home = makeHome();
    await withPhone({ sipServer: sip, home }, async (phone) => {
      // Blanks around the domain and extension are not saved or sent.
      await phone.signIn({ domain: ' 127.0.0.1 ', user: ' 1001 ', password: ACCOUNTS[1001] });
      assert.equal(await phone.getText('#login-connect'), 'Connecting…');
      await phone.waitRegistered();
      assert.equal(fs.readFileSync(credsFile(home), 'utf8'), '{"domain":"127.0.0.1","extension":"1001"}');
    });
    await withPhone({ sipServer: sip, home }, (phone) => phone.waitRegistered());
  });

  test('leaving the domain field opens the connection, which the sign-in takes; REGISTER waits for the save', () =>
    withPhone({ sipServer: sip }, async (phone) => {
      await phone.waitForScreen('login');
      await phone.recordSignIn();
      await phone.fill('#login-domain', '127.0.0.1');
      await phone.fill('#login-ext', '1001');
      await waitUntil(async () => (await phone.signInSteps()).includes('socket'), { what: 'the connection opened' });
      await phone.signIn({ user: '1001', password: ACCOUNTS[1001] });
      await phone.waitRegistered();
      const log = await phone.signInSteps();
      assert.deepEqual(log.slice(0, 3), ['socket', 'saved', 'REGISTER']);
      assert.equal(log.filter((x) => x === 'socket').length, 1, 'one connection');
    }));

  test('an account the SIP library refuses shows its error and leaves the login usable', () =>
    withPhone({ sipServer: sip }, async (phone) => {
      await phone.signIn({ user: '10 01', password: ACCOUNTS[1001] });
      await phone.waitForText('#login-error', 'Invalid value "sip:10 01@127.0.0.1" for parameter "uri"');
      assert.equal(await phone.getVisibleScreen(), 'login');
      assert.equal(await phone.isDisabled('#login-connect'), false);
    }));

  test('a save that fails registers nothing and closes the connection opened for it', async () => {
    const home = makeHome();
    fs.mkdirSync(credsFile(home), { recursive: true });  // the account cannot be written
    await withPhone({ sipServer: sip, home }, async (phone) => {
      await phone.waitForScreen('login');
      await phone.recordSignIn();
      await phone.signIn({ user: '1001', password: ACCOUNTS[1001] });
      await waitUntil(() => phone.hasClass('#login-error', 'visible'), { what: 'the login error' });
      await waitUntil(() => phone.signInSocketClosed(), { what: 'the connection closed' });
      assert.deepEqual(await phone.signInSteps(), ['socket', 'saved']);
      assert.equal(await phone.getVisibleScreen(), 'login');
      assert.equal(await phone.isDisabled('#login-connect'), false);
    });
  });

  describe('with a registered phone and a peer', () => {
    let phone;
    let peer;
    before(async () => {
      peer = await createPeer({ sipServer: sip, user: '1002', password: ACCOUNTS[1002] });
      await peer.register();
      phone = await startPhone({ sipServer: sip });
      await phone.signIn({ user: '1001', password: ACCOUNTS[1001] });
      await phone.waitRegistered();
    });
    after(async () => {
      if (phone) await phone.stop();
      if (peer) await peer.close();
    });

    test('digits typed and Enter ring the peer; answering shows the call screen', async () => {
      await phone.type('1002');
      assert.equal(await phone.getText('#dp-number'), '1002');
      await phone.press('Enter');
      const ringing = await peer.waitFor('newRTCSession', (e) => e.direction === 'incoming', 10000);
      assert.equal(await phone.getVisibleScreen(), 'call', 'a placed call is on the call screen at once');
      await peer.answer({ callId: ringing.callId });
      await phone.waitForScreen('call');
      await phone.waitForText('#call-state-text', 'Connected');
      assert.equal(await phone.getText('#call-name'), '1002');
      await phone.click('#call-hangup');
      await peer.waitFor('ended', 10000);
      await phone.waitForScreen('dialpad');
    });

    test('Enter calls exactly the number shown, whatever has the focus, after clicks or keys', async () => {
            const cases = [
        ['keys clicked with the mouse', () => phone.typeNumber('1002')],
        ['clicked, then typed', async () => { await phone.typeNumber('10'); await phone.type('02'); }],
        ['a key focused', async () => { await phone.typeNumber('1002'); await phone.focus('.dial-key[data-digit="2"]'); }],
        ['backspace focused', async () => { await phone.typeNumber('1002'); await phone.focus('#dp-backspace'); }],
        ['a navigation button focused', async () => { await phone.typeNumber('1002'); await phone.focus('#nav-history'); }],
      ];
      for (const [what, compose] of cases) {
        await compose();
        await phone.press('Enter');
        const ringing = await peer.waitFor('newRTCSession', (e) => e.direction === 'incoming', 10000);
        assert.equal(await phone.getText('#dp-number'), '1002', what);
        assert.equal(await phone.getVisibleScreen(), 'call', what);
        await peer.reject(486, ringing.callId);
        await peer.waitFor('failed', (e) => e.callId === ringing.callId, 10000);
        await phone.waitForCalls((calls) => calls.length === 0, `${what}: the call gone`);
      }
    });

    test('the server going away: offline, then registered again by itself', async () => {
      await sip.restart();
      await phone.waitForTextOtherThan('#dp-status-text', 'Registered');
      await phone.waitForText('#dp-status-text', 'Registered', 60000);
      assert.equal(await phone.getVisibleScreen(), 'dialpad');
    });
  });

  // A HOME that does not trust the service.
  test('a server whose certificate is not trusted ends in a visible failure', () =>
    withPhone({}, async (phone) => {
      await phone.signIn({ user: '1001', password: ACCOUNTS[1001] });
      await phone.waitForText('#login-error', 'Registration failed. Check credentials and try again.', 30000);
      assert.equal(await phone.isDisabled('#login-connect'), false);
    }));
});
