# Run by `cmake --install`: installs the man pages MAN_PAGES from MAN_SOURCE_DIR
# into MAN_DESTINATION/manN, N the section their name ends in, with their `.ds datadir` line set to MAN_DATA_DIR, the
# data directory installed to, and the @PROJECT_VERSION@ of their .TH line
# to MAN_VERSION, the project's, written in MAN_BUILD_DIR and compressed with
# GZIP_PROGRAM when there is one.
foreach(page IN LISTS MAN_PAGES)
  file(READ "${MAN_SOURCE_DIR}/${page}" text)
  if(NOT text MATCHES "^\\.TH [^\n]*@PROJECT_VERSION@")
    message(FATAL_ERROR "${MAN_SOURCE_DIR}/${page}: no @PROJECT_VERSION@ on its .TH line")
  endif()
  string(REPLACE "@PROJECT_VERSION@" "${MAN_VERSION}" text "${text}")
  # Replaced as plain text: the prefix may hold what a regular expression reads.
  string(REGEX MATCH "\n\\.ds datadir [^\n]*" datadir_line "${text}")
  if(NOT datadir_line)
    message(FATAL_ERROR "${MAN_SOURCE_DIR}/${page}: no .ds datadir line")
  endif()
  string(REPLACE "${datadir_line}" "\n.ds datadir ${MAN_DATA_DIR}" text "${text}")
  set(written "${MAN_BUILD_DIR}/${page}")
  file(WRITE "${written}" "${text}")
  if(GZIP_PROGRAM)
    execute_process(COMMAND "${GZIP_PROGRAM}" -9 -n -f "${written}" COMMAND_ERROR_IS_FATAL ANY)
    set(written "${written}.gz")
  endif()
  string(REGEX MATCH "[0-9]$" section "${page}")
  file(INSTALL "${written}" DESTINATION "${MAN_DESTINATION}/man${section}")
endforeach()
