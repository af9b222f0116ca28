// SIP addresses as the page makes them: the one place where a user part and
// a domain become an address.  No engine state: the dialpad, the engine and
// the tests import it alike.

// The address of `user` at `domain`, taken as they are.
export function sipAddress(user, domain) {
  return 'sip:' + user + '@' + domain;
}

// What the user typed or a link named, as an address: a full address stays as
// it is, "user@host" gets the scheme, anything else is a user at `domain`.
export function buildAor(input, domain) {
  const text = String(input).trim();
  if (text.startsWith('sip:')) return text;
  if (text.includes('@')) return 'sip:' + text;
  return sipAddress(text, domain);
}
