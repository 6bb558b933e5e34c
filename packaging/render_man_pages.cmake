# Fills in the manual pages for the installation being made: run by
# `cmake --install` and cpack with CMAKE_INSTALL_PREFIX set to its prefix.
foreach(dir PRIVATE_BINDIR DOCDIR)
  if(IS_ABSOLUTE "${ZP_${dir}}")
    set(ZP_FULL_${dir} "${ZP_${dir}}")
  else()
    set(ZP_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${ZP_${dir}}")
  endif()
endforeach()
set(VERSION "${ZP_VERSION}")
set(PRIVATE_DIR "${ZP_FULL_PRIVATE_BINDIR}")
set(DOC_DIR "${ZP_FULL_DOCDIR}")
set(STUB_FROM_BIN "${ZP_STUB_DIR_FROM_BIN}")
# Installed compressed, as Debian wants them (gzip -9n: no name or time in
# the header, so the package is reproducible); man reads them as they are.
foreach(page zpa.1 tesmor-stub.1)
  configure_file("${ZP_MAN_SOURCE}/${page}" "${ZP_MAN_OUT}/${page}" @ONLY)
  execute_process(COMMAND gzip -9n -c "${ZP_MAN_OUT}/${page}"
                  OUTPUT_FILE "${ZP_MAN_OUT}/${page}.gz" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
endforeach()
