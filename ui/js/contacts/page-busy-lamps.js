// The page's one set of busy lamps (js/contacts/busy-lamps.js), over the
// address book's favourites, the account and the engine's watchLamps through
// the facade (js/bridge.js).

import { ZX } from '../bridge.js';
import { createBusyLamps } from './busy-lamps.js';
import { contacts } from './page-address-book.js';
import { account } from '../account/page-account.js';

export const busyLamps = createBusyLamps({ watch: (numbers) => ZX.watchLamps(numbers), book: contacts, account });
