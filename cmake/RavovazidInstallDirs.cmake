# Where an installation puts the program's files, below the prefix (the
# usual GNU folders), and the id the desktop knows the program by.
include(GNUInstallDirs)

# The reverse-DNS id: the desktop entry, the AppStream metadata and the icons
# are named after it.
set(RAVOVAZID_APP_ID "com.zodezura.Ravovazid")
# The date of this version's release, for the AppStream metadata and the
# manual page.
set(RAVOVAZID_RELEASE_DATE "2027-01-03")

set(RAVOVAZID_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/ravovazid" CACHE STRING
  "Documentation folder below the prefix")
# systemd looks for user units in <prefix>/lib/systemd/user (for /usr and /usr/local alike).
set(RAVOVAZID_INSTALL_USERUNITDIR "lib/systemd/user" CACHE STRING
  "systemd user unit folder below the prefix")

# The HTML pages of docs/, made at build time (the Help menu opens them in the
# browser); the program finds them relative to its own folder once installed
# and in the build tree when run from there.
set(RAVOVAZID_BUILD_DOCS_HTML "${PROJECT_BINARY_DIR}/doc/html")
file(RELATIVE_PATH RAVOVAZID_DOCS_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${RAVOVAZID_INSTALL_DOCDIR}/html")
