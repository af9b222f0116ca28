// The page's one account (js/account/account.js), over the facade ZX.

import { ZX } from '../bridge.js';
import { createAccount } from './account.js';

export const account = createAccount({
  facade: ZX,
  page: globalThis,
  notify: (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail })),
});
