# Stages the generated page files and compresses ui/ with them into
# ${ZX_BUNDLE_CPP}.

set(ZX_UI_GENERATED ${CMAKE_BINARY_DIR}/ui-generated)
configure_file(${CMAKE_SOURCE_DIR}/ui/index.html.in ${ZX_UI_GENERATED}/index.html @ONLY)

# The SIP library: the npm package ships no browser build, so its sources are
# bundled into one classic script that defines the global JsSIP, from its
# modern sources (lib/, classes and arrow functions: the package ships no ES5
# translation any more).  The page's content security policy forbids eval, so
# the build fails if the bundle uses it.
set(ZX_JSSIP_ENTRY ${CMAKE_SOURCE_DIR}/node_modules/jssip/lib/JsSIP.js)
set(ZX_ICAL_ENTRY ${CMAKE_SOURCE_DIR}/node_modules/ical.js/dist/ical.js)
set(ZX_ESBUILD ${CMAKE_SOURCE_DIR}/node_modules/.bin/esbuild)
find_program(ZX_NODE node REQUIRED)
if(NOT EXISTS ${ZX_JSSIP_ENTRY} OR NOT EXISTS ${ZX_ICAL_ENTRY} OR NOT EXISTS ${ZX_ESBUILD})
  message(FATAL_ERROR "node_modules is missing jssip, ical.js or esbuild: run `npm ci` in ${CMAKE_SOURCE_DIR}")
endif()
# Fails the build when the bundle named as its argument uses eval or new Function.
set(ZX_NO_EVAL_CHECK "const s=require('fs').readFileSync(process.argv[1],'utf8');if(/\\beval\\s*\\(|new\\s+Function\\b/.test(s)){console.error(process.argv[1]+': uses eval or new Function, which the page policy forbids');process.exit(1)}")
set(ZX_JSSIP_BUNDLE ${ZX_UI_GENERATED}/lib/jssip.js)
add_custom_command(
  OUTPUT ${ZX_JSSIP_BUNDLE}
  COMMAND ${ZX_ESBUILD} ${ZX_JSSIP_ENTRY} --bundle --format=iife --global-name=JsSIP
          --platform=browser --target=chrome102 --minify --legal-comments=none
          --log-level=warning --outfile=${ZX_JSSIP_BUNDLE}
  COMMAND ${ZX_NODE} -e "${ZX_NO_EVAL_CHECK}" ${ZX_JSSIP_BUNDLE}
  DEPENDS ${ZX_JSSIP_ENTRY} ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Bundling JsSIP for the page"
  VERBATIM)

# The page's modules as one module, js/page.js, in place of its entry file
# of the same name: one request instead of one per module.
file(GLOB_RECURSE ZX_UI_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/js/*.js)
set(ZX_PAGE_BUNDLE ${ZX_UI_GENERATED}/js/page.js)
add_custom_command(
  OUTPUT ${ZX_PAGE_BUNDLE}
  COMMAND ${ZX_ESBUILD} ${CMAKE_SOURCE_DIR}/ui/js/page.js --bundle --format=esm --platform=browser
          --target=chrome102 --minify --legal-comments=none --log-level=warning --outfile=${ZX_PAGE_BUNDLE}
  DEPENDS ${ZX_UI_SCRIPTS} ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Bundling the page's modules"
  VERBATIM)

# The vCard reader and writer with ical.js, as a module of their own that the
# contacts screen imports on demand (js/contacts/vcard-loader.js): the page
# bundle stays without ical.js.  It lies at js/vcard.js, beside the page
# bundle, where the loader's relative address points once the loader is
# bundled into js/page.js.  Checked for eval like the SIP library.
set(ZX_VCARD_BUNDLE ${ZX_UI_GENERATED}/js/vcard.js)
add_custom_command(
  OUTPUT ${ZX_VCARD_BUNDLE}
  COMMAND ${ZX_ESBUILD} ${CMAKE_SOURCE_DIR}/ui/js/contacts/vcard.js --bundle --format=esm --platform=browser
          --target=chrome102 --minify --legal-comments=none --log-level=warning --outfile=${ZX_VCARD_BUNDLE}
  COMMAND ${ZX_NODE} -e "${ZX_NO_EVAL_CHECK}" ${ZX_VCARD_BUNDLE}
  DEPENDS ${ZX_UI_SCRIPTS} ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Bundling the vCard module"
  VERBATIM)

file(GLOB_RECURSE ZX_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
set(ZX_BUNDLE_CPP ${CMAKE_BINARY_DIR}/generated/bundle_data.cpp)
add_custom_command(
  OUTPUT ${ZX_BUNDLE_CPP}
  COMMAND bundle_gen ${ZX_BUNDLE_CPP} ${CMAKE_SOURCE_DIR}/ui ${ZX_UI_GENERATED}
  DEPENDS bundle_gen ${ZX_UI_FILES} ${ZX_UI_GENERATED}/index.html ${ZX_JSSIP_BUNDLE} ${ZX_PAGE_BUNDLE} ${ZX_VCARD_BUNDLE}
  COMMENT "Compressing the page bundle"
  VERBATIM)
