// Chat messages over SIP MESSAGE: sending one and reporting its outcome,
// and reporting those that arrive.
import { buildAor } from '../account/sip-address.js';

const nowSeconds = () => Math.floor(Date.now() / 1000);

/**
 * agent: the line (`ua()`, the library's agent or null, `domain()`);
 * send(kind, payload): the engine's events; now(): the time in seconds.
 */
export function createMessages({ agent, send, now = nowSeconds }) {
  let refusing = false; // the page is going: what it takes in now it could not keep

  // Answers true once the message is delivered, false when the library
  // reports it failed (MessageFailed says why).
  function sendMessage(peer, text) {
    const ua = agent.ua();
    if (!ua) return Promise.reject('not registered');
    const body = String(text === undefined || text === null ? '' : text).trim();
    if (!body) return Promise.resolve();
    return new Promise((resolve, reject) => {
      try {
        ua.sendMessage(buildAor(peer, agent.domain()), body, {
          eventHandlers: {
            succeeded: () => {
              send('MessageSent', { peer, text: body, time: now() });
              resolve(true);
            },
            failed: (e) => {
              send('MessageFailed', { peer, text: body, cause: (e && e.cause) || 'unknown' });
              resolve(false);
            },
          },
        });
      } catch (e) {
        // Refused outright (an address the library cannot use): no outcome
        // event of the library follows, so the caller hears it now.
        const cause = (e && e.message) || String(e) || 'unknown';
        send('MessageFailed', { peer, text: body, cause });
        reject(cause);
      }
    });
  }

  // A message the agent announces (its newMessage event); ours sent are
  // announced too, and left out.
  function receive(e) {
    if (!e || e.originator !== 'remote') return;
    if (refusing) {
      // Answered before the library's own 200: the sender hears it was not taken.
      e.message.reject({ status_code: 480, reason_phrase: 'Temporarily Unavailable' });
      return;
    }
    const request = e.request || {};
    const peer = (request.from && request.from.uri && request.from.uri.user) || '';
    const text = String(request.body || '');
    send('MessageReceived', { peer: String(peer), display: String(peer), text, time: now() });
  }

  // Once the program quits, messages still arriving are refused, never
  // answered 200 and then lost.
  const refuseMessages = () => {
    refusing = true;
  };

  return { sendMessage, receive, refuseMessages };
}
