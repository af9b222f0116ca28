// Signing in on a desktop without a Secret Service: the phone's session bus
// has none.  The login registers all the same and says in one line that the
// password will not be remembered; the store's failure is logged; no
// password is written anywhere; the next start shows the login again.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { useRig } = require('../testkit/rig');
const { startSessionBus } = require('../testkit/desktop/session_bus');
const { savedPassword } = require('../testkit/desktop/keyring');

// A password of its own: the other files' sign-ins keep theirs in the
// tests' Secret Service.
const PASSWORD = 'no-keyring-secret-1001';

// Every file under `folder` whose bytes hold `text`.
function filesHolding(folder, text) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    const file = path.join(entry.path || entry.parentPath, entry.name);
    if (entry.isFile() && fs.readFileSync(file).includes(text)) found.push(file);
  }
  return found;
}

describe('signing in without a keyring', () => {
  let bus;
  before(async () => {
    bus = await startSessionBus();
  });
  const rig = useRig(() => ({
    user: null,
    accounts: { 1001: PASSWORD },
    env: { DBUS_SESSION_BUS_ADDRESS: bus.address, ZX_LOG: 'warn' },
  }));
  after(() => bus && bus.stop());

  test('registers for this run, says so under the form, keeps no password; the next start asks again', async () => {
    let { phone } = rig;
    await phone.signIn({ domain: rig.sip.domain, user: '1001', password: PASSWORD });
    await phone.waitRegistered();
    // The login is hidden once registered: shown for a moment to measure.
    assert.deepEqual(await phone.loginNote(), { text: 'No keyring: this password will not be remembered.', shown: true, lines: 1 });
    assert.match(phone.app.stderr, /\[credentials\] \[warning\] the password will not be remembered: could not store the password in the credential store: /);

    phone = await rig.restartPhone({ registered: false });
    // What the boot asks for first answers nothing: it can only show the login.
    assert.equal(await phone.storedCredentials(), null);
    assert.equal(await phone.getVisibleScreen(), 'login');
    // The dialpad, built when first opened (here behind the login), says offline.
    await phone.open('dialpad', {}, { behind: true });
    assert.equal(await phone.getText('#dp-status-text'), 'Offline');

    await phone.stop(); // the web view's storage written out too
    assert.deepEqual(filesHolding(phone.home, PASSWORD), [], 'no file holds the password');
    // Nor the Secret Service the other tests use.
    assert.notEqual(savedPassword(), PASSWORD);
  });
});
