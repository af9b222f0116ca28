// The page's one conversations owner (js/messages/conversations.js), over the
// host's chats requests and the engine (the facade ZX of js/bridge.js), with
// the address book naming peers for a search.  Quitting refuses messages
// from then on and waits until every write is answered, so that each message
// answered 200 is on the disk.

import { ZX } from '../bridge.js';
import { createConversations } from './conversations.js';

// The numbers of the contacts whose names hold `query`, as the peers of
// their conversations may be written.
async function contactPeers(query) {
  const found = await ZX.contacts('contacts_list', { query, limit: 100 });
  return found.flatMap((contact) => (contact.numbers || []).flatMap((n) => [n.number, n.dial]));
}

export const conversations = createConversations({
  request: ZX.chats,
  sendMessage: (peer, text) => ZX.sendMessage(peer, text),
  contactPeers,
  storage: globalThis.localStorage,
});

globalThis.document?.addEventListener('zx:quitting', () => ZX.refuseMessages());
globalThis.document?.addEventListener('zx:before-quit', (event) => {
  if (event.detail && event.detail.waitUntil) event.detail.waitUntil(conversations.settled());
});
