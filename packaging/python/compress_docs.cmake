# Run by CPack on the staging folder of python3-kestovan: its changelog compressed as Debian keeps
# it (gzip -9n).
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/python3-kestovan/changelog")
if(NOT changelogs)
  message(FATAL_ERROR "no changelog in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(changelog ${changelogs})
  execute_process(COMMAND gzip -9nf ${changelog} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${changelog} failed")
  endif()
endforeach()
