// The page's side of the address book: names asked of the host in batches
// and kept until the book changes, what a screen shows for a number, and a
// whole book read a page at a time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createContacts } from '../ui/js/contacts.js';

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

// A host with `book` (number -> contact); records the requests it answers.
function host(book, size = 0) {
  const asked = [];
  let changed = null;
  const request = async (name, args) => {
    asked.push([name, args]);
    if (name === 'contacts_lookup') return Object.fromEntries(args.numbers.filter((n) => book[n]).map((n) => [n, book[n]]));
    if (name === 'contacts_list') {
      const count = Math.max(0, Math.min(args.limit, size - (args.offset || 0)));
      return Array.from({ length: count }, (_, i) => ({ id: (args.offset || 0) + i + 1 }));
    }
    throw new Error(`unexpected ${name}`);
  };
  const contacts = createContacts({ request, listen: (channel, fn) => { if (channel === 'contacts://changed') changed = fn; } });
  return { contacts, asked, change: () => changed({ payload: { change: 'saved' } }) };
}

test('names: asked once per number in one batch, told when known, asked again after a change', async () => {
  const h = host({ 1002: { id: 1, name: 'Ada' } });
  let told = 0;
  h.contacts.subscribe(() => told++);
  assert.equal(h.contacts.known('1002'), undefined);
  assert.equal(h.contacts.known('1003'), undefined);
  assert.equal(h.contacts.known('1002'), undefined);
  await settled();
  assert.deepEqual(h.asked, [['contacts_lookup', { numbers: ['1002', '1003'] }]]);
  assert.equal(told, 1);
  assert.deepEqual(h.contacts.who('1002', 'caller'), { name: 'Ada', number: '1002', contact: { id: 1, name: 'Ada' } });
  assert.deepEqual(h.contacts.who('1003', 'The Caller'), { name: 'The Caller', number: '1003', contact: null });
  assert.deepEqual(h.contacts.who('1003'), { name: '1003', number: '', contact: null });
  assert.equal(await h.contacts.find('1002'), h.contacts.known('1002'));
  assert.equal(h.asked.length, 1, 'known names are not asked again');

  h.change();
  assert.equal(h.contacts.known('1002'), undefined);
  assert.equal((await h.contacts.find('1002')).name, 'Ada');
  assert.equal(h.asked.length, 2);
});

test('a lookup the host refuses leaves the number unnamed, not unanswered', async () => {
  const contacts = createContacts({ request: async () => { throw 'contacts are not available'; }, listen: () => {} });
  assert.equal(await contacts.find('1002'), null);
  assert.equal(contacts.who('1002', 'Bob').name, 'Bob');
});

test('the whole book is read a page at a time', async () => {
  for (const size of [0, 10000, 25001]) {
    const h = host({}, size);
    const book = await h.contacts.all();
    assert.equal(book.length, size);
    assert.equal(new Set(book.map((c) => c.id)).size, size, 'no contact twice');
  }
});
