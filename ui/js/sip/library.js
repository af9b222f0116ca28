// The SIP library (a classic script, lib/jssip.js, defining the global
// JsSIP), loaded once the first screen's content is on screen (the page's
// first contentful paint), or at once in a hidden page, which paints
// nothing, so that nothing the user sees first waits for it.  A page that
// has painted nothing after a while loads it anyway.

const LIBRARY = 'lib/jssip.js';
const PAINT_WAIT_MS = 1500;

function afterFirstPaint(page) {
  if (page.document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new page.PerformanceObserver((list) => {
      if (list.getEntriesByName('first-contentful-paint').length) done();
    });
    const timer = setTimeout(() => done(), PAINT_WAIT_MS);
    function done() {
      observer.disconnect();
      clearTimeout(timer);
      resolve();
    }
    observer.observe({ type: 'paint', buffered: true });
  });
}

// The page's timeline marks when the library was asked for and when it ran
// (for the start-up figures and their tests).
function loadScript(page) {
  if (page.JsSIP) return Promise.resolve();
  page.performance.mark('zx:sip-library-requested');
  return new Promise((resolve, reject) => {
    const script = page.document.createElement('script');
    script.src = LIBRARY;
    script.onload = () => {
      page.performance.mark('zx:sip-library-ready');
      resolve();
    };
    script.onerror = () => reject(new Error('the SIP library could not be loaded'));
    page.document.head.append(script);
  });
}

/**
 * Starts loading the library into `page` (the window) after its first paint.
 * Answers the library as the agent meets it: `current()`, the library object
 * once it is there (else null), and `ready`, which settles when it has loaded.
 */
export function loadLibrary(page) {
  const ready = afterFirstPaint(page).then(() => loadScript(page));
  ready.catch((e) => console.error('[engine]', e.message));
  return { current: () => page.JsSIP || null, ready };
}
