#pragma once
// The host's own words that the user meets on the desktop: the notices (a
// call, a missed call, a message, new voicemail, the window kept running),
// the tray's tooltip and the media player's track.  In one place, so that a
// count or a state reads the same wherever it is shown; the page's words are
// the page's own.

#include <string>

namespace zx::words {

// "1 missed call", "2 missed calls".
std::string counted(int count, const std::string& one, const std::string& many);
std::string missedCalls(int count);
// "1 new voicemail", "2 new voicemails".
std::string newVoicemails(int count);

// The notices.
inline constexpr const char* kIncomingCall = "Incoming call";
inline constexpr const char* kUnknownCaller = "Unknown caller";
inline constexpr const char* kMissedCallFrom = "Missed call from ";
inline constexpr const char* kAnUnknownCaller = "an unknown caller";
inline constexpr const char* kMessageFrom = "Message from ";
inline constexpr const char* kKeepsRunning = " keeps running in the tray.";
inline constexpr const char* kQuitFromTray = "Quit it from the tray menu.";
// The notices' buttons.
inline constexpr const char* kShow = "Show";
inline constexpr const char* kDecline = "Decline";
inline constexpr const char* kAccept = "Accept";
inline constexpr const char* kShowHistory = "Show history";
inline constexpr const char* kCallBack = "Call back";
inline constexpr const char* kOpen = "Open";

// The media player's one track while a call rings or is up (the desktop's
// media controls show it).
inline constexpr const char* kCall = "Call";

// The tray's tooltip: the registration, and the rest of the status.
inline constexpr const char* kRegistered = "Registered";
inline constexpr const char* kSigningIn = "Signing in";
inline constexpr const char* kSignInFailed = "Sign-in failed";
inline constexpr const char* kOffline = "Offline";
inline constexpr const char* kSignedOut = "Signed out";
inline constexpr const char* kDoNotDisturb = "Do not disturb";

}  // namespace zx::words
