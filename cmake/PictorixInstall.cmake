# `cmake --install`: the installed layout of a desktop program.
#   <prefix>/bin/                    pictorix, pictorix-batch
#   <prefix>/lib/pictorix/           codec modules (jp2codec.so, webpcodec.so, avifcodec.so, heifcodec.so, jxlcodec.so)
#   <prefix>/share/pictorix/         language files, help pages (help.html, help_de.html, help_fr.html)
#   <prefix>/share/doc/pictorix/     licence, README
#   <prefix>/share/applications/, metainfo/, icons/hicolor/, man/man1/,
#   bash-completion/completions/, kio/servicemenus/   desktop integration
# The programs find their files relative to their own folder (core/program_paths.cpp),
# so these folders are fixed; the modules stay out of the multiarch library folder on
# purpose, for the same reason.
include(GNUInstallDirs)
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT CMAKE_INSTALL_DATAROOTDIR STREQUAL "share")
    message(FATAL_ERROR "Pictorix installs its programs to <prefix>/bin and its data to <prefix>/share: "
                        "the programs look for their files there")
endif()
set(PICTORIX_INSTALL_DATADIR share/pictorix)
set(PICTORIX_INSTALL_MODULEDIR lib/pictorix)
set(PICTORIX_APP_ID io.github.pictorix.Pictorix)
set(PICTORIX_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)

install(TARGETS pictorix-batch RUNTIME DESTINATION bin)
if(TARGET pictorix)
    install(TARGETS pictorix RUNTIME DESTINATION bin)
endif()
install(TARGETS jp2codec LIBRARY DESTINATION ${PICTORIX_INSTALL_MODULEDIR})
install(TARGETS webpcodec avifcodec heifcodec jxlcodec LIBRARY DESTINATION ${PICTORIX_INSTALL_MODULEDIR})
install(FILES ${PICTORIX_LIB_FILES} doc/help.html doc/help_de.html doc/help_fr.html DESTINATION ${PICTORIX_INSTALL_DATADIR})
install(FILES COPYING README.md ${PICTORIX_DIST_DIR}/copyright DESTINATION share/doc/pictorix)

install(FILES ${PICTORIX_DIST_DIR}/${PICTORIX_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${PICTORIX_DIST_DIR}/${PICTORIX_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${PICTORIX_DIST_DIR}/icons/hicolor DESTINATION share/icons FILES_MATCHING PATTERN "*.png")
install(FILES ${PICTORIX_DIST_DIR}/icons/${PICTORIX_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
# Dolphin's "Convert with Pictorix" (KF6 and KF5 from 5.85 read this folder).
install(FILES ${PICTORIX_DIST_DIR}/servicemenu/${PICTORIX_APP_ID}.convert.desktop DESTINATION share/kio/servicemenus)
install(FILES ${PICTORIX_DIST_DIR}/completion/pictorix-batch DESTINATION share/bash-completion/completions)

# Manual pages, compressed as Debian ships them (-n: the same bytes on every build).
set(PICTORIX_MAN_PAGES pictorix.1 pictorix-batch.1)
set(PICTORIX_MAN_OUTPUTS)
foreach(page ${PICTORIX_MAN_PAGES})
    set(source ${CMAKE_SOURCE_DIR}/doc/man/${page})
    set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND gzip -9 -n -c ${source} > ${output}
                       DEPENDS ${source} VERBATIM)
    list(APPEND PICTORIX_MAN_OUTPUTS ${output})
endforeach()
add_custom_target(pictorix_man_pages ALL DEPENDS ${PICTORIX_MAN_OUTPUTS})
install(FILES ${PICTORIX_MAN_OUTPUTS} DESTINATION share/man/man1)
