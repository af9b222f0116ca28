# The Debian package, made by `cpack -G DEB` in a release build folder
# (scripts/package.sh): the program, its desktop entry, icons and metadata.
# Library dependencies are computed from the binary; the rest are what it runs
# or loads at run time, which dpkg-shlibdeps cannot see.  No maintainer scripts:
# the triggers of desktop-file-utils and hicolor-icon-theme update the desktop
# database (URL scheme handlers) and the icon cache on install and removal.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zirvex-phone)
set(CPACK_PACKAGE_VENDOR Zirvex)
set(CPACK_PACKAGE_CONTACT "Zirvex <phone@zirvex.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Softphone for the Zirvex telephony service")
set(CPACK_PACKAGE_DESCRIPTION
    "Zirvex Phone signs in to a SIP service over a secure WebSocket, places and
answers audio and video calls, holds and transfers them, sends DTMF, chats over
SIP messages and keeps a local call history.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comms)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zirvex.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The X11 platform plugin, the Secret Service client library (QtKeychain
# loads it by name), libcurl (loaded on the first transfer), the system
# opener, the fonts of the screens' icons, the icon theme the icons go into,
# and the desktop database's trigger that makes the phone the handler of its
# URL schemes.  (The web engine's helper process,
# libqt6webenginecore6-bin, and libpulse0, the sound server's client, come
# with the library dependencies.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libsecret-1-0, libcurl4, xdg-utils, fonts-noto-color-emoji, fonts-symbola, hicolor-icon-theme, desktop-file-utils")
# A Secret Service keeps the password; without one the phone cannot save it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")

include(CPack)
