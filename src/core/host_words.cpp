/*
 * Joins a count to one of two given forms; only exactly 1 takes the singular, so 0 gives "0 missed
 * calls".
 */
#include "host_words.h"

namespace zx::words {

std::string counted(int count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string missedCalls(int count) { return counted(count, "missed call", "missed calls"); }

std::string newVoicemails(int count) { return counted(count, "new voicemail", "new voicemails"); }

}  // namespace zx::words
