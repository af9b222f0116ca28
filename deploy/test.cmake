# The deployment the end-to-end tests build: its own loopback ports, so that
# tests never meet a locally running phone service.

set(ZX_WSS "wss://127.0.0.1:17443/ws")
set(ZX_STUN "stun:127.0.0.1:19302")
# The relay of the network cases (coturn, started by the tests): UDP, TCP and
# TLS.  Its password, unless the build environment gives one, is made in the
# build folder beside the test certificates (never committed).
set(ZX_TURN "turn:127.0.0.1:13478?transport=udp;turn:127.0.0.1:13478?transport=tcp;turns:127.0.0.1:15349?transport=tcp")
set(ZX_TURN_USER "zirvex-test")
set(ZX_VOICEMAIL "")
set(ZX_PORTAL_URL "https://127.0.0.1:17444")
set(ZX_PROVIDER_DOMAIN "localhost")
set(ZX_MANIFEST_URL "https://127.0.0.1:17444/zirvex/zirvex-phone/raw/branch/master/update.json")
set(ZX_DOWNLOAD_URL "${ZX_PORTAL_URL}/downloads.php")
# The portal and manifest servers of the tests run on loopback with
# certificates of a test CA made in the build folder (never committed): the
# test build trusts that CA alone.  e2e tests find the server's certificate
# and key beside the program, in deploy-test-certs/.
set(ZX_TEST_DEPLOY_CERTS "${CMAKE_BINARY_DIR}/deploy-test-certs")
if(NOT EXISTS "${ZX_TEST_DEPLOY_CERTS}/ca.pem")
  execute_process(COMMAND sh "${CMAKE_SOURCE_DIR}/tests/support/make-test-certs.sh" "${ZX_TEST_DEPLOY_CERTS}"
                  RESULT_VARIABLE ZX_TEST_CERTS_STATUS)
  if(NOT ZX_TEST_CERTS_STATUS EQUAL 0)
    message(FATAL_ERROR "could not make the test deployment's certificates")
  endif()
endif()
set(ZX_CA_BUNDLE "${ZX_TEST_DEPLOY_CERTS}/ca.pem")
set(ZX_TURN_PASSWORD_FILE "${ZX_TEST_DEPLOY_CERTS}/turn-password")
if(NOT EXISTS "${ZX_TURN_PASSWORD_FILE}")
  string(RANDOM LENGTH 24 ZX_TEST_TURN_PASSWORD)
  file(WRITE "${ZX_TURN_PASSWORD_FILE}" "${ZX_TEST_TURN_PASSWORD}\n")
  file(CHMOD "${ZX_TURN_PASSWORD_FILE}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
