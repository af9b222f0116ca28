#!/bin/sh
# Runs $ZX_NETNS_PROGRAM with these arguments inside the network namespace
# $ZX_NETNS: puppeteer launches a browser from one executable, so a peer's
# browser starts in the network rig's namespace through this one.  `ip netns
# exec` execs the program: the launched pid is the browser's.
set -eu
exec ip netns exec "$ZX_NETNS" "$ZX_NETNS_PROGRAM" "$@"
