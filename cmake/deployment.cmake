# Derives what the build generates from the deployment settings: the host's
# deployment header and the start page's configuration script.  Both come from
# the same variables, so the page and the content security policy agree.

set(ZX_MANIFEST_ADDRESS "${ZX_MANIFEST_URL}")
if(DEFINED ENV{ZX_MANIFEST_TOKEN} AND NOT "$ENV{ZX_MANIFEST_TOKEN}" STREQUAL "")
  set(ZX_MANIFEST_ADDRESS "${ZX_MANIFEST_URL}?token=$ENV{ZX_MANIFEST_TOKEN}")
endif()

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" ZX_UPDATE_PLATFORM)

# ZX_VOICEMAIL goes into the start page's script as a string: only what a
# number or a SIP address holds.
if(NOT "${ZX_VOICEMAIL}" MATCHES "^[A-Za-z0-9+*#._~:@;=-]*$")
  message(FATAL_ERROR "ZX_VOICEMAIL: \"${ZX_VOICEMAIL}\" is neither a number nor a SIP address")
endif()

# ZX_STUN as a JavaScript array literal.
set(ZX_STUN_JS "")
foreach(address IN LISTS ZX_STUN)
  if(NOT ZX_STUN_JS STREQUAL "")
    string(APPEND ZX_STUN_JS ", ")
  endif()
  string(APPEND ZX_STUN_JS "\"${address}\"")
endforeach()
set(ZX_STUN_JS "[${ZX_STUN_JS}]")

configure_file(${CMAKE_SOURCE_DIR}/src/core/deployment.h.in ${CMAKE_BINARY_DIR}/generated/deployment.h @ONLY)
