// The page's screens, in the order the router reads them, each with its
// module; a module's mount(container) builds its screen the first time the
// router shows or opens it.  The modules come with the page for now: an
// entry that answers import('./name.js') instead loads its screen's code
// when it is first needed.

import * as login from './login.js';
import * as dialpad from './dialpad.js';
import * as call from './call.js';
import * as incoming from './incoming.js';
import * as history from './history.js';
import * as contacts from './contacts.js';
import * as settings from './settings.js';
import * as chats from './chats.js';
import * as chatThread from './chat-thread.js';

export const SCREENS = {
  login: () => login,
  dialpad: () => dialpad,
  call: () => call,
  incoming: () => incoming,
  history: () => history,
  contacts: () => contacts,
  settings: () => settings,
  chats: () => chats,
  'chat-thread': () => chatThread,
};
