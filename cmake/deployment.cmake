# Derives what the build generates from the deployment settings: the host's
# deployment header and the start page's configuration script.  Both come from
# the same variables, so the page and the content security policy agree.

set(ZX_MANIFEST_ADDRESS "${ZX_MANIFEST_URL}")
if(DEFINED ENV{ZX_MANIFEST_TOKEN} AND NOT "$ENV{ZX_MANIFEST_TOKEN}" STREQUAL "")
  set(ZX_MANIFEST_ADDRESS "${ZX_MANIFEST_URL}?token=$ENV{ZX_MANIFEST_TOKEN}")
endif()

# The TURN password is a secret like the manifest token: from the build
# environment (ZX_TURN_PASSWORD), else from a file outside the repository
# that the deployment names (ZX_TURN_PASSWORD_FILE: the test deployment's,
# made in the build folder).  It goes into the host only, which hands it to
# the phone's own page over the bridge; never into the start page.
set(ZX_TURN_PASSWORD_VALUE "")
if(DEFINED ENV{ZX_TURN_PASSWORD} AND NOT "$ENV{ZX_TURN_PASSWORD}" STREQUAL "")
  set(ZX_TURN_PASSWORD_VALUE "$ENV{ZX_TURN_PASSWORD}")
elseif(DEFINED ZX_TURN_PASSWORD_FILE AND EXISTS "${ZX_TURN_PASSWORD_FILE}")
  file(STRINGS "${ZX_TURN_PASSWORD_FILE}" ZX_TURN_PASSWORD_VALUE LIMIT_COUNT 1)
endif()
foreach(url IN LISTS ZX_TURN)
  if(NOT url MATCHES "^turns?:[][A-Za-z0-9.:-]+([?]transport=(udp|tcp))?$")
    message(FATAL_ERROR "ZX_TURN: \"${url}\" is no turn: or turns: URL")
  endif()
endforeach()
if(NOT "${ZX_TURN_USER}" MATCHES "^[A-Za-z0-9._~:@=+-]*$")
  message(FATAL_ERROR "ZX_TURN_USER: \"${ZX_TURN_USER}\" holds characters a TURN user name here may not")
endif()
if(ZX_TURN AND ZX_TURN_PASSWORD_VALUE STREQUAL "")
  message(WARNING "ZX_TURN is set but ZX_TURN_PASSWORD is not in the build environment: this build offers no relay")
endif()
# A C++ string literal.
string(REPLACE "\\" "\\\\" ZX_TURN_PASSWORD_VALUE "${ZX_TURN_PASSWORD_VALUE}")
string(REPLACE "\"" "\\\"" ZX_TURN_PASSWORD_VALUE "${ZX_TURN_PASSWORD_VALUE}")

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" ZX_UPDATE_PLATFORM)

# ZX_VOICEMAIL goes into the start page's script as a string: only what a
# number or a SIP address holds.
if(NOT "${ZX_VOICEMAIL}" MATCHES "^[A-Za-z0-9+*#._~:@;=-]*$")
  message(FATAL_ERROR "ZX_VOICEMAIL: \"${ZX_VOICEMAIL}\" is neither a number nor a SIP address")
endif()

# A list as a JavaScript array literal of strings.
function(zx_js_array list out)
  set(js "")
  foreach(item IN LISTS list)
    if(NOT js STREQUAL "")
      string(APPEND js ", ")
    endif()
    string(APPEND js "\"${item}\"")
  endforeach()
  set(${out} "[${js}]" PARENT_SCOPE)
endfunction()
zx_js_array("${ZX_STUN}" ZX_STUN_JS)
# The page learns the relay's addresses; its credentials come from the host.
zx_js_array("${ZX_TURN}" ZX_TURN_JS)

configure_file(${CMAKE_SOURCE_DIR}/src/core/deployment.h.in ${CMAKE_BINARY_DIR}/generated/deployment.h @ONLY)
