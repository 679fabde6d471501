# cpack post-build script: rewrites each package with its entries in name
# order.  cpack adds files in the order the file system lists them, which
# differs from one folder or machine to the next.  Every time stamp of an
# entry (modified, accessed, changed) comes from SOURCE_DATE_EPOCH, set by
# RegfitPackageEpoch.cmake.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(work ${package} DIRECTORY)
  set(work ${work}/repack)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/tree)

  if(package MATCHES "\\.deb$")
    # dpkg-deb sorts the entries and clamps their times to SOURCE_DATE_EPOCH;
    # the md5sums control file is rewritten in name order too.
    execute_process(COMMAND dpkg-deb -R ${package} ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${work}/tree ${work}/tree/*)
    list(FILTER files EXCLUDE REGEX "^DEBIAN/")
    list(SORT files)
    set(sums "")
    foreach(f IN LISTS files)
      if(NOT IS_SYMLINK ${work}/tree/${f})
        file(MD5 ${work}/tree/${f} sum)
        string(APPEND sums "${sum}  ${f}\n")
      endif()
    endforeach()
    file(WRITE ${work}/tree/DEBIAN/md5sums "${sums}")
    file(REMOVE ${package})
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build ${work}/tree ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  else()
    if(package MATCHES "\\.zip$")
      set(flags cf)
      set(format --format=zip)
    elseif(package MATCHES "\\.tar\\.gz$")
      set(flags cfz)
      set(format --format=gnutar)
    else()
      message(FATAL_ERROR "no rule to repack ${package}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package}
      WORKING_DIRECTORY ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${work}/tree ${work}/tree/*)
    list(SORT files)
    list(JOIN files "\n" listing)
    file(WRITE ${work}/files.txt "${listing}\n")
    file(REMOVE ${package})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${flags} ${package} ${format}
                            --files-from=${work}/files.txt
      WORKING_DIRECTORY ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${work})
endforeach()
