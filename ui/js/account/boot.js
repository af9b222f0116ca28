// The phone's start: the start page's token, else the saved account, else a
// zirvex: link's token, else the login.  A link's token never silently
// replaces the saved account: with one, the link is followed afterwards and
// asks first.  The other links the program was opened with are followed once
// the first screen is settled.

import { account } from './page-account.js';
import { show } from '../shell/router.js';
import { launchLinks, followLink } from './link-actions.js';

// Signs in as the start allows; answers the links left to follow.
async function signIn(launched) {
  const fromLink = launched.find((link) => link.token);
  try {
    const token = new URLSearchParams(location.search).get('token');
    if (await account.boot(token)) {
      show('dialpad');
      return launched;
    }
    if (fromLink && (await account.signInWithToken(fromLink.token).catch((e) => {
      console.warn('[ZX boot] token handling failed:', e);
      return false;
    }))) {
      show('dialpad');
      return launched.filter((link) => link !== fromLink);
    }
    show('login');
  } catch (e) {
    console.error('[ZX boot] fatal:', e);
    show('login');
  }
  return launched.filter((link) => !link.token);
}

/** Starts the phone; resolves once the first screen is chosen and the links are on their way. */
export async function boot() {
  const left = await signIn(await launchLinks());
  left.forEach(followLink);
}
