// The page's one address book (js/contacts/address-book.js), over the host's
// contact requests and channels (the facade ZX of js/bridge.js): the names of
// the numbers every screen shows.

import { ZX } from '../bridge.js';
import { createContacts } from './address-book.js';

export const contacts = createContacts({ request: ZX.contacts, listen: ZX.listen });
