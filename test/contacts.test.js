// The page's side of the address book: names asked of the host in batches
// and kept until the book changes, what a screen shows for a number, and a
// whole book read a page at a time, each as large as the host's limits allow.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createContacts } from '../ui/js/contacts/address-book.js';

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
// The host's limits as contacts_status answers them (tests/contacts_requests_test.cpp checks this file).
const LIMITS = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, 'fixtures', 'contact-limits.json'), 'utf8'));

// A host with `book` (number -> contact) and `size` contacts in all, keeping
// to `limits`; records the requests it answers.
function host(book, size = 0, limits = LIMITS) {
  const asked = [];
  let changed = null;
  const request = async (name, args) => {
    asked.push([name, args]);
    if (name === 'contacts_status') return { available: true, problem: '', count: size, limits };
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
  assert.deepEqual(h.asked, [['contacts_status', {}], ['contacts_lookup', { numbers: ['1002', '1003'] }]]);
  assert.equal(told, 1);
  assert.deepEqual(h.contacts.who('1002', 'caller'), { name: 'Ada', number: '1002', contact: { id: 1, name: 'Ada' } });
  assert.deepEqual(h.contacts.who('1003', 'The Caller'), { name: 'The Caller', number: '1003', contact: null });
  assert.deepEqual(h.contacts.who('1003'), { name: '1003', number: '', contact: null });
  assert.equal(await h.contacts.find('1002'), h.contacts.known('1002'));
  assert.equal(h.asked.length, 2, 'known names are not asked again');

  h.change();
  assert.equal(h.contacts.known('1002'), undefined);
  assert.equal((await h.contacts.find('1002')).name, 'Ada');
  assert.deepEqual(h.asked.slice(2), [['contacts_lookup', { numbers: ['1002'] }]], 'the limits are asked once');
});

test('names are asked in batches of the host\'s lookup limit', async () => {
  const h = host({ 3: { id: 3, name: 'Cy' } }, 0, { ...LIMITS, lookup: 2 });
  for (const number of ['1', '2', '3', '4', '5']) h.contacts.known(number);
  assert.equal(await h.contacts.find('5'), null);
  assert.deepEqual(h.asked.filter(([name]) => name === 'contacts_lookup').map(([, args]) => args.numbers),
    [['1', '2'], ['3', '4'], ['5']]);
  assert.equal(h.contacts.known('3').name, 'Cy');
});

test('a lookup the host refuses leaves the number unnamed, not unanswered', async () => {
  const contacts = createContacts({ request: async () => { throw 'contacts are not available'; }, listen: () => {} });
  assert.equal(await contacts.find('1002'), null);
  assert.equal(contacts.who('1002', 'Bob').name, 'Bob');
});

test('the whole book is read a page at a time, each as large as the host allows', async () => {
  // size, the host's list limit -> the pages asked
  const cases = [[0, LIMITS.list, 1], [10000, LIMITS.list, 2], [25001, LIMITS.list, 3], [7, 3, 3], [6, 3, 3]];
  for (const [size, list, pages] of cases) {
    const h = host({}, size, { ...LIMITS, list });
    const book = await h.contacts.all();
    assert.equal(book.length, size);
    assert.equal(new Set(book.map((c) => c.id)).size, size, 'no contact twice');
    const asked = h.asked.filter(([name]) => name === 'contacts_list');
    assert.equal(asked.length, pages, `${size} by ${list}`);
    assert.ok(asked.every(([, args]) => args.limit === list));
  }
});
