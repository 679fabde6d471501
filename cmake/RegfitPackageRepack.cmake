# cpack post-build script: rewrites each archive so that nothing about the
# machine, the folder or the user who built it gets in:
#   - entries in name order (cpack adds them in the order the file system
#     lists them, which differs from one folder or machine to the next);
#   - modes from the kind of entry alone, not from the umask: folders and
#     executables 0755, other files 0644;
#   - owner and group root (0) in the tar, no Unix owner fields in the zip;
#   - every time stamp SOURCE_DATE_EPOCH, set by RegfitPackageEpoch.cmake.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(work ${package} DIRECTORY)
  set(work ${work}/repack)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/tree)

  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package}
    WORKING_DIRECTORY ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
  # X: executable for all where the owner could execute (folders, programs).
  execute_process(COMMAND chmod -R u=rwX,go=rX . WORKING_DIRECTORY ${work}/tree
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find . -mindepth 1 -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    WORKING_DIRECTORY ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE ${work}/tree ${work}/tree/*)
  list(SORT files)
  list(JOIN files "\n" listing)
  file(WRITE ${work}/files.txt "${listing}\n")
  file(REMOVE ${package})

  if(package MATCHES "\\.zip$")
    # -X: no extra fields (Unix owner, extended times); -D: no folder
    # entries beyond the listed ones.  Zip times are local: UTC here.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                            zip -X -D -9 -q ${package} -@
      INPUT_FILE ${work}/files.txt
      WORKING_DIRECTORY ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
  elseif(package MATCHES "\\.tar\\.gz$")
    execute_process(COMMAND tar --create --format=gnu --no-recursion
                            --owner=0 --group=0 --numeric-owner
                            --mtime=@$ENV{SOURCE_DATE_EPOCH} --files-from=${work}/files.txt
                    COMMAND gzip -9n
      OUTPUT_FILE ${package}
      WORKING_DIRECTORY ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(FATAL_ERROR "no rule to repack ${package}")
  endif()
  file(REMOVE_RECURSE ${work})
endforeach()
