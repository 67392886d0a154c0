# Runs at install time: writes the desktop entry for the prefix installed to.
set(_program "${CMAKE_INSTALL_PREFIX}/${PLUMET_BINDIR}/plumet")
if(_program MATCHES "[ \t\"'\\\\$`]")
  # Quoted as the desktop entry format asks for arguments with reserved characters.
  string(REPLACE "\\" "\\\\\\\\" _program "${_program}")
  string(REPLACE "\"" "\\\\\"" _program "${_program}")
  string(REPLACE "$" "\\\\$" _program "${_program}")
  string(REPLACE "`" "\\\\`" _program "${_program}")
  set(PLUMET_EXEC "\"${_program}\"")
else()
  set(PLUMET_EXEC "${_program}")
endif()
configure_file("${PLUMET_DESKTOP_TEMPLATE}" "${PLUMET_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL "${PLUMET_DESKTOP_OUTPUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${PLUMET_DATADIR}/applications")
