// vCard files in and out: what a file from another address book becomes,
// what cannot be read, hostile values kept as text within the host's limits,
// and the round trip of what the phone writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { readCards as readWithin, writeCards } from '../ui/js/contacts/vcard.js';
import { loadVcard } from '../ui/js/contacts/vcard-loader.js';

const fixtures = path.join(import.meta.dirname, 'fixtures');
const fixture = fs.readFileSync(path.join(fixtures, 'contacts.vcf'), 'utf8');
// The host's limits as contacts_status answers them (tests/contacts_requests_test.cpp checks this file).
const LIMITS = JSON.parse(fs.readFileSync(path.join(fixtures, 'contact-limits.json'), 'utf8'));
const readCards = (text) => readWithin(text, LIMITS);
const byName = (contacts) => new Map(contacts.map((c) => [c.name, c]));
const contact = (name, numbers = [], note = '', favourite = false) => ({ name, numbers, favourite, note });
const card = (version, ...lines) => ['BEGIN:VCARD', `VERSION:${version}`, ...lines, 'END:VCARD', ''].join('\r\n');

test('readCards: 3.0 and 4.0 cards with folds, escapes, typed numbers and UTF-8 names', () => {
  const read = byName(readCards(fixture).contacts);
  assert.deepEqual(read.get('Ada Lovelace'), contact('Ada Lovelace', [
    { label: 'mobile', number: '+44 (20) 7946-0018' },
    { label: 'work', number: '+44 20 7946 0999' },
    { label: 'home', number: '020 7946 0000' },
    { label: 'other', number: '020 7946 0001' },
  ], 'Met at the Royal Society, 1843; bring notes.\nSecond line ends in \\'));
  assert.deepEqual(read.get('Jürgen Ørsted-Ünal 李小龍'), contact('Jürgen Ørsted-Ünal 李小龍', [
    { label: 'mobile', number: '+49-30-1234567' },
    { label: 'work', number: '+49-30-7654321' },
    { label: 'home', number: '030 555 12' },
  ], 'Ein Text mit Umlauten: äöü, ß\nZweite Zeile mit einem langen Satz, der gefaltet wurde.'));
  // the name from N (LF line ends, lower-case names), from ORG, from the number
  assert.deepEqual(read.get("Dr. Seán O'Brien, Jr. PhD").numbers, [{ label: 'mobile', number: '+353 1 234 5678' }]);
  assert.deepEqual(read.get('Acme; Widgets').numbers, [{ label: 'work', number: '+1 555 0100' }]);
  assert.deepEqual(read.get('+1-555-0199'), contact('+1-555-0199', [{ label: 'other', number: '+1-555-0199' }]));
  assert.deepEqual(read.get('Last Good').numbers, [{ label: 'home', number: '2003' }]);
});

test('readCards: hostile values stay text within the host\'s limits', () => {
  const read = byName(readCards(fixture).contacts);
  assert.deepEqual(read.get('<img src=x onerror=alert(1)>'),
    contact('<img src=x onerror=alert(1)>', [{ label: 'other', number: '1001' }], '<script>alert(1)</script>'));
  // controls dropped; the note keeps its tab and line break, a name's break becomes a blank
  assert.deepEqual(read.get('Eve [31mRed[0m Next'),
    contact('Eve [31mRed[0m Next', [{ label: 'mobile', number: '+1 555 0101' }], 'a\tbc\nd'));
  // the empty and the 65-digit numbers left out, then the first 8 kept
  const many = read.get('Many Numbers');
  assert.equal(many.favourite, true);
  assert.deepEqual(many.numbers.map((n) => n.number), ['1001', '1002', '1003', '1004', '1005', '1006', '1007', '1008']);
  // 10,000 characters each: the name clipped before a split emoji, the note
  // clipped, the number left out
  const long = readCards(fixture).contacts.find((c) => c.name.startsWith('xxx'));
  assert.deepEqual(long, contact('x'.repeat(199), [{ label: 'mobile', number: '1002' }], 'n'.repeat(2000)));
});

test('readCards: keeps to whatever limits the host answers', () => {
  const text = card('3.0', 'FN:Ada Lovelace', 'TEL:1', 'TEL:22', 'TEL:333', 'TEL:4444', 'NOTE:a long note');
  const limits = { name: 3, numbers: 2, number: 2, note: 6 };
  assert.deepEqual(readWithin(text, limits).contacts,
    [contact('Ada', [{ label: 'other', number: '1' }, { label: 'other', number: '22' }], 'a long')]);
});

test('readCards: a broken card is skipped and counted, the others kept', () => {
  const { contacts, skipped } = readCards(fixture);
  // no END before the next card, a line that is no property, neither name nor
  // number, cut off at the end of the file
  assert.equal(skipped, 4);
  assert.equal(contacts.length, 10);
  for (const name of ['Lost Card', 'Broken Card', 'Cut Off']) assert.ok(!byName(contacts).has(name), name);
  const cases = [
    ['', 0], ['not a vCard at all', 0], [card('3.0', 'FN:x', 'TEL;TYPE="cell:1'), 1],
    [`${card('3.0', 'FN:a')}BEGIN:VCARD\r\nFN:b\r\nBEGIN:VCARD\r\nFN:c\r\nEND:VCARD\r\n`, 1],
  ];
  for (const [text, expected] of cases) assert.equal(readCards(text).skipped, expected, text);
});

test('readCards: escapes in plain and structured values, in both versions', () => {
  // value as written -> as read; "\\;" is a backslash and a semicolon
  const cases = [
    ['a\\;b', 'a;b'], ['a\\,b', 'a,b'], ['a\\nb', 'a\nb'], ['a\\Nb', 'a\nb'], ['a\\\\b', 'a\\b'],
    ['a\\\\;b', 'a\\;b'], ['a\\\\nb', 'a\\nb'], ['a\\\\\\;b', 'a\\;b'], ['a\\qb', 'a\\qb'],
  ];
  for (const version of ['3.0', '4.0']) {
    for (const [written, expected] of cases) {
      const [read] = readCards(card(version, `FN:x${written}`, `NOTE:${written}`)).contacts;
      assert.equal(read.note, expected, `${version} NOTE:${written}`);
      assert.equal(read.name, `x${expected.replace('\n', ' ')}`, `${version} FN:x${written}`);
    }
  }
  // a bare ";" separates the fields of N and ORG only; after an escaped
  // backslash it still does
  assert.deepEqual(readCards(card('4.0', 'FN:a;b', 'NOTE:c;d')).contacts[0], contact('a;b', [], 'c;d'));
  const names = [
    ['ORG:a;b', 'a'], ['ORG:a\\;b;c', 'a;b'], ['ORG:a\\,b, c', 'a,b, c'], ['ORG:a\\\\;b', 'a\\'],
    ['ORG:;;Sales', 'Sales'], ['N:Smith\\;Jones;Ann\\,Marie;;;', 'Ann,Marie Smith;Jones'],
    ['N:Doe\\\\;John;;;', 'John Doe\\'], ['N:Doe;John,Paul;;Sir;', 'Sir John Paul Doe'], ['N:Cher', 'Cher'],
  ];
  for (const version of ['3.0', '4.0']) {
    for (const [line, name] of names) assert.equal(readCards(card(version, line)).contacts[0].name, name, `${version} ${line}`);
  }
});

test('readCards: labels and numbers from the TEL forms of both versions', () => {
  const cases = [
    ['3.0', 'TEL;TYPE=CELL,VOICE:+1 555', 'mobile', '+1 555'],
    ['3.0', 'TEL;TYPE=cell;TYPE=voice:+1 555', 'mobile', '+1 555'],
    ['3.0', 'TEL;TYPE=WORK,CELL:1', 'mobile', '1'],
    ['3.0', 'TEL;TYPE=pref;TYPE=home:1', 'home', '1'],
    ['3.0', 'TEL;TYPE=pref:1', 'other', '1'],
    ['3.0', 'TEL;TYPE=fax:1', 'other', '1'],
    ['3.0', 'TEL:alice\\;x\\,y', 'other', 'alice;x,y'],
    ['3.0', 'item2.TEL;type=WORK:1', 'work', '1'],
    ['4.0', 'TEL;TYPE="cell,voice";VALUE=uri:tel:+1-555-0100', 'mobile', '+1-555-0100'],
    ['4.0', 'TEL;VALUE=uri;PREF=1;TYPE=work:tel:+1-555-0100;ext=2', 'work', '+1-555-0100'],
    ['4.0', 'TEL;VALUE=uri:TEL:%2B1%20555%200100', 'other', '+1 555 0100'],
    ['4.0', 'TEL;VALUE=uri:tel:%E0%A4%A', 'other', '%E0%A4%A'],
    ['4.0', 'TEL;TYPE=home:+1 555\\, 0100', 'home', '+1 555, 0100'],
    ['4.0', 'TEL;VALUE=text;TYPE=HOME:bob\\;x', 'home', 'bob;x'],
  ];
  for (const [version, line, label, number] of cases) {
    assert.deepEqual(readCards(card(version, 'FN:x', line)).contacts[0].numbers, [{ label, number }], line);
  }
});

test('readCards: the same card whatever its line ends, folds and byte order mark', () => {
  const expected = { contacts: [contact('Zoë Ærø', [{ label: 'mobile', number: '+45 1234' }], 'one\ntwo')], skipped: 0 };
  const lines = ['BEGIN:VCARD', 'VERSION:3.0', 'FN:Zoë Ærø', 'TEL;TYPE=CELL:+45 1234', 'NOTE:one\\ntwo', 'END:VCARD'];
  const variants = [
    lines.join('\r\n'),
    lines.join('\n'),
    `\uFEFF${lines.join('\r\n')}\r\n`,
    lines.join('\r\n').replace('FN:Zoë', 'FN:Z\r\n oë').replace('NOTE:one', 'NOTE:o\n\tne'),
    lines.join('\r\n').replace('TEL;TYPE=CELL', 'TEL;\r\n TYPE=CELL'),
    `\r\n\r\n${lines.join('\n').replace('NOTE', '\nNOTE')}\n\n`,
  ];
  for (const text of variants) assert.deepEqual(readCards(text), expected, JSON.stringify(text));
});

test('writeCards: vCard 3.0 with CRLF, every line within 75 octets and no character split', () => {
  const text = writeCards([
    contact('Ada Lovelace', [{ label: 'mobile', number: '+44 20' }, { label: 'other', number: '1' }], 'a;b', true),
    contact(`${'é'.repeat(36)}😀${'李'.repeat(60)}`, [], '\u{1F600}'.repeat(600)),
  ]);
  assert.equal(text.split('\r\n').slice(0, 10).join('\n'), [
    'BEGIN:VCARD', 'VERSION:3.0', 'FN:Ada Lovelace', 'N:Ada Lovelace;;;;', 'TEL;TYPE=CELL:+44 20', 'TEL:1',
    'NOTE:a\\;b', 'X-FAVOURITE:1', 'END:VCARD', 'BEGIN:VCARD',
  ].join('\n'));
  assert.ok(text.endsWith('END:VCARD\r\n'));
  assert.doesNotMatch(text.replace(/\r\n/g, ''), /[\r\n]/, 'CRLF only');
  for (const line of text.split('\r\n')) {
    assert.ok(Buffer.byteLength(line) <= 75, `${Buffer.byteLength(line)} octets: ${line}`);
    assert.doesNotMatch(line, /[\uD800-\uDBFF]$|^ ?[\uDC00-\uDFFF]/, 'a character split across lines');
  }
  assert.equal(writeCards([]), '');
});

test('readCards(writeCards(contacts)) gives the contacts back', () => {
  const all = ['mobile', 'work', 'home', 'other'];
  const contacts = [
    contact('Ada Lovelace', [{ label: 'mobile', number: '+44 (20) 7946-0018' }], '', true),
    contact('Smith, John; Jr.', all.map((label, i) => ({ label, number: `+1 555 010${i}` })), 'a,b;c'),
    contact('Back\\slash \\n not a break', [{ label: 'other', number: 'alice;x,y\\z' }], 'C:\\new\\table\\, \\;'),
    contact('<b>bold</b> & "quoted" \'single\'', [], '<script>alert(1)</script>'),
    contact('Jürgen Ørsted-Ünal 李小龍 😀', [{ label: 'home', number: '*21#' }], 'Zeile 1\nZeile 2\n\n\tEingerückt\n'),
    contact('é'.repeat(200), Array.from({ length: 8 }, (_, i) => ({ label: all[i % 4], number: '9'.repeat(64 - i) })),
      `${'😀李é,;\\\n'.repeat(250)}`),
    contact('x'.repeat(74), [], ' leading and trailing blanks ', true),
    contact('Only a name'),
    contact('BEGIN:VCARD', [], 'END:VCARD\nBEGIN:VCARD'),
  ];
  assert.deepEqual(readCards(writeCards(contacts)), { contacts, skipped: 0 });
});

test('loadVcard: the module beside the loader', async () => {
  const module = await loadVcard();
  assert.equal(module.readCards, readWithin);
  assert.equal(module.writeCards, writeCards);
});
