'use strict';
// The answer to a SIP digest challenge (RFC 3261 over RFC 2617: MD5, with
// qop=auth when the challenge offers it), as a user agent gives it.
//
//   const value = digestAuthorization({ challenge, method: 'MESSAGE', uri, user, password });
//   // the value of the Authorization or Proxy-Authorization header field

const crypto = require('node:crypto');

const md5 = (text) => crypto.createHash('md5').update(text).digest('hex');

function digestAuthorization({ challenge, method, uri, user, password }) {
  const field = (name) => (new RegExp(`${name}="([^"]*)"`).exec(challenge) || [])[1];
  const realm = field('realm');
  const nonce = field('nonce');
  const ha1 = md5(`${user}:${realm}:${password}`);
  const ha2 = md5(`${method}:${uri}`);
  const base = `Digest username="${user}", realm="${realm}", nonce="${nonce}", uri="${uri}", algorithm=MD5`;
  if (!/\bqop="?[^"]*\bauth\b/.test(challenge)) return `${base}, response="${md5(`${ha1}:${nonce}:${ha2}`)}"`;
  const cnonce = crypto.randomBytes(8).toString('hex');
  const nc = '00000001';
  const response = md5([ha1, nonce, nc, cnonce, 'auth', ha2].join(':'));
  return `${base}, response="${response}", cnonce="${cnonce}", qop=auth, nc=${nc}`;
}

module.exports = { digestAuthorization };
