'use strict';
// What the network cases share besides the calls (testkit/calls.js): the
// texts of the registration's badge as the network comes and goes.

const { waitUntil } = require('../wait');

const away = (text) => text !== 'Registered';

/**
 * The dialpad badge's texts from the phone's last seenTexts() on (the file
 * records them: phone.recordTexts(['dp-status-text'])), gathered until
 * done(texts) holds.
 */
async function badgesUntil(phone, done, what, timeoutMs) {
  const texts = [];
  await waitUntil(async () => {
    texts.push(...((await phone.seenTexts())['dp-status-text'] || []));
    return done(texts);
  }, { what, timeoutMs });
  return texts;
}

/** badgesUntil: the badge has left "Registered" and says it again. */
const leftAndBack = (texts) => texts.some(away) && texts.indexOf('Registered', texts.findIndex(away)) >= 0;

module.exports = { away, badgesUntil, leftAndBack };
