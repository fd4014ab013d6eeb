# Run by `cmake --install` and CPack: writes the files that name the
# installation's own folders (the systemd user unit, the manual page) for the
# prefix of this install, which may differ from the one configured.
foreach(v RV_PACKAGING RV_OUT PROJECT_VERSION RAVOVAZID_RELEASE_DATE RV_BINDIR RV_DOCDIR RV_UNITDIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "RavovazidInstallTime.cmake: ${v} is not set")
  endif()
endforeach()

function(rv_absolute out rel)
  if(IS_ABSOLUTE "${rel}")
    set(${out} "${rel}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${rel}" PARENT_SCOPE)
  endif()
endfunction()
rv_absolute(RAVOVAZID_BINDIR_ABS "${RV_BINDIR}")
rv_absolute(RAVOVAZID_DOCDIR_ABS "${RV_DOCDIR}")
rv_absolute(RAVOVAZID_UNITDIR_ABS "${RV_UNITDIR}")

configure_file("${RV_PACKAGING}/ravovazid-headless.service.in" "${RV_OUT}/ravovazid-headless.service" @ONLY)
configure_file("${RV_PACKAGING}/ravovazid.1.in" "${RV_OUT}/ravovazid.1" @ONLY)
# Manual pages are installed compressed; -n keeps the time stamp out, so the
# same sources give the same file.
execute_process(COMMAND gzip -n -9 -f "${RV_OUT}/ravovazid.1" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip of the manual page failed: ${rc}")
endif()
