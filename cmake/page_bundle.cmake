# Stages the generated page files and compresses ui/ with them into
# ${ZX_BUNDLE_CPP}.

set(ZX_UI_GENERATED ${CMAKE_BINARY_DIR}/ui-generated)
configure_file(${CMAKE_SOURCE_DIR}/ui/index.html.in ${ZX_UI_GENERATED}/index.html @ONLY)

file(GLOB_RECURSE ZX_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
set(ZX_BUNDLE_CPP ${CMAKE_BINARY_DIR}/generated/bundle_data.cpp)
add_custom_command(
  OUTPUT ${ZX_BUNDLE_CPP}
  COMMAND bundle_gen ${ZX_BUNDLE_CPP} ${CMAKE_SOURCE_DIR}/ui ${ZX_UI_GENERATED}
  DEPENDS bundle_gen ${ZX_UI_FILES} ${ZX_UI_GENERATED}/index.html
  COMMENT "Compressing the page bundle"
  VERBATIM)
