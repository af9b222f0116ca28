// The body of a message-waiting NOTIFY (application/simple-message-summary)
// read into what the phone shows: how many voice messages are new and old,
// and the voicemail account the server names.  A body is either read whole
// or refused with the reason; a refused one never gives a count.
//
//   Messages-Waiting: yes
//   Message-Account: sip:*97@example.org
//   Voice-Message: 2/8 (0/2)
//
// Header names and yes/no are read in any case, lines end in CRLF or LF, and
// what follows the first blank line (the headers of single messages) is not
// read.  Other message classes (Fax-Message, …) are allowed and not counted.
// A Message-Account that is not a plain SIP address refuses the whole body.

// Longer bodies are refused: a summary is a few lines.
export const MAX_SUMMARY_LENGTH = 4096;
// Larger counts are refused: no voicemail box holds them.
export const MAX_MESSAGE_COUNT = 99999;

const HEADER = /^([A-Za-z][A-Za-z0-9-]*)[ \t]*:[ \t]*(.*?)[ \t]*$/;
const WAITING = /^(yes|no)$/i;
const COUNTS = /^(\d{1,9})[ \t]*\/[ \t]*(\d{1,9})(?:[ \t]*\([ \t]*(\d{1,9})[ \t]*\/[ \t]*(\d{1,9})[ \t]*\))?$/;
// A SIP address with nothing in it that could be markup or a second value.
const ACCOUNT = /^sips?:[^\s<>"'`\\{}|^]{1,250}$/i;

// The lines of the summary itself: from the first line with text to the
// first blank line after it.
function summaryLines(body) {
  const lines = body.split(/\r?\n/);
  const first = lines.findIndex((line) => line.trim() !== '');
  if (first < 0) return [];
  const rest = lines.slice(first);
  const blank = rest.findIndex((line) => line.trim() === '');
  return blank < 0 ? rest : rest.slice(0, blank);
}

/**
 * Reads a message summary: `{ summary: { new, old, account } }`, or
 * `{ refused: reason }`.  A summary that says messages wait without counting
 * voice messages counts one new one, so that the phone still shows it.
 */
export function readMessageSummary(body) {
  if (typeof body !== 'string') return { refused: 'no body' };
  if (body.length > MAX_SUMMARY_LENGTH) return { refused: `longer than ${MAX_SUMMARY_LENGTH} characters` };
  const headers = new Map();
  for (const line of summaryLines(body)) {
    const match = HEADER.exec(line);
    if (!match) return { refused: 'a line that is no header' };
    const name = match[1].toLowerCase();
    if (headers.has(name)) return { refused: `${match[1]} twice` };
    headers.set(name, match[2]);
  }
  const waiting = WAITING.exec(headers.get('messages-waiting') || '');
  if (!waiting) return { refused: 'no Messages-Waiting: yes or no' };
  const account = headers.get('message-account') || '';
  // A server that names a mailbox no call could reach is not trusted with the counts either.
  if (account && !ACCOUNT.test(account)) return { refused: 'a Message-Account that is no plain SIP address' };
  const summary = { new: 0, old: 0, account };
  if (!headers.has('voice-message')) {
    summary.new = waiting[1].toLowerCase() === 'yes' ? 1 : 0;
    return { summary };
  }
  const counts = COUNTS.exec(headers.get('voice-message'));
  if (!counts) return { refused: 'a Voice-Message that is not new/old (urgent new/urgent old)' };
  const numbers = counts.slice(1).filter((n) => n !== undefined).map(Number);
  if (numbers.some((n) => n > MAX_MESSAGE_COUNT)) return { refused: `a count above ${MAX_MESSAGE_COUNT}` };
  summary.new = numbers[0];
  summary.old = numbers[1];
  return { summary };
}
