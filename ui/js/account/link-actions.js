// The links handed to the phone, as the page follows them (what a link asks
// for is read by js/account/links.js): a number goes on the dialpad, where the user
// presses Call; a portal sign-in signs in, and while an account is signed in
// the user is asked first, since any web page can open such a link.

import { ZX } from '../bridge.js';
import { readLink } from './links.js';
import { ask } from '../shell/dialog.js';
import { account } from './page-account.js';
import { calls } from '../calls/page-calls.js';
import { open, show, visibleScreen } from '../shell/router.js';

/** The links the program was opened with, read once at start: as readLink() answers them. */
export async function launchLinks() {
  try {
    const links = await ZX.currentLinks();
    return Array.isArray(links) ? links.map(readLink) : [];
  } catch (e) {
    console.warn('[links] reading the links failed:', e);
    return [];
  }
}

// The dialpad comes to the front unless a call or the login needs the screen.
function dialFromLink(number) {
  const toFront = !calls.screen() && visibleScreen() !== 'login';
  open('dialpad', { number }, { show: toFront });
}

// Nothing changes unless the user agrees to replace the signed-in account.
async function signInFromLink(token) {
  if (!account.signedIn()) {
    if (await account.signInWithToken(token)) show('dialpad');
    return;
  }
  const creds = await account.exchange(token, { save: false });
  if (!creds) return;
  const replaced = `${account.extension()}@${account.domain()}`;
  const agreed = await ask(`Sign in as ${creds.extension}@${creds.domain}? This replaces ${replaced}.`, { yes: 'Sign in', no: 'Cancel' });
  if (!agreed) return;
  await account.signIn(creds.domain, creds.extension, creds.password);
  show('dialpad');
}

/** Follows one link as readLink() answers it: { number }, { token } or { ignored }. */
export async function followLink({ number, token, ignored }) {
  if (ignored) {
    console.warn('[links] ignored:', ignored);
  } else if (number) {
    dialFromLink(number);
  } else if (calls.list().length) {
    console.warn('[links] ignored: a portal sign-in during a call');
  } else {
    try {
      await signInFromLink(token);
    } catch (e) {
      console.warn('[links] portal sign-in failed:', e);
    }
  }
}

/** Follows the links of a later launch, as the host hands them over. */
export function followLinks(links) {
  (Array.isArray(links) ? links : []).forEach((link) => followLink(readLink(link)));
}
