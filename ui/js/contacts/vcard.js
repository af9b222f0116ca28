// Contacts to and from vCard files.  Reading takes vCard 3.0 and 4.0 through
// ical.js; writing is done here, in vCard 3.0, which other address books
// import most widely.  Whatever a file holds comes out as plain text within
// the host's limits (as contacts_status answers them), so the import never
// fails on a value it could have shortened.  Nothing here touches the document: the rules run under node,
// and the build bundles this file on its own (js/vcard.js, loaded on demand).
import ICAL from 'ical.js';

const LINE_OCTETS = 75;
// Written on a favourite's card: other address books keep an X- property
// they do not know, so the mark survives a trip through them.
const FAVOURITE = 'X-FAVOURITE';

const BEGIN = /^BEGIN:VCARD\s*$/i;
const END = /^END:VCARD\s*$/i;
const CONTROLS = /\p{Cc}/gu;
const NOTE_CONTROLS = /(?![\n\t])\p{Cc}/gu;
const ESCAPED = /\\([\\;,nN])/g;
const TO_ESCAPE = /[\\;,\n]/g;

// ical.js reads the content lines and their parameters; the values are taken
// as written and unescaped here.  Its own unescaping leaves "\;" escaped in
// plain text (FN, NOTE), where "\\;" also comes out as "\;", and it splits N
// and ORG at the ";" of "\\;", so neither can be mended afterwards.  With no
// value types in the design set every value stays raw, and N and ORG stay one
// text for fields() to split.
function designSet(base) {
  const whole = { defaultType: 'text' };
  return { ...base, value: {}, property: { ...base.property, n: whole, org: whole } };
}
const VCARD3 = designSet(ICAL.design.vcard3);
const VCARD4 = designSet(ICAL.design.vcard);

function unescaped(value) {
  return String(value ?? '').replace(ESCAPED, (_, c) => (c === 'n' || c === 'N' ? '\n' : c));
}

// "a\;b;c\\;d" split at ";" -> ["a\;b", "c\\", "d"]: a separator counts
// unless a backslash escapes it.
function split(value, separator) {
  const parts = [''];
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (c === '\\') parts[parts.length - 1] += c + (value[++i] ?? '');
    else if (c === separator) parts.push('');
    else parts[parts.length - 1] += c;
  }
  return parts;
}

// The texts of a structured value (N, ORG), split at its ";".
const fields = (value) => split(String(value ?? ''), ';');

// Clips to `max` UTF-16 units without leaving half a surrogate pair.
function clipped(text, max) {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

/** One line of text: breaks and tabs become blanks, other controls go. */
function lineText(value) {
  return String(value ?? '').replace(/[\t\n\r]+/g, ' ').replace(CONTROLS, '').trim();
}

/** A note: line breaks and tabs stay, other controls go. */
function noteText(value) {
  return String(value ?? '').replace(/\r\n?/g, '\n').replace(NOTE_CONTROLS, '');
}

// "N:Lovelace;Ada;King;Lady;" -> "Lady Ada King Lovelace"; a field may hold
// several names, split at ",".
function nameFromN(value) {
  const [family = '', given = '', additional = '', prefix = '', suffix = ''] = fields(value)
    .map((field) => split(field, ',').map((text) => lineText(unescaped(text))).filter(Boolean).join(' '));
  return [prefix, given, additional, family, suffix].filter(Boolean).join(' ');
}

// "ORG:Acme\, Ltd;Research" -> "Acme, Ltd"
const nameFromOrg = (value) => fields(value).map((field) => lineText(unescaped(field))).find(Boolean) ?? '';

function labelOf(params) {
  const types = [params.type ?? []].flat(Infinity).flatMap((t) => String(t).toLowerCase().split(','));
  if (types.includes('cell')) return 'mobile';
  if (types.includes('work')) return 'work';
  if (types.includes('home')) return 'home';
  return 'other';
}

// "tel:+1-555-0100;ext=2" -> "+1-555-0100": the parameters are not part of
// what is dialled.
function numberOf(value) {
  let text = String(value ?? '');
  const tel = /^\s*tel:/i.exec(text);
  if (tel) {
    text = text.slice(tel[0].length).split(';')[0];
    try {
      text = decodeURIComponent(text);
    } catch (e) {
      // kept as written
    }
  }
  return lineText(text);
}

// The unfolded content lines of a text: a line that starts with a blank or a
// tab continues the one before it.
function unfolded(text) {
  const lines = [];
  for (const line of text.split(/\r?\n/)) {
    if (line[0] === ' ' || line[0] === '\t') {
      if (lines.length) lines[lines.length - 1] += line.slice(1);
    } else {
      lines.push(line);
    }
  }
  return lines;
}

// The lines of each BEGIN:VCARD ... END:VCARD block, and how many blocks had
// no end.  Each card is read on its own, so a broken one costs only itself.
function blocks(lines) {
  const cards = [];
  let open = null;
  let unended = 0;
  for (const line of lines) {
    if (BEGIN.test(line)) {
      if (open) unended++;
      open = [];
    } else if (END.test(line)) {
      if (open) cards.push(open);
      open = null;
    } else if (open && line.trim()) {
      open.push(line);
    }
  }
  return { cards, unended: unended + (open ? 1 : 0) };
}

// A card's properties as jCard, or null when ical.js refuses a line of it.
function propertiesOf(lines) {
  const version = lines.find((line) => /^VERSION:/i.test(line));
  const set = version && version.slice(8).trim() === '4.0' ? VCARD4 : VCARD3;
  try {
    return lines.map((line) => ICAL.parse.property(line, set));
  } catch (e) {
    return null;
  }
}

// A contact from a card's properties, or null when it has neither a name nor
// a number.  A card without a name is named after its first number.
function contactOf(properties, limits) {
  const all = (name) => properties.filter((p) => p[0] === name);
  const numbers = [];
  for (const [, params, , value] of all('tel')) {
    const number = numberOf(unescaped(value));
    // A clipped number would dial someone else: a long one is left out.
    if (!number || number.length > limits.number || numbers.length === limits.numbers) continue;
    numbers.push({ label: labelOf(params), number });
  }
  const names = [
    ...all('fn').map((p) => lineText(unescaped(p[3]))),
    ...all('n').map((p) => nameFromN(p[3])),
    ...all('org').map((p) => nameFromOrg(p[3])),
  ];
  const name = clipped(names.find(Boolean) ?? numbers[0]?.number ?? '', limits.name).trim();
  if (!name) return null;
  return {
    name,
    numbers,
    favourite: all(FAVOURITE.toLowerCase()).some((p) => /^\s*(1|true|yes)\s*$/i.test(String(p[3]))),
    note: clipped(all('note').map((p) => noteText(unescaped(p[3]))).join('\n'), limits.note),
  };
}

/**
 * Reads the cards of a vCard text within the host's `limits` ({ name,
 * numbers, number, note }): { contacts: [{ name, numbers: [{ label, number
 * }], favourite, note }], skipped: cards that could not be read }.
 */
export function readCards(text, limits) {
  const { cards, unended } = blocks(unfolded(String(text ?? '').replace(/^\uFEFF/, '')));
  const contacts = [];
  let skipped = unended;
  for (const lines of cards) {
    const properties = propertiesOf(lines);
    const contact = properties && contactOf(properties, limits);
    if (contact) contacts.push(contact);
    else skipped++;
  }
  return { contacts, skipped };
}

const escaped = (text) => text.replace(TO_ESCAPE, (c) => (c === '\n' ? '\\n' : `\\${c}`));

// Folds a content line into lines of at most 75 octets (the blank that opens
// a continuation counts), never inside a character's UTF-8 bytes.
function folded(line) {
  let out = '';
  let octets = 0;
  for (const c of line) {
    const cp = c.codePointAt(0);
    const size = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (octets + size > LINE_OCTETS) {
      out += '\r\n ';
      octets = 1;
    }
    out += c;
    octets += size;
  }
  return out;
}

const TEL_TYPES = { mobile: ';TYPE=CELL', work: ';TYPE=WORK', home: ';TYPE=HOME' };

function card(contact) {
  const name = escaped(lineText(contact.name));
  const lines = ['BEGIN:VCARD', 'VERSION:3.0', `FN:${name}`,
    // 3.0 needs N; the whole name goes in the family name rather than a
    // guess at which words are the given name.
    `N:${name};;;;`];
  for (const { label, number } of contact.numbers ?? []) {
    lines.push(`TEL${TEL_TYPES[label] ?? ''}:${escaped(lineText(number))}`);
  }
  const note = noteText(contact.note);
  if (note) lines.push(`NOTE:${escaped(note)}`);
  if (contact.favourite) lines.push(`${FAVOURITE}:1`);
  lines.push('END:VCARD');
  return lines.map(folded).join('\r\n');
}

/** The vCard 3.0 text of the given contacts, one card each. */
export function writeCards(contacts) {
  return contacts.map((contact) => `${card(contact)}\r\n`).join('');
}
