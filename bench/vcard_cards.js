// Reading a large address book: vcardCards(count) makes a .vcf text of
// `count` cards (default 10,000) as other address books export them: vCard 3.0
// and 4.0, CRLF and LF, UTF-8 names, several typed numbers, tel: URIs,
// escaped and folded notes, e-mail, addresses, birthdays and now and then a
// photo.  Run directly, it prints how long readCards takes on it.  Figures
// only; never fails on them.  The same seed gives the same text.
'use strict';

const COUNT = Number(process.env.ZX_VCARD_CARDS || 10000);

const GIVEN = ['Ada', 'John', 'Zoë', 'Jürgen', 'Seán', 'María José', 'Σοφία', 'Олег', '小龍', 'Anaïs', 'Øystein', 'Priya', 'Nguyễn', 'Fatma'];
const FAMILY = ['Lovelace', 'Smith', "O'Brien", 'Ørsted-Ünal', 'Núñez', 'Παπαδοπούλου', 'Иванов', '李', 'Dubois', 'Kowalski', 'Yılmaz', 'van der Berg'];
const ORGS = ['Acme\\, Ltd', 'Analytical Engines', 'Zirvex Telekom A.Ş.', 'Müller & Söhne GmbH', ''];
const TYPES3 = ['CELL,VOICE', 'WORK,VOICE', 'HOME,VOICE', 'CELL', 'WORK;TYPE=pref', 'FAX', 'VOICE'];
const TYPES4 = ['"cell,voice"', 'work', 'home', 'cell', 'voice', 'text'];
const NOTES = [
  'Met at the conference\\, 2023\\; call after 5.',
  'Gate code 4411\\nParking behind the building\\nAsk for the night desk',
  'Prefers text messages. Speaks Deutsch\\, English and Türkçe.',
  'C:\\\\Shared\\\\Contracts — renewal in March',
];

// A small linear congruential generator: the same cards on every run.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  return { below: (n) => Math.floor(next() * n), pick: (list) => list[Math.floor(next() * list.length)], chance: (p) => next() < p };
}

// Folds at 75 octets, as a careful exporter does.
function fold(line) {
  const out = [];
  let current = '';
  let octets = 0;
  for (const c of line) {
    const size = Buffer.byteLength(c);
    if (octets + size > 75) {
      out.push(current);
      current = ' ';
      octets = 1;
    }
    current += c;
    octets += size;
  }
  out.push(current);
  return out;
}

function phone(random) {
  return `+${random.pick(['1', '44', '49', '90', '33'])} ${100 + random.below(900)} ${1000000 + random.below(9000000)}`;
}

function card(random, i) {
  const v4 = random.chance(0.3);
  const given = random.pick(GIVEN);
  const family = random.pick(FAMILY);
  const lines = ['BEGIN:VCARD', `VERSION:${v4 ? '4.0' : '3.0'}`];
  if (!v4) lines.push('PRODID:-//Example//Address Book 14.0//EN');
  lines.push(`N:${family};${given};;;`, `FN:${given} ${family}`);
  const org = random.pick(ORGS);
  if (org) lines.push(`ORG:${org};`);
  for (let n = random.below(5); n > 0; n--) {
    if (v4 && random.chance(0.5)) {
      lines.push(`TEL;VALUE=uri;TYPE=${random.pick(TYPES4)}:tel:${phone(random).replace(/ /g, '-')}`);
    } else if (v4) {
      lines.push(`TEL;TYPE=${random.pick(TYPES4)}:${phone(random)}`);
    } else {
      lines.push(`${random.chance(0.2) ? `item${n}.` : ''}TEL;TYPE=${random.pick(TYPES3)}:${phone(random)}`);
    }
  }
  if (random.chance(0.6)) lines.push(`EMAIL;TYPE=INTERNET:person${i}@example.com`);
  if (random.chance(0.3)) lines.push(`ADR;TYPE=HOME:;;${i} Long Street;Springfield;;12345;Country`);
  if (random.chance(0.2)) lines.push(`BDAY:19${50 + random.below(50)}-0${1 + random.below(9)}-1${random.below(10)}`);
  if (random.chance(0.4)) lines.push(...fold(`NOTE:${random.pick(NOTES)} ${random.pick(NOTES)}`));
  if (random.chance(0.05)) lines.push(...fold(`PHOTO;ENCODING=b;TYPE=JPEG:${'/9j/4AAQSkZJRgABAQ'.repeat(220)}`));
  if (random.chance(0.05)) lines.push('X-FAVOURITE:1');
  lines.push('END:VCARD');
  return lines.join(random.chance(0.2) ? '\n' : '\r\n');
}

/** A .vcf text of `count` cards. */
function vcardCards(count = 10000, seed = 1) {
  const random = generator(seed);
  return `${Array.from({ length: count }, (_, i) => card(random, i)).join('\r\n')}\r\n`;
}

module.exports = { vcardCards };

if (require.main === module) {
  (async () => {
    const { readCards } = await import('../ui/js/contacts/vcard.js');
    // The host's limits, as contacts_status answers them.
    const limitsFile = `${__dirname}/../test/fixtures/contact-limits.json`;
    const limits = JSON.parse(require('node:fs').readFileSync(limitsFile, 'utf8'));
    const text = vcardCards(COUNT);
    readCards(vcardCards(200, 2), limits); // warm-up
    const times = [];
    let result;
    for (let run = 0; run < 5; run++) {
      const start = process.hrtime.bigint();
      result = readCards(text, limits);
      times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    times.sort((a, b) => a - b);
    console.log(`vCard import: ${COUNT} cards, ${(Buffer.byteLength(text) / 1e6).toFixed(1)} MB: ` +
      `readCards ${times[2].toFixed(0)} ms (median of 5, fastest ${times[0].toFixed(0)} ms); ` +
      `${result.contacts.length} contacts, ${result.skipped} skipped`);
  })();
}
