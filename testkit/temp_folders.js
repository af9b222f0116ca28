// Temporary folders of the test kit (a phone's HOME, a peer's browser
// profile): removed while the process ends, even after programs that still
// wrote in them were killed a moment before.  A run of the whole suite made
// some 180 phone homes, 8 MiB each, and kept them all.
'use strict';

const fs = require('node:fs');

// Tries for about a second: a killed program's helpers may still write.
function removeFolderNow(folder) {
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (let i = 0; i < 20 && fs.existsSync(folder); i++) {
    try {
      fs.rmSync(folder, { recursive: true, force: true });
    } catch {
      Atomics.wait(pause, 0, 0, 50);
    }
  }
}

// Folders removed at the end of a process whose tests all passed; a failed
// one's stay for a look (the phone's log is in its HOME).  The handler is
// added with the first folder, after those that kill the programs using it.
const kept = new Set();
function removeKept(code) {
  if (code === 0) for (const folder of kept) removeFolderNow(folder);
}

/** Removes `folder` at the process's end, unless a test failed. */
function removeAtExit(folder) {
  if (!kept.size) process.on('exit', removeKept);
  kept.add(folder);
  return folder;
}

module.exports = { removeFolderNow, removeAtExit };
