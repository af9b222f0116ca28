/*
 * Loads libcurl with dlopen and fills a table of function pointers for callers to use. The first
 * call to curlLibrary does the work, and the outcome stays in a static for later calls. An empty
 * error text is what marks the table as usable.
 */
#include "curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace zx {

namespace {

#ifdef __APPLE__
constexpr const char* kLibraryName = "libcurl.4.dylib";
#else
constexpr const char* kLibraryName = "libcurl.so.4";
#endif

struct Loaded {
    CurlLibrary library{};
    std::string error;  // empty once loaded
};

// Keeps the first missing name in `error`.
template <typename Function>
void bind(void* handle, const char* name, Function& slot, std::string& error) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    // Later misses leave the first name standing, and any miss makes the whole library count as
    // failed.
    if (!slot && error.empty()) error = std::string("libcurl has no ") + name;
}

Loaded load() {
    Loaded loaded;
    // RTLD_NOW resolves symbols here, so an unresolved one fails the load, not a later transfer.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once into a variable, because dlerror clears its message when called.
        const char* why = dlerror();
        loaded.error = std::string("could not load ") + kLibraryName + (why ? std::string(": ") + why : "");
        return loaded;
    }
    CurlLibrary& l = loaded.library;
    std::string& e = loaded.error;
    bind(handle, "curl_global_init", l.globalInit, e);
    bind(handle, "curl_easy_init", l.easyInit, e);
    bind(handle, "curl_easy_cleanup", l.easyCleanup, e);
    bind(handle, "curl_easy_setopt", l.easySetopt, e);
    bind(handle, "curl_easy_getinfo", l.easyGetinfo, e);
    bind(handle, "curl_easy_strerror", l.easyStrerror, e);
    bind(handle, "curl_multi_init", l.multiInit, e);
    bind(handle, "curl_multi_cleanup", l.multiCleanup, e);
    bind(handle, "curl_multi_add_handle", l.multiAddHandle, e);
    bind(handle, "curl_multi_remove_handle", l.multiRemoveHandle, e);
    bind(handle, "curl_multi_perform", l.multiPerform, e);
    bind(handle, "curl_multi_poll", l.multiPoll, e);
    bind(handle, "curl_multi_info_read", l.multiInfoRead, e);
    // The error test must come first: with a name missing, globalInit could be null.
    if (e.empty() && l.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) e = "libcurl could not be initialised";
    // The library stays loaded for the process's life either way.
    return loaded;
}

}  // namespace

const CurlLibrary* curlLibrary(std::string& error) {
    static std::once_flag once;
    static Loaded loaded;
    // Threads arriving during the first load wait for it; a recorded failure is not tried again.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.error.empty()) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace zx
