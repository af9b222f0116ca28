// The SIP engine: one JsSIP user agent behind the page-wide object ZXEngine.
// It reports facts about each call, by the call's id, through the sink the
// facade hands it, and never touches the screens: which call is shown and
// acted on belongs to the page's call list (js/calls/calls.js), which names the
// call in every operation.  A module that runs before the facade.
//
// The engine's parts are in js/sip/ (assembled by js/sip/assembly.js); this
// module hands them the page's own objects: the SIP library, loaded after the
// first paint, the media devices and the document.
import { loadLibrary } from './sip/library.js';
import { createMedia } from './sip/media.js';
import { createEngine } from './sip/assembly.js';
import { createMixer, CONTEXT_OPTIONS } from './sip/mixer.js';
import { createConnections } from './sip/socket.js';

// The page's modules start with this one's (for the start-up figures).
performance.mark('zx:page-modules-start');

window.ZXEngine = createEngine({
  // Registering waits for the library, which comes after the first paint.
  library: loadLibrary(window),
  media: createMedia({ devices: navigator.mediaDevices, document, MediaStream: window.MediaStream }),
  // Mixing must add no delay a talker would hear.
  mixer: createMixer({
    createContext: () => new window.AudioContext(CONTEXT_OPTIONS),
    MediaStream: window.MediaStream,
    timers: { every: (fn, ms) => setInterval(fn, ms), stop: (handle) => clearInterval(handle) },
  }),
  // The page's WebSocket as it is when a connection opens.
  connections: createConnections({ connect: (url) => new window.WebSocket(url, 'sip') }),
  // The start page sets both from the deployment (a benchmark may change the
  // STUN servers before signing in).
  server: () => ({ socket: window.ZX_WSS, stun: window.ZX_STUN }),
  // Each call's STUN and TURN servers come from the host, which alone holds
  // the relay's credentials; a page without the host keeps ZX_STUN.
  askIceServers: () => (window.ZXHost ? window.ZXHost.core.invoke('cmd_get_ice_servers') : null),
  // The busy lamps' dialog states are XML, read by the page's own parser,
  // which answers a document holding a parsererror for text that is not XML.
  parseXml(text) {
    const doc = new window.DOMParser().parseFromString(text, 'application/xml');
    return doc.getElementsByTagName('parsererror').length ? null : doc;
  },
  audio: { AudioContext: window.AudioContext, MediaStream: window.MediaStream, document },
});
