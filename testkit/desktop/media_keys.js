'use strict';
// The desktop's media keys as a test presses them: the phone's MPRIS player
// on a private session bus, reached the way a desktop's media-key handler
// reaches it.
//
//   const keys = mediaKeys(bus.address);
//   await keys.waitOnBus(true);
//   await keys.press('PlayPause');

const { execFile } = require('node:child_process');
const { waitUntil } = require('../wait');

const SERVICE = 'org.mpris.MediaPlayer2.zirvexphone';
const PATH = '/org/mpris/MediaPlayer2';

function mediaKeys(address) {
  const send = (dest, path, member, ...args) =>
    new Promise((resolve, reject) => {
      execFile('dbus-send', [`--bus=${address}`, '--print-reply', `--dest=${dest}`, path, member, ...args],
        { timeout: 5000 },
        (error, stdout, stderr) => (error ? reject(new Error(stderr || error.message)) : resolve(stdout)));
    });
  const keys = {
    /** Whether the player's name is on the bus. */
    async onBus() {
      const reply = await send('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
        `string:${SERVICE}`);
      return /boolean true/.test(reply);
    },
    waitOnBus: (wanted, timeoutMs = 10000) =>
      waitUntil(async () => (await keys.onBus()) === wanted, {
        what: `the media player ${wanted ? 'on' : 'off'} the bus`, timeoutMs,
      }),
    /** A key of org.mpris.MediaPlayer2.Player: PlayPause, Play, Pause, Stop. */
    press: (method) => send(SERVICE, PATH, `org.mpris.MediaPlayer2.Player.${method}`),
    /** A property's value as dbus-send prints it (`variant string "Playing"` gives "Playing"). */
    async property(iface, name) {
      const reply = await send(SERVICE, PATH, 'org.freedesktop.DBus.Properties.Get',
        `string:${iface}`, `string:${name}`);
      const match = /variant\s+\w+\s+"?([^"\n]*)"?/.exec(reply);
      return match ? match[1] : reply.trim();
    },
  };
  return keys;
}

module.exports = { mediaKeys };
