'use strict';
// A desktop tray on the tests' private session bus (tray_watcher.py): the
// phone's item registers with it, and a test reads the item's tooltip, icon
// and menu and clicks it as a user would.
//
//   const tray = await startTrayWatcher();
//   const item = await tray.waitForItem(app.child.pid);
//   (await tray.properties(item)).ToolTip.title;
//   await tray.click(item, 'Quit');
//   await tray.stop();

const path = require('node:path');
const { startBusService } = require('./bus_service');
const { waitUntil } = require('../wait');

const SCRIPT = path.join(__dirname, 'tray_watcher.py');

/** Starts the watcher; resolves once it owns its name on the bus. */
async function startTrayWatcher() {
  let nextId = 1;
  const waiting = new Map(); // command id -> { resolve, reject }
  const ask = (item, what, extra = {}) =>
    new Promise((done, fail) => {
      const id = nextId++;
      waiting.set(id, { resolve: done, reject: fail });
      running.send({ id, do: what, service: item.service, path: item.path, ...extra });
    });

  const tray = {
    items: [], // every registration, in order: { service, path, pid, gone }
    /** The item a phone's process registered, waited for. */
    waitForItem(pid) {
      const mine = (i) => i.pid === pid && !i.gone;
      return waitUntil(() => tray.items.filter(mine).pop(), { what: `a tray item of process ${pid}` });
    },
    /** Its properties: ToolTip {icon, title, text}, Status, IconName, IconPixmap [{width, height, argb}], Menu… */
    properties: (item) => ask(item, 'properties'),
    /** A left click on the item. */
    activate: (item) => ask(item, 'activate'),
    /** Its menu's items: [{ id, label, type, toggle_type, toggle_state, enabled, visible }]. */
    menu: (item) => ask(item, 'menu'),
    /** The menu item labelled `label` chosen. */
    click: (item, label) => ask(item, 'click', { label }),
    stop: () => running.stop(),
  };
  const running = await startBusService({
    script: SCRIPT,
    name: 'the tray watcher',
    onRecord(record) {
      if (record.registered) tray.items.push({ ...record.registered, gone: false });
      else if (record.unregistered) tray.items.filter((i) => i.service === record.unregistered).forEach((i) => (i.gone = true));
      else if ('reply' in record) {
        const pending = waiting.get(record.reply);
        waiting.delete(record.reply);
        if ('error' in record) pending.reject(new Error(record.error));
        else pending.resolve(record.value);
      }
    },
  });
  return tray;
}

// What the item's largest icon shows, from its pixels (ARGB, big-endian):
// greyed (no colour in its upper left part, where no mark is), a red dot at
// the top right (missed calls), a red mark at the bottom right (do not
// disturb), an amber mark at the bottom left (new voicemail).
function iconLook(properties) {
  const icon = properties.IconPixmap.reduce((a, b) => (b.width > a.width ? b : a));
  const pixels = Buffer.from(icon.argb, 'base64');
  const count = (region, test) => {
    let n = 0;
    for (let y = 0; y < icon.height; y++) {
      for (let x = 0; x < icon.width; x++) {
        if (!region(x / icon.width, y / icon.height)) continue;
        const at = (y * icon.width + x) * 4;
        const [a, r, g, b] = pixels.subarray(at, at + 4);
        if (a > 128 && test(r, g, b)) n++;
      }
    }
    return n;
  };
  const coloured = (r, g, b) => Math.max(r, g, b) - Math.min(r, g, b) > 40;
  const red = (r, g, b) => r > 180 && g < 120 && b < 120;
  const amber = (r, g, b) => r > 200 && g > 120 && g < 190 && b < 80;
  return {
    greyed: count((x, y) => x < 0.4 && y < 0.5, coloured) === 0,
    missedDot: count((x, y) => x >= 0.6 && y < 0.4, red) > 0,
    dndMark: count((x, y) => x >= 0.6 && y >= 0.6, red) > 0,
    voicemailMark: count((x, y) => x < 0.4 && y >= 0.6, amber) > 0,
  };
}

module.exports = { startTrayWatcher, iconLook };
