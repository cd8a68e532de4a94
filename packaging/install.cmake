# `cmake --install`: both programs, and on Linux the desktop entry and the
# icon in the sizes the icon theme looks for. kestrum-cli's own rule is in
# cli/; the desktop program is installed only when it was built.
include(GNUInstallDirs)
if(TARGET kestrum)
  install(TARGETS kestrum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(UNIX AND NOT APPLE)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/kestrum.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size 16 24 32 48 64 128 256)
      if(EXISTS ${CMAKE_SOURCE_DIR}/gui/res/icon-${size}.png)
        install(FILES ${CMAKE_SOURCE_DIR}/gui/res/icon-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME kestrum.png)
      endif()
    endforeach()
  endif()
endif()
