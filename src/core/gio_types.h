#pragma once
// GIO's types, made once on the window's thread before any other thread can
// touch GIO.  The credential store (libsecret, on its own thread) and the
// network watch (Qt's glib backend, on the window's thread) both make GIO's
// D-Bus types on their first use; GLib 2.74 can deadlock when two threads do
// that at once: one inside a class's initialisation waits for a type that the
// other is still registering, and the other's registration waits for the
// first to finish initialising.  A type made before the two start takes
// neither path again.

namespace zx {

// Registers the GIO types both stacks make and initialises the D-Bus classes.
// Call on the window's thread before the credential store's thread starts;
// later calls do nothing.
void makeGioTypes();

}  // namespace zx
