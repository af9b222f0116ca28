// Injected into every page before its own scripts, after qwebchannel.js:
// the page-wide object ZXHost (core.invoke, event.listen, event.emit,
// deepLink.getCurrent, attention.request, shell.request, contacts.request,
// chats.request, power.request, recordings.request, announce.request,
// headset.request), the link rule and the alert rule.
(function () {
  'use strict';

  let host = null;
  const waiting = [];  // work queued until the channel is ready
  const calls = new Map();
  const handlers = new Map();  // subscription id -> handler
  let nextCall = 1;

  function withHost(work) {
    if (host) work(host);
    else waiting.push(work);
  }

  function call(send) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      calls.set(id, { resolve, reject });
      withHost((h) => send(h, id));
    });
  }

  function json(value) {
    const text = JSON.stringify(value);
    return text === undefined ? 'null' : text;
  }

  function invoke(name, args) {
    const text = args === undefined ? '' : json(args);
    return call((h, id) => h.invoke(id, String(name), text));
  }

  function listen(channel, handler) {
    return call((h, id) => h.listen(id, String(channel))).then((subscription) => {
      handlers.set(subscription, handler);
      return function unlisten() {
        handlers.delete(subscription);
        withHost((h) => h.unlisten(subscription));
      };
    });
  }

  function emit(channel, payload) {
    return call((h, id) => h.publishFromPage(id, String(channel), json(payload)));
  }

  // One of the host's narrow tables of requests, all through the bridge's one
  // slot; the arguments are an object, empty when left out.
  function narrowTable(table) {
    return Object.freeze({
      request: (name, args) =>
        call((h, id) => h.request(id, table, String(name), json(args === undefined ? {} : args))),
    });
  }
  // The tables the host registers, each a face of ZXHost: the host writes
  // their names in here (src/core/request_tables.h).
  const TABLES = /*@ZX_REQUEST_TABLES@*/ [];

  new QWebChannel(qt.webChannelTransport, (channel) => {
    host = channel.objects.zxHost;
    host.replied.connect((id, ok, text) => {
      const pending = calls.get(id);
      if (!pending) return;
      calls.delete(id);
      const value = JSON.parse(text);
      if (ok) pending.resolve(value);
      else pending.reject(value);
    });
    host.delivered.connect((subscription, channelName, text) => {
      const handler = handlers.get(subscription);
      if (handler) handler({ event: channelName, id: subscription, payload: JSON.parse(text) });
    });
    // The program ends.  "zx:quitting" first, so that the page takes in
    // nothing new (a message refused rather than answered and lost); then,
    // once every event already on its way has been delivered, the page's
    // "zx:before-quit" handlers write what they hold, a handler whose writes
    // take a while handing them to detail.waitUntil.
    host.quitting.connect(() => {
      document.dispatchEvent(new Event('zx:quitting'));
      call((h, id) => h.settle(id)).then(() => {
        const writes = [];
        try {
          const waitUntil = (promise) => writes.push(promise);
          document.dispatchEvent(new CustomEvent('zx:before-quit', { detail: { waitUntil } }));
        } finally {
          Promise.allSettled(writes).then(() => host.readyToQuit());
        }
      });
    });
    waiting.splice(0).forEach((work) => work(host));
  });

  Object.defineProperty(window, 'ZXHost', {
    value: Object.freeze({
      core: Object.freeze({ invoke }),
      event: Object.freeze({ listen, emit }),
      deepLink: Object.freeze({ getCurrent: () => call((h, id) => h.currentDeepLinks(id)) }),
      ...Object.fromEntries(TABLES.map((table) => [table, narrowTable(table)])),
    }),
    enumerable: true,
  });

  // Link rule: the nearest enclosing link of a click, when it is an http(s),
  // mailto or tel address opened in a new window, goes to the system's
  // default handler instead.
  function attachLinkRule() {
    document.body.addEventListener('click', (event) => {
      const link = event.target instanceof Element ? event.target.closest('a') : null;
      if (!link) return;
      const address = link.getAttribute('href') || '';
      const qualifies = /^(https?:\/\/|mailto:|tel:)/.test(address) && link.target === '_blank';
      if (!qualifies) return;
      event.preventDefault();
      withHost((h) => h.openLink(address));
    });
  }
  if (document.readyState === 'interactive' || document.readyState === 'complete') attachLinkRule();
  else document.addEventListener('DOMContentLoaded', attachLinkRule);

  // Alert rule: a native message box; alert returns at once.
  window.alert = function (message) {
    const text = String(message === undefined ? '' : message);
    withHost((h) => h.showMessage(text));
  };
})();
