# Packages made by CPack from the install rules: on Linux the Debian package
# kestrum_<version>_<arch>.deb (Depends worked out by dpkg-shlibdeps from the
# binaries), in the Windows cross-build the zip
# kestrum-<version>-windows-x64.zip. scripts/package.sh makes both.
# The version is the project's (top CMakeLists.txt).
include(GNUInstallDirs)

# Manual pages from the programs' own help texts, so that they never
# disagree with them. Only where the programs run (not cross-compiled).
find_program(HELP2MAN help2man)
if(UNIX AND NOT CMAKE_CROSSCOMPILING AND HELP2MAN)
  set(kestrum_manpages)
  foreach(prog kestrum-cli kestrum)
    if(NOT TARGET ${prog})
      continue()
    endif()
    if(prog STREQUAL "kestrum")
      set(summary "firmware component scanner, desktop window")
    else()
      set(summary "firmware component scanner, console tool")
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${prog}.1)
    # The help text goes to standard error; the version is the project's.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary}
              --version-string=${PROJECT_VERSION} --output=${page} $<TARGET_FILE:${prog}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${prog}
      VERBATIM)
    list(APPEND kestrum_manpages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${kestrum_manpages})
endif()

if(WIN32)
  # The zip holds the programs, the README and the licences at its top.
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT.txt)
  # The .exe files carry the GCC runtime and winpthreads linked in: their
  # licences travel with them.
  foreach(pair "gcc-mingw-w64-base;gcc-runtime" "mingw-w64-x86-64-dev;mingw-w64-runtime")
    list(GET pair 0 pkg)
    list(GET pair 1 name)
    if(EXISTS /usr/share/doc/${pkg}/copyright)
      install(FILES /usr/share/doc/${pkg}/copyright DESTINATION licenses RENAME ${name}.txt)
    endif()
  endforeach()
else()
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VENDOR "Halvorne")
set(CPACK_PACKAGE_CONTACT "Halvorne <contact@kestrum.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware component scanner with SBOM output")
set(CPACK_PACKAGE_DESCRIPTION
  "kestrum reads a firmware image (ELF), identifies the third-party libraries
linked into it from its symbol table, recovers their versions, tallies what
no rule claims, and writes a CycloneDX SBOM, an HTML report or a text report.
It has a desktop window (kestrum) and a console tool (kestrum-cli) for build
pipelines.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kestrum.example")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kestrum-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT deb_arch)
    set(deb_arch amd64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
  set(CPACK_DEBIAN_FILE_NAME kestrum_${PROJECT_VERSION}_${deb_arch}.deb)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The window draws its text with whatever fonts fontconfig finds; DejaVu
  # is the one the layout was measured with.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()
include(CPack)
