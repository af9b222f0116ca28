# Desktop integration: the icon (SVG, and PNG sizes made from it at build
# time), the desktop entry that declares the URL schemes, and the AppStream
# metadata, installed where launchers and software centres look.  The PNGs are
# also compiled into the executable for the window's icon.

set(ZX_APP_ID com.zirvex.phone)
set(ZX_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/${ZX_APP_ID}.svg)
set(ZX_ICON_SIZES 16 24 32 48 64 128 256)

find_program(ZX_RSVG_CONVERT rsvg-convert REQUIRED)
set(ZX_ICON_PNGS "")
foreach(size IN LISTS ZX_ICON_SIZES)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${ZX_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps
                     COMMAND ${ZX_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${ZX_ICON_SVG}
                     DEPENDS ${ZX_ICON_SVG}
                     COMMENT "Rendering the ${size}x${size} icon"
                     VERBATIM)
  set_source_files_properties(${png} PROPERTIES QT_RESOURCE_ALIAS ${size}.png)
  list(APPEND ZX_ICON_PNGS ${png})
endforeach()
qt_add_resources(zirvex-phone app_icon PREFIX /zx/icons FILES ${ZX_ICON_PNGS})

install(FILES packaging/${ZX_APP_ID}.desktop DESTINATION share/applications)
install(FILES packaging/${ZX_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${ZX_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION share/icons/hicolor)
