// What a link handed to the phone asks for: a number for the dialpad (tel:,
// sip:, sips:), a portal sign-in (zirvex: with a `token`), or nothing.  Only
// the number is taken from a SIP address: the call goes to the account's own
// domain, like every number dialled on the pad.  Nothing here touches the
// document, so the rules run under node as well.

// The dialable rule is the host's match rule (src/core/phone_numbers.cpp):
// both run every row of test/fixtures/dialable.json.  Blanks and line breaks
// around the text go first; inside, blanks (space, tab, the no-break spaces
// of digit groups) and the marks of "+1 (555) [010]-2000" are dropped; a line
// break inside is not, so two lines never run into one number.
const MARGINS = /^[ \t\u00a0\u202f\r\n]+|[ \t\u00a0\u202f\r\n]+$/g;
const SEPARATORS = /[ \t\u00a0\u202f\-.()[\]]/g;
const TELEPHONE = /^\+?[0-9*#]+$/;
// A SIP user part that can stand on the dialpad and go into a SIP address
// unchanged (no "@", ";", ":" or blanks), naming someone: a letter or digit.
const SIP_USER = /^[A-Za-z0-9+*#._~-]*[A-Za-z0-9][A-Za-z0-9+*#._~-]*$/;
// The longest key.
const MAX_KEY_LENGTH = 64;

const withoutMargins = (text) => String(text === undefined || text === null ? '' : text).replace(MARGINS, '');

function decoded(text) {
  try {
    return decodeURIComponent(text);
  } catch (e) {
    return null;
  }
}

// The number a telephone number stands for, or '' when it holds anything but
// digits, "*", "#", a leading "+" and separators.
export function telephoneNumber(text) {
  const number = withoutMargins(text).replace(SEPARATORS, '');
  return TELEPHONE.test(number) && number.length <= MAX_KEY_LENGTH ? number : '';
}

// What can be dialled from a history row or a SIP user part: a telephone
// number (separators dropped), else a plain SIP user; '' for anything else.
export function dialableNumber(text) {
  const value = withoutMargins(text);
  if (TELEPHONE.test(value.replace(SEPARATORS, ''))) return telephoneNumber(value);
  return SIP_USER.test(value) && value.length <= MAX_KEY_LENGTH ? value : '';
}

// "tel:+1%20(555)%20010-2000;ext=1" -> "+15550102000"
function fromTel(rest) {
  const number = decoded(rest.replace(/^\/\//, '').split(/[;?]/)[0]);
  return number === null ? '' : telephoneNumber(number);
}

// "sip:1002@127.0.0.1;transport=ws" -> "1002"
function fromSip(rest) {
  const address = rest.replace(/^\/\//, '').split('?')[0];
  const at = address.indexOf('@');
  const user = (at < 0 ? address : address.slice(0, at)).split(/[;:]/)[0];
  const text = decoded(user);
  return text === null ? '' : dialableNumber(text);
}

/**
 * Reads one link: { number } for the dialpad, { token } for the portal
 * sign-in, or { ignored } with the reason.
 */
export function readLink(link) {
  const text = String(link === undefined || link === null ? '' : link).trim();
  const colon = text.indexOf(':');
  const scheme = colon > 0 ? text.slice(0, colon).toLowerCase() : '';
  const rest = text.slice(colon + 1);
  if (scheme === 'tel' || scheme === 'sip' || scheme === 'sips') {
    const number = scheme === 'tel' ? fromTel(rest) : fromSip(rest);
    return number ? { number } : { ignored: `nothing dialable in a ${scheme}: link` };
  }
  if (scheme === 'zirvex') {
    let token = null;
    try {
      token = new URL(text).searchParams.get('token');
    } catch (e) {
      return { ignored: 'an unreadable zirvex: link' };
    }
    return token ? { token } : { ignored: 'a zirvex: link without a token' };
  }
  return { ignored: scheme ? `the scheme ${scheme}: is not handled` : 'not a link' };
}
