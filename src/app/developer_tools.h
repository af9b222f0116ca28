#pragma once
// The web engine's developer tools: an endpoint on 127.0.0.1 in automation
// builds (the end-to-end tests drive the page through it), none at all in a
// release build; and the tests' switches, which only an automation build
// reads.  The one file that differs between the two.

#include "result.h"

namespace zx {

// Before the web engine starts.  A release build clears the engine's
// remote-debugging and flags variables, so that with ProgramArguments no
// source outside the program can give the engine a switch; an automation
// build sets the endpoint's address (port from ZX_DEVTOOLS_PORT, else 9222).
void configureDeveloperTools();

// How long the page's SIP library is held back before it is served: in an
// automation build ZX_TEST_HOLD_LIBRARY_MS (the tests of a page used before
// the library is there), in a release build never.
int libraryHoldMs();

// The switches the page's engine reads when it is made, as the injected
// script hands them to the page (ZXHost.testSwitches): in an automation build
// `recoveryRefresh: false` with ZX_TEST_NO_RECOVERY_REFRESH=1 (calls do not
// refresh their dialogs after a lost connection: the network rig's control
// case), in a release build none.
Json pageTestSwitches();

}  // namespace zx
