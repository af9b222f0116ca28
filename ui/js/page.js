// The page's modules in the order they run: the engine, the facade, then the
// app shell, which starts the owners and hands the router the screen table
// (js/screens/index.js).  The build bundles this file and all it imports
// into one module (js/page.js in the page bundle), so the start page fetches
// one script instead of one per module.
import './engine.js';
import './bridge.js';
import './app.js';

performance.mark('zx:page-modules-ran');
