# Run by `cmake --install`: writes the desktop entry with the installed program's path, which is
# only known now (the prefix may be given at install time). PELLORY_DESKTOP_TEMPLATE is set by
# the install step before this script.
set(program "${CMAKE_INSTALL_PREFIX}/bin/pellory")
# A plain path goes in as it is. Any other is quoted as the Exec key wants: inside double
# quotes, ", `, $ and \ take a backslash, and every backslash of the value is doubled once more
# as the desktop entry's own escape.
if(program MATCHES "^[A-Za-z0-9/._+-]+$")
  set(exec "${program}")
else()
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(exec "\"${quoted}\"")
endif()
file(READ "${PELLORY_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@EXEC@" "${exec}" entry "${entry}")
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
message(STATUS "Installing: ${destination}/app.pellorybtc.desktop.desktop")
file(MAKE_DIRECTORY "${destination}")
file(WRITE "${destination}/app.pellorybtc.desktop.desktop" "${entry}")
