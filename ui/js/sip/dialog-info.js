// The body of a dialog NOTIFY (application/dialog-info+xml) read into the
// dialogs of the watched user, and those dialogs into a lamp: busy, ringing
// or idle.  The XML parser is handed in (the page's DOMParser; a test's), as
// `parseXml(text)`, which answers a DOM document or null for text that is
// not well-formed.  A document is read whole or refused with the reason.
//
//   <dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" version="3"
//                state="full" entity="sip:1002@example.org">
//     <dialog id="a8f3"><state>confirmed</state> …</dialog>
//   </dialog-info>

export const DIALOG_INFO_NS = 'urn:ietf:params:xml:ns:dialog-info';
// Longer documents are refused: one user's dialogs fit in far less.
export const MAX_DIALOG_INFO_LENGTH = 64 * 1024;

const STATES = new Set(['trying', 'proceeding', 'early', 'confirmed', 'terminated']);
const RINGING = new Set(['trying', 'proceeding', 'early']);
const VERSION = /^\d{1,9}$/;
// An identity or entity is an address: nothing in it that could be markup.
const ADDRESS = /^(sips?|tel):[^\s<>"'`\\{}|^]{1,250}$/i;
const DISPLAY = /^[^<>]{0,250}$/;

const isElement = (node, name) =>
  node.nodeType === 1 && node.localName === name && node.namespaceURI === DIALOG_INFO_NS;
const children = (node, name) => Array.from(node.childNodes).filter((child) => isElement(child, name));

// The dialog's id and state, or the reason it is refused.
function readDialog(dialog) {
  const id = dialog.getAttribute('id') || '';
  if (!id || id.length > 256) return { refused: 'a dialog without a usable id' };
  const [state] = children(dialog, 'state');
  const value = state ? state.textContent.trim().toLowerCase() : '';
  if (!STATES.has(value)) return { refused: `a dialog in the state "${value.slice(0, 20)}"` };
  return { dialog: { id, state: value } };
}

// Every identity in the document must be a plain address (the dialogs' local
// and remote parties): a document carrying markup there is not trusted at all.
function identitiesProblem(root) {
  for (const identity of Array.from(root.getElementsByTagNameNS(DIALOG_INFO_NS, 'identity'))) {
    if (!ADDRESS.test(identity.textContent.trim())) return 'an identity that is no address';
    if (!DISPLAY.test(identity.getAttribute('display') || '')) return 'markup in a display name';
  }
  const entity = root.getAttribute('entity');
  if (entity && !ADDRESS.test(entity)) return 'an entity that is no address';
  return '';
}

/**
 * Reads a dialog-info document: `{ info: { version, full, dialogs: [{ id,
 * state }] } }`, or `{ refused: reason }`.
 */
export function readDialogInfo(text, parseXml) {
  if (typeof text !== 'string') return { refused: 'no body' };
  if (text.length > MAX_DIALOG_INFO_LENGTH) return { refused: `longer than ${MAX_DIALOG_INFO_LENGTH} characters` };
  // Entities could make a small document huge once parsed; dialog-info has none.
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) return { refused: 'a document type declaration' };
  const doc = parseXml(text);
  const root = doc && doc.documentElement;
  if (!root) return { refused: 'not well-formed XML' };
  if (!isElement(root, 'dialog-info')) return { refused: 'not a dialog-info document' };
  const version = root.getAttribute('version') || '';
  const state = root.getAttribute('state');
  if (!VERSION.test(version)) return { refused: 'no version' };
  if (state !== 'full' && state !== 'partial') return { refused: 'neither full nor partial' };
  const problem = identitiesProblem(root);
  if (problem) return { refused: problem };
  const dialogs = [];
  for (const element of children(root, 'dialog')) {
    const read = readDialog(element);
    if (read.refused) return read;
    dialogs.push(read.dialog);
  }
  return { info: { version: Number(version), full: state === 'full', dialogs } };
}

/** The lamp of a user in these dialog states: any confirmed, busy; else any being set up, ringing; else idle. */
export function lampState(states) {
  const all = [...states];
  if (all.includes('confirmed')) return 'busy';
  if (all.some((s) => RINGING.has(s))) return 'ringing';
  return 'idle';
}
