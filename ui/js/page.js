// The page's modules in the order they run: the engine, the facade, the app
// shell, then one module per screen.  The build bundles this file and all it
// imports into one module (js/page.js in the page bundle), so the start page
// fetches one script instead of one per module.
import './engine.js';
import './bridge.js';
import './app.js';
import './screens/login.js';
import './screens/dialpad.js';
import './screens/call.js';
import './screens/incoming.js';
import './screens/history.js';
import './screens/contacts.js';
import './screens/settings.js';
import './screens/chats.js';
import './screens/chat-thread.js';

performance.mark('zx:page-modules-ran');
