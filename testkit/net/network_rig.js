'use strict';
// The network rig of the network cases, where the network fails on purpose.
// The test process and the phone stay in this network namespace ("A", one of
// their own: with no default route yet); a second, named namespace ("B")
// holds the SIP server and the peers.  Only a veth pair joins the two:
//
//   A: zxa-…  10.77.0.1/24, the default route  <->  zxb-…  10.77.0.2/24, the default route  :B
//
// The phone's compiled-in server, 127.0.0.1:port, is translated in A to B's
// address, and leaves with A's veth address (the server sees the phone's
// real address, which changeAddress() changes); in B the peers' own
// 127.0.0.1:port is translated the same way.  Everyone thus still speaks to
// 127.0.0.1, the name the server's certificate holds.  A's default route is
// the veth because the web view offers ICE candidates only on the default
// route's interface until it has microphone access.
//
// The relay's ports (`relayPorts`, TCP and UDP) are translated in A the same
// way, to B's address, where the network cases' TURN server listens.
//
//   const net = startNetworkRig({ port: 17443, relayPorts: [13478, 15349] });
//   startSipServer({ …, netns: net.namespace, address: net.serverAddress });
//   net.silence(true); net.loss(15); net.changeAddress(); net.linkDown(); …
//   net.firewall({ tcp: [17443, 15349] });  // no UDP, TCP to these ports only
//   net.stop();   // also at the process's end

const crypto = require('node:crypto');
const { run, createNamespace, removeNamespace } = require('./namespace');

const SUBNET = '10.77.0'; // a /24, private
const SERVER_ADDRESS = `${SUBNET}.2`;

const live = new Set(); // rigs not stopped yet, removed when the process ends
process.on('exit', () => {
  for (const net of live) {
    try {
      net.stop();
    } catch (e) {
      process.stderr.write(`network rig: ${e.message}\n`);
    }
  }
});
// A test process stopped by a signal still runs its exit handlers.
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.once(signal, () => process.exit(128 + number));
}

// In either namespace, what is sent to 127.0.0.1:port goes to the server, and
// so does what is sent to a relay port, over TCP or UDP.
const toServer = (port, relayPorts = []) => {
  const relay = relayPorts.length
    ? ` ip daddr 127.0.0.1 meta l4proto { tcp, udp } th dport { ${relayPorts.join(', ')} } dnat to ${SERVER_ADDRESS};`
    : '';
  return 'chain to_server { type nat hook output priority -100; '
    + `ip daddr 127.0.0.1 tcp dport ${port} dnat to ${SERVER_ADDRESS};${relay} }`;
};

// A's nftables table: the translation to the server, the masquerade of what
// it sends by the veth, and a chain per control at each end of A's veth
// (empty while the control is off).  Drops see the server's port unchanged
// by the translation on either side: before it coming in (priority -300),
// after it going out (300).
function tableA({ table, veth, port, relayPorts }) {
  const hook = (name, where, priority) =>
    `chain ${name} { type filter hook ${where} priority ${priority}; policy accept; }`;
  return `table ip ${table} {
    ${toServer(port, relayPorts)}
    chain from_phone { type nat hook postrouting priority 100; oifname "${veth}" ip saddr 127.0.0.0/8 masquerade; }
    ${hook('silence_in', 'prerouting', -300)}
    ${hook('silence_out', 'postrouting', 300)}
    ${hook('loss_in', 'prerouting', -300)}
    ${hook('loss_out', 'postrouting', 300)}
    ${hook('firewall_in', 'prerouting', -300)}
    ${hook('firewall_out', 'postrouting', 300)}
  }\n`;
}

// B's: the peers' 127.0.0.1:port is the server on B's own address.
const tableB = ({ table, port }) => `table ip ${table} {\n  ${toServer(port)}\n}\n`;

class NetworkRig {
  constructor(port, relayPorts) {
    const id = crypto.randomBytes(3).toString('hex');
    this.port = port;
    this.relayPorts = relayPorts;
    this.namespace = null;
    this.veth = `zxa-${id}`; // A's end
    this.peerVeth = `zxb-${id}`; // B's end
    this.table = `zx_rig_${id}`;
    this.serverAddress = SERVER_ADDRESS;
    this.address = `${SUBNET}.1`; // A's, the phone's as the server sees it
    this.routeLocalnet = null; // A's setting before the rig, restored by stop()
  }

  start() {
    if (run('ip', ['-4', 'route', 'show', 'default']).trim()) {
      throw new Error('the network rig needs a network namespace of its own, with no default route '
        + '(scripts/test.sh runs e2e/network/ in one: unshare -n, loopback up)');
    }
    live.add(this);
    const ns = (this.namespace = createNamespace());
    run('ip', ['link', 'add', this.veth, 'type', 'veth', 'peer', 'name', this.peerVeth, 'netns', ns]);
    run('ip', ['addr', 'add', `${this.address}/24`, 'dev', this.veth]);
    run('ip', ['link', 'set', this.veth, 'up']);
    this.defaultRoute();
    run('ip', ['addr', 'add', `${SERVER_ADDRESS}/24`, 'dev', this.peerVeth], { ns });
    run('ip', ['link', 'set', this.peerVeth, 'up'], { ns });
    run('ip', ['route', 'add', 'default', 'dev', this.peerVeth], { ns });
    // Translated packets from 127.0.0.1 may leave by the veth, their replies come in.
    this.routeLocalnet = run('sysctl', ['-n', 'net.ipv4.conf.all.route_localnet']).trim();
    run('sysctl', ['-qw', 'net.ipv4.conf.all.route_localnet=1']);
    run('nft', ['-f', '-'], { input: tableA(this) });
    run('nft', ['-f', '-'], { ns, input: tableB(this) });
    return this;
  }

  // A's default route by the veth, put back after anything that removed it.
  defaultRoute() {
    run('ip', ['route', 'replace', 'default', 'dev', this.veth]);
  }

  // Replaces the rules of A's control chains `name`_in and `name`_out.
  setChains(name, rulesIn, rulesOut) {
    const lines = [`flush chain ip ${this.table} ${name}_in`, `flush chain ip ${this.table} ${name}_out`];
    for (const rule of rulesIn) lines.push(`add rule ip ${this.table} ${name}_in iifname "${this.veth}" ${rule}`);
    for (const rule of rulesOut) lines.push(`add rule ip ${this.table} ${name}_out oifname "${this.veth}" ${rule}`);
    run('nft', ['-f', '-'], { input: lines.join('\n') + '\n' });
  }

  /**
   * Resets the phone's connections to the server (the socket, as the phone
   * sees it, is to 127.0.0.1:port): both ends see a reset.  Answers how many
   * were reset; throws when there was none.
   */
  reset() {
    const out = run('ss', ['-tnK', 'dst', '127.0.0.1', 'dport', '=', `:${this.port}`]);
    const count = out.split('\n').filter((line) => line.startsWith('ESTAB')).length;
    if (!count) throw new Error(`reset: no connection to 127.0.0.1:${this.port}`);
    return count;
  }

  /** With on, every packet of the server's port is dropped both ways: connections go silent. */
  silence(on) {
    this.setChains('silence', on ? [`tcp sport ${this.port} drop`] : [], on ? [`tcp dport ${this.port} drop`] : []);
  }

  /**
   * Drops `percent` of the packets crossing the veth each way, chosen at
   * random (the kernel here has no netem); UDP only (the calls' media)
   * unless udpOnly is false.  loss(0) ends it.
   */
  loss(percent, { udpOnly = true } = {}) {
    if (!(percent >= 0 && percent <= 100)) throw new Error(`loss: ${percent} is no percentage`);
    const share = Math.round(percent);
    const rule = `${udpOnly ? 'meta l4proto udp ' : ''}${share < 100 ? `numgen random mod 100 < ${share} ` : ''}drop`;
    this.setChains('loss', percent ? [rule] : [], percent ? [rule] : []);
  }

  /**
   * A firewall of the kind offices and hotels run, on A's veth: every UDP
   * packet dropped both ways, and TCP only to the ports in `tcp`.  null
   * takes it away.  The phone's own loopback is never touched.
   */
  firewall(rules) {
    if (!rules) {
      this.setChains('firewall', [], []);
      return;
    }
    const ports = `{ ${rules.tcp.join(', ')} }`;
    this.setChains('firewall', ['meta l4proto udp drop', `tcp sport != ${ports} drop`],
      ['meta l4proto udp drop', `tcp dport != ${ports} drop`]);
  }

  /**
   * Gives A's veth another address in the same subnet, as a laptop's new
   * network does: the old one is removed first.  The translation to the
   * server stays; the masquerade takes the new address for new connections
   * (the kernel forgets the old address's).  Answers the new address.
   */
  changeAddress() {
    // The next host number, past the server's 2, within the subnet.
    const last = Number(this.address.split('.').pop());
    const next = `${SUBNET}.${last + 1 === 2 || last + 1 > 254 ? 3 : last + 1}`;
    run('ip', ['addr', 'del', `${this.address}/24`, 'dev', this.veth]);
    run('ip', ['addr', 'add', `${next}/24`, 'dev', this.veth]);
    this.address = next;
    this.defaultRoute();
    return next;
  }

  /** Takes A's veth down (its routes go with it) and back up. */
  linkDown() {
    run('ip', ['link', 'set', this.veth, 'down']);
  }

  linkUp() {
    run('ip', ['link', 'set', this.veth, 'up']);
    this.defaultRoute();
  }

  /**
   * Removes everything the rig made: B with both veth ends, A's table and
   * default route, and A's route_localnet as it was.  Stop B's programs
   * first: a namespace lives on while a process is inside.
   */
  stop() {
    if (!live.delete(this)) return;
    const failures = [];
    const attempt = (fn) => {
      try {
        fn();
      } catch (e) {
        failures.push(e.message);
      }
    };
    if (this.namespace) attempt(() => removeNamespace(this.namespace));
    attempt(() => {
      const present = () => run('ip', ['-o', 'link', 'show']).includes(`${this.veth}@`);
      if (!present()) return;
      try {
        run('ip', ['link', 'del', this.veth]);
      } catch (e) {
        // B's removal takes A's end with it, a moment later: gone is what was wanted.
        if (present()) throw e;
      }
    });
    attempt(() => {
      if (run('nft', ['list', 'tables']).split('\n').includes(`table ip ${this.table}`)) {
        run('nft', ['delete', 'table', 'ip', this.table]);
      }
    });
    if (this.routeLocalnet !== null) {
      attempt(() => run('sysctl', ['-qw', `net.ipv4.conf.all.route_localnet=${this.routeLocalnet}`]));
    }
    if (failures.length) throw new Error(`network rig cleanup: ${failures.join('; ')}`);
  }
}

/**
 * Makes the rig for a server on `port` (B's address, the same port), and a
 * relay on `relayPorts`; see the top of this file.
 */
function startNetworkRig({ port, relayPorts = [] }) {
  const net = new NetworkRig(port, relayPorts);
  try {
    return net.start();
  } catch (e) {
    try {
      net.stop();
    } catch {}
    throw e;
  }
}

module.exports = { startNetworkRig };
