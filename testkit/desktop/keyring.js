'use strict';
// The tests' Secret Service (scripts/with-keyring.sh), as the phone uses it.

const { execFileSync } = require('node:child_process');

/** The password the phone keeps in the Secret Service; null when it keeps none. */
function savedPassword() {
  try {
    return execFileSync('secret-tool', ['lookup', 'user', 'saved-sip-account', 'server', 'com.zirvex.phone', 'type', 'plaintext'], {
      stdio: 'pipe',
    }).toString();
  } catch (e) {
    return null; // no such entry
  }
}

module.exports = { savedPassword };
