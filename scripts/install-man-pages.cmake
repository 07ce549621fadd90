# Run by `cmake --install`: installs the man pages MAN_PAGES from MAN_SOURCE_DIR
# into MAN_DESTINATION with their `.ds datadir` line set to MAN_DATA_DIR, the
# data directory installed to, written in MAN_BUILD_DIR and compressed with
# GZIP_PROGRAM when there is one.
foreach(page IN LISTS MAN_PAGES)
  file(READ "${MAN_SOURCE_DIR}/${page}" text)
  string(REGEX REPLACE "\n\\.ds datadir [^\n]*" "\n.ds datadir ${MAN_DATA_DIR}" text "${text}")
  set(written "${MAN_BUILD_DIR}/${page}")
  file(WRITE "${written}" "${text}")
  if(GZIP_PROGRAM)
    execute_process(COMMAND "${GZIP_PROGRAM}" -9 -n -f "${written}" COMMAND_ERROR_IS_FATAL ANY)
    set(written "${written}.gz")
  endif()
  file(INSTALL "${written}" DESTINATION "${MAN_DESTINATION}")
endforeach()
