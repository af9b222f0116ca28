#pragma once
// The limits the host and the page both keep.  The page keeps each in the
// module named beside it; test/fixtures/shared-limits.json holds the values,
// which the host's tests and the page's tests both compare with their own.

#include <cstddef>
#include <cstdint>

namespace zx::limits {

// The most new voicemail messages counted (js/messages/voicemail.js).
inline constexpr std::int64_t kMaxVoicemail = 1000000;
// The longest text a screen reader is handed (js/desktop/announcements.js).
inline constexpr std::size_t kMaxAnnouncement = 300;
// The longest the system's sleep waits for the page to sign out (js/sip/agent.js).
inline constexpr int kSleepWaitMs = 2000;

}  // namespace zx::limits
