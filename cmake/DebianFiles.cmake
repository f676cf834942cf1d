# Run by CPack on the package's files before it packs them: strips the program as Debian
# does, compresses the manual page, and adds Debian's copyright file and changelog. These
# belong to the package only; a plain `cmake --install` leaves them out.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# gzip -n keeps no name or time stamp, so that the same sources give the same package.
function(rings_gzip from to)
  execute_process(COMMAND gzip -9 -n -c "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${from}")
  endif()
  file(CHMOD "${to}" PERMISSIONS ${readable})
endfunction()

# CPack strips the program; Debian also drops the compiler's notes from it.
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
    --strip-unneeded "${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${program}")
  endif()
endforeach()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  rings_gzip("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_RINGS_DEBIAN_DIR}/copyright" "${doc}/copyright")
file(CHMOD "${doc}/copyright" PERMISSIONS ${readable})
rings_gzip("${CPACK_RINGS_DEBIAN_DIR}/changelog" "${doc}/changelog.gz")
