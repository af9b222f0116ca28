#pragma once
// libcurl, loaded on the first transfer rather than linked: the library and
// the dozen it needs cost every start about 13 ms and 2 MiB, for the update
// check and the portal handoff that most runs never make.

#include <curl/curl.h>

#include <string>

namespace zx {

struct CurlLibrary {
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL* handle);
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easyStrerror)(CURLcode code);
    CURLM* (*multiInit)();
    CURLMcode (*multiCleanup)(CURLM* multi);
    CURLMcode (*multiAddHandle)(CURLM* multi, CURL* handle);
    CURLMcode (*multiRemoveHandle)(CURLM* multi, CURL* handle);
    CURLMcode (*multiPerform)(CURLM* multi, int* running);
    CURLMcode (*multiPoll)(CURLM* multi, curl_waitfd extra[], unsigned count, int timeoutMs, int* ready);
    CURLMsg* (*multiInfoRead)(CURLM* multi, int* left);
};

// The library, loaded and globally initialised once for the process; null,
// with the reason in `error`, when it cannot be loaded.
const CurlLibrary* curlLibrary(std::string& error);

}  // namespace zx
