# What `cmake --install` puts below the prefix besides the two programs
# (their rules are in src/app and tools/quotesim), and the Debian package
# (`cpack -G DEB` in the build folder).

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

# ---- The documentation as HTML pages (built with the program) ----
# Python-Markdown comes with Debian's python3-markdown, for Debian's own
# python3; without it the pages hold the plain text.
find_program(RAVOVAZID_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(RAVOVAZID_PYTHON3 NAMES python3 REQUIRED)
file(GLOB _docs_md CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
add_custom_command(
  OUTPUT ${RAVOVAZID_BUILD_DOCS_HTML}/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${RAVOVAZID_BUILD_DOCS_HTML}
  COMMAND ${RAVOVAZID_PYTHON3} ${_pkg}/docs_html.py ${PROJECT_SOURCE_DIR}/docs ${RAVOVAZID_BUILD_DOCS_HTML} ${PROJECT_VERSION}
  DEPENDS ${_docs_md} ${_pkg}/docs_html.py
  COMMENT "HTML pages of the documentation"
  VERBATIM)
add_custom_target(rv_docs_html ALL DEPENDS ${RAVOVAZID_BUILD_DOCS_HTML}/index.html)

# ---- Desktop entry, AppStream metadata, icons ----
configure_file(${_pkg}/${RAVOVAZID_APP_ID}.metainfo.xml.in ${PROJECT_BINARY_DIR}/packaging/${RAVOVAZID_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg}/${RAVOVAZID_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${RAVOVAZID_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/icons/${RAVOVAZID_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNG sizes are rendered from the SVG (packaging/icons/render.sh).
file(GLOB _icon_sizes RELATIVE ${_pkg}/icons/hicolor ${_pkg}/icons/hicolor/*)
foreach(size ${_icon_sizes})
  install(FILES ${_pkg}/icons/hicolor/${size}/${RAVOVAZID_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

# ---- Manual page and systemd user unit (they name the install's folders) ----
set(_gen ${PROJECT_BINARY_DIR}/packaging/install)
install(CODE "
  set(RV_PACKAGING \"${_pkg}\")
  set(RV_OUT \"${_gen}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(RAVOVAZID_RELEASE_DATE \"${RAVOVAZID_RELEASE_DATE}\")
  set(RV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(RV_DOCDIR \"${RAVOVAZID_INSTALL_DOCDIR}\")
  set(RV_UNITDIR \"${RAVOVAZID_INSTALL_USERUNITDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/RavovazidInstallTime.cmake\")
")
install(FILES ${_gen}/ravovazid.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/ravovazid-headless.service DESTINATION ${RAVOVAZID_INSTALL_USERUNITDIR})

# ---- Documentation ----
install(FILES ${_docs_md} DESTINATION ${RAVOVAZID_INSTALL_DOCDIR})
install(DIRECTORY ${RAVOVAZID_BUILD_DOCS_HTML}/ DESTINATION ${RAVOVAZID_INSTALL_DOCDIR}/html)
install(FILES ${PROJECT_SOURCE_DIR}/docs/examples/Ravovazid_RTD.ods ${PROJECT_SOURCE_DIR}/docs/examples/texter_quotes.mq4
  DESTINATION ${RAVOVAZID_INSTALL_DOCDIR}/examples)

# ---- The Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravovazid)
set(CPACK_PACKAGE_VENDOR Zodezura)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "market-data hub for live quotes and their history")
set(CPACK_PACKAGE_DESCRIPTION "Ravovazid receives live quotes (currencies, metals, energy, indices,
crypto) from the broker's quote servers, keeps a local history database
of one-minute bars and the coarser bars derived from them, and hands live
and historical data on to the programs people trade and analyse with.
.
The package holds the desktop program, its headless host with a systemd
user service (ravovazid-headless.service) and the quote-server simulator.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's revision is the build number, so that the package's version
# reads as the program's: 0.1.0 build 1 is 0.1.0-1.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RAVOVAZID_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zodezura <ravovazid@zodezura.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The analysis programs and the trading platform run under Wine.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS wine)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
