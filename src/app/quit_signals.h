#pragma once
// SIGTERM and SIGINT quit the application cleanly, through the event loop,
// so that the web view flushes the page's local storage.

namespace zx {

void quitOnTerminationSignals();

}  // namespace zx
