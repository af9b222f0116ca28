'use strict';
// Network namespaces for the network rig: making and removing a named one,
// and running the kernel's network tools (ip, nft, ss, sysctl) or any program
// here or inside one.  Everything needs root.
//
//   const ns = createNamespace();            // 'zx-rig-…', with lo up
//   run('ip', ['addr'], { ns });             // its standard output
//   const [file, args] = inNamespace(ns, 'kamailio', [...]);  // for spawn()
//   removeNamespace(ns);

const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');

/** [file, args] that start `file args` inside namespace `ns` (here when ns is null). */
function inNamespace(ns, file, args = []) {
  return ns ? ['ip', ['netns', 'exec', ns, file, ...args]] : [file, args];
}

/**
 * Runs a tool to its end (inside `ns` when given) and answers its standard
 * output; throws with the command and its error output when it fails.
 */
function run(file, args, { ns = null, input } = {}) {
  const [command, argv] = inNamespace(ns, file, args);
  try {
    return execFileSync(command, argv, { input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
  } catch (e) {
    const why = String(e.stderr || '').trim() || e.message;
    throw new Error(`${[file, ...args].join(' ')}${ns ? ` (in ${ns})` : ''}: ${why}`);
  }
}

/** Makes a new named network namespace with its loopback up; answers its name. */
function createNamespace(prefix = 'zx-rig') {
  const name = `${prefix}-${crypto.randomBytes(4).toString('hex')}`;
  run('ip', ['netns', 'add', name]);
  try {
    run('ip', ['link', 'set', 'lo', 'up'], { ns: name });
  } catch (e) {
    removeNamespace(name);
    throw e;
  }
  return name;
}

/**
 * Removes a namespace made by createNamespace (its interfaces go with it,
 * and a veth's other end too); a namespace already gone is no error.
 */
function removeNamespace(name) {
  try {
    run('ip', ['netns', 'delete', name]);
  } catch (e) {
    if (namespaceExists(name)) throw e;
  }
}

function namespaceExists(name) {
  return run('ip', ['netns', 'list']).split('\n').some((line) => line.split(' ')[0] === name);
}

module.exports = { run, inNamespace, createNamespace, removeNamespace, namespaceExists };
