// Busy lamps: the favourites' numbers watched once registered, again when
// the favourites change and none once signed out; each number's state as
// the engine reports it, matched by the dialable rule; a contact's lamp the
// busiest of its numbers, and none for a contact that is not a favourite.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createContacts } from '../ui/js/contacts/address-book.js';
import { createBusyLamps, lampKey, watchedNumbers } from '../ui/js/contacts/busy-lamps.js';

const LIMITS = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, 'fixtures', 'contact-limits.json'), 'utf8'));
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

const person = (id, name, favourite, ...numbers) => ({
  id,
  name,
  favourite,
  note: '',
  numbers: numbers.map(([number, dial]) => ({ label: 'work', number, dial: dial || number })),
});
const ADA = person(1, 'Ada', true, ['+1 555 0100', '+15550100'], ['1002']);
const BOB = person(2, 'Bob', true, ['alice.b']);
const CY = person(3, 'Cy', false, ['1003']);

// A phone: the host's book (favourites listed first, `page` at a time), the
// account's reports and switches, and what the engine is asked to watch.
function phone(book = [ADA, BOB, CY], page = LIMITS.list) {
  const watches = [];
  let changed = null;
  const request = async (name, args) => {
    if (name === 'contacts_status') {
      return { available: true, problem: '', count: book.length, limits: { ...LIMITS, list: page } };
    }
    if (name === 'contacts_list') return book.slice(args.offset || 0, (args.offset || 0) + args.limit);
    throw new Error(`unexpected ${name}`);
  };
  const listen = (channel, fn) => {
    if (channel === 'contacts://changed') changed = fn;
  };
  const contacts = createContacts({ request, listen });
  const reports = new Set();
  const switches = new Set();
  const account = { subscribe: (fn) => reports.add(fn), switched: (fn) => switches.add(fn) };
  const lamps = createBusyLamps({ watch: async (numbers) => watches.push(numbers), book: contacts, account });
  return {
    lamps,
    watches,
    report: (state) => reports.forEach((fn) => fn(state)),
    switch: (domain) => switches.forEach((fn) => fn(domain, domain ? '1001' : '')),
    change(next) {
      book.splice(0, book.length, ...next);
      changed({ payload: { change: 'saved' } });
    },
  };
}

test('favourites watched once registered, again when changed or back on line, none once signed out', async () => {
  const p = phone([ADA, BOB, CY], 1); // a page of one: the favourites span pages
  p.switch('pbx.example');
  p.report('progress');
  await settled();
  assert.deepEqual(p.watches, [], 'nothing before the registration');
  p.report('ok');
  p.report('ok'); // a refresh of the registration
  await settled();
  assert.deepEqual(p.watches, [['+15550100', '1002', 'alice.b']]);

  const favouriteCy = { ...CY, favourite: true };
  p.change([BOB, favouriteCy, ADA]);
  await settled();
  p.change([BOB, favouriteCy, ADA, person(4, 'Dora', false, ['1004'])]); // the favourites did not change
  await settled();
  p.report('disconnected');
  p.report('ok');
  await settled();
  const changed = ['alice.b', '1003', '+15550100', '1002'];
  assert.deepEqual(p.watches.slice(1), [changed, changed], 'the new favourites, then again once registered again');

  p.lamps.report({ number: '1003', state: 'busy' });
  p.switch(''); // signed out
  p.change([ADA]);
  await settled();
  assert.deepEqual(p.watches.at(-1), []);
  assert.equal(p.watches.length, 4, 'nothing watched while signed out');
  assert.equal(p.lamps.lamp('1003'), null);
});

test('a number\'s lamp as reported, matched by the dialable rule; none for a number not watched', async () => {
  const p = phone();
  let told = 0;
  p.lamps.subscribe(() => told++);
  p.report('ok');
  await settled();
  told = 0;
  assert.equal(p.lamps.lamp('+1 555 0100'), 'unknown', 'watched, not yet reported');
  // report -> the lamp of the contact's number as written
  const cases = [
    [{ number: '+1-555-0100', state: 'ringing' }, '+1 (555) 0100', 'ringing'],
    [{ number: 'sip:+15550100@pbx.example', state: 'busy' }, '+15550100', 'busy'],
    [{ number: ' 1002 ', state: 'idle' }, '1002', 'idle'],
    [{ number: 'alice.b', state: 'busy' }, 'alice.b', 'busy'],
    [{ number: 'Alice.B', state: 'idle' }, 'alice.b', 'busy'], // user names compare exactly: another number
    [{ number: '1003', state: 'busy' }, '1003', null], // not a favourite's: not watched
    [{ number: '1002', state: 'on fire' }, '1002', 'idle'], // an unknown state is dropped
  ];
  for (const [payload, number, lamp] of cases) {
    const warn = console.warn;
    console.warn = () => {};
    p.lamps.report(payload);
    console.warn = warn;
    assert.equal(p.lamps.lamp(number), lamp, JSON.stringify(payload));
  }
  assert.equal(told, 4, 'told of each change, and only of changes');
  // A contact shows its busiest number; one not a favourite shows none.
  assert.equal(p.lamps.contactLamp(ADA), 'busy');
  p.lamps.report({ number: '+15550100', state: 'idle' });
  assert.equal(p.lamps.contactLamp(ADA), 'idle');
  p.lamps.report({ number: '1002', state: 'ringing' });
  assert.equal(p.lamps.contactLamp(ADA), 'ringing');
  assert.equal(p.lamps.contactLamp(CY), null);
  assert.equal(p.lamps.contactLamp({ ...CY, favourite: true }), null, 'a favourite not yet watched has no lamp yet');
});

test('the numbers watched: each once, in the book\'s order, at most as many as the server is asked to follow', () => {
  const many = Array.from({ length: 60 }, (_, i) => person(i, `P${i}`, true, [`20${i}`], [`30${i}`]));
  const keys = watchedNumbers([ADA, { ...ADA, id: 9 }, BOB, ...many], 10);
  assert.deepEqual(keys, ['+15550100', '1002', 'alice.b', '200', '300', '201', '301', '202', '302', '203']);
  assert.deepEqual(['sips:1002@x;transport=ws', '+1 555\u00a00100', '555\n0100', '', null].map(lampKey),
    ['1002', '+15550100', '', '', '']);
});
