# Run by CPack on its staging folder before it makes the package: the manual pages, the changelog
# and the README compressed as Debian keeps them (gzip -9n: the most, and no name or time inside).
file(GLOB_RECURSE documents "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/kestovan/changelog"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/kestovan/README.md")
if(NOT documents)
  message(FATAL_ERROR "no manual pages in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(document ${documents})
  execute_process(COMMAND gzip -9nf ${document} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${document} failed")
  endif()
endforeach()
