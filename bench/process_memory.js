// The memory of a program and every process it started: PSS read from
// /proc, in all and by kind of process (the program, the web engine's zygotes,
// renderers, helpers).
'use strict';

const fs = require('node:fs');

// The process tree, parents before children: [pid, parent pid].
function tree(pid) {
  const all = [[pid, 0]];
  for (let i = 0; i < all.length; i++) {
    const [p] = all[i];
    // Every thread's children: the web engine starts some processes (its audio
    // service) from a thread other than the main one.
    let threads = [];
    try {
      threads = fs.readdirSync(`/proc/${p}/task`);
    } catch {
      // a process that ended meanwhile
    }
    for (const t of threads) {
      let children = '';
      try {
        children = fs.readFileSync(`/proc/${p}/task/${t}/children`, 'utf8');
      } catch {
        // a thread that ended meanwhile
      }
      for (const c of children.split(/\s+/).filter(Boolean)) all.push([Number(c), p]);
    }
  }
  return all;
}

const descendants = (pid) => tree(pid).map(([p]) => p);

// What a process of the tree is: the program itself (with the engine's
// in-process GPU and network service), a zygote, or a process forked by one:
// the sandboxed zygote forks the renderers, which may keep its switches.
function processKind(pid, root, parentKind) {
  if (pid === root) return 'program';
  if (parentKind === 'zygote') return 'renderer';
  if (parentKind === 'zygote, unsandboxed') return 'helper of the unsandboxed zygote';
  try {
    // A process that set its title has its switches in one string.
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0\s]+/);
    const type = (args.find((a) => a.startsWith('--type=')) || '--type=other').slice(7);
    return type === 'zygote' && args.includes('--no-zygote-sandbox') ? 'zygote, unsandboxed' : type;
  } catch {
    return 'ended';
  }
}

// PSS of the process tree in KiB, in all and by kind of process; and its
// private memory (what no other process shares, so what other programs on
// the machine cannot move, unlike PSS); and of that what is written to, which
// leaves out the library pages that are private only while no other program
// maps them.
function pssKiB(pid) {
  const byKind = {};
  const unsharedByKind = {};
  const kinds = new Map();
  let total = 0;
  let unshared = 0;
  let dirty = 0;
  for (const [p, parent] of tree(pid)) {
    const kind = processKind(p, pid, kinds.get(parent));
    kinds.set(p, kind);
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const field = (name) => Number((rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) || [])[1] || 0);
      const own = field('Private_Clean') + field('Private_Dirty');
      byKind[kind] = (byKind[kind] || 0) + field('Pss');
      unsharedByKind[kind] = (unsharedByKind[kind] || 0) + own;
      total += field('Pss');
      unshared += own;
      dirty += field('Private_Dirty');
    } catch {
      // a process that ended meanwhile
    }
  }
  return { total, byKind, unshared, unsharedByKind, dirty };
}

module.exports = { descendants, pssKiB };
