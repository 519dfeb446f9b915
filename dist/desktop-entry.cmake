# Run at install time (install(CODE) sets ZINTROVA_DESKTOP_IN, _OUT, _BINDIR
# and _DATADIR): writes the menu entry for the prefix being installed to,
# which "cmake --install --prefix DIR" may set apart from the configured one,
# and installs it. The entry starts the installed viewer on the installed
# sample map; a program outside the usual PATH is named by its full path.

# One argument of an Exec line: quoted where it holds more than plain path
# characters, its " ` $ \ escaped, then every backslash doubled for the key's
# string value, % as %%.
function(desktop_exec_argument text out)
  if(NOT text MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" text "${text}")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "%" "%%" text "${text}")
    set(text "\"${text}\"")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(dir BINDIR DATADIR)
  set(path ${ZINTROVA_DESKTOP_${dir}})
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  set(${dir} "${path}")
endforeach()
if(BINDIR STREQUAL "/usr/bin" OR BINDIR STREQUAL "/usr/local/bin")
  set(ZINTROVA_INSTALLED_VIEWER zintrova)
else()
  desktop_exec_argument("${BINDIR}/zintrova" ZINTROVA_INSTALLED_VIEWER)
endif()
desktop_exec_argument("${DATADIR}/zintrova/web.dat" ZINTROVA_INSTALLED_MAP)
configure_file("${ZINTROVA_DESKTOP_IN}" "${ZINTROVA_DESKTOP_OUT}" @ONLY)
file(INSTALL "${ZINTROVA_DESKTOP_OUT}" DESTINATION "${DATADIR}/applications")
