// Temporary folders of the test kit (a phone's HOME, a peer's browser
// profile): removed while the process ends, even after programs that still
// wrote in them were killed a moment before.  A run of the whole suite made
// some 180 phone homes, 8 MiB each, and kept them all.
'use strict';

const fs = require('node:fs');

// Tried again while it is still being written in (a killed program's
// helpers may still write for a moment), at longer and longer pauses.
const RETRIES = { maxRetries: 20, retryDelay: 50 };
function removeFolderNow(folder) {
  try {
    fs.rmSync(folder, { recursive: true, force: true, ...RETRIES });
  } catch {} // still written in after all that: left to the system's cleaning
}

/** The same, without holding the process. */
const removeFolder = (folder) => fs.promises.rm(folder, { recursive: true, force: true, ...RETRIES });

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

module.exports = { removeFolder, removeFolderNow, removeAtExit };
