// The engine's two pure rules as a module, for tests and other modules.
// js/engine.js (a classic script) carries identical copies.

export function buildAor(input, domain) {
  const text = String(input).trim();
  if (text.startsWith('sip:')) return text;
  if (text.includes('@')) return 'sip:' + text;
  return 'sip:' + text + '@' + domain;
}

export function mapSessionState(eventName, direction) {
  const incoming = direction === 'incoming';
  switch (eventName) {
    case 'connecting': return incoming ? 'incoming' : 'outgoing_init';
    case 'sending': return 'outgoing_progress';
    case 'progress': return incoming ? 'incoming' : 'outgoing_ringing';
    case 'accepted': return 'running';
    case 'confirmed': return 'running';
    case 'hold': return 'paused';
    case 'unhold': return 'running';
    case 'ended': return 'released';
    case 'failed': return 'error';
    default: return 'idle';
  }
}
