# Runs the Linux command-line host and the Windows one with the same
# arguments, each in a fresh folder holding the same input files, and fails
# unless both exit with the same status and write the same bytes to stdout,
# to stderr and to every output file.
#   cmake -DLINUX_HOST=regfit "-DWINDOWS_HOST=runner;regfit.exe" -DWORK=DIR
#         "-DARGS=arg;..." "-DFILES=source>name;..." "-DOUTPUTS=name;..."
#         -P compare_cli.cmake
# FILES: each source file is copied under its name (which may hold any
# character); a source "@dir" makes a folder.  Where the Windows runner
# exits 77 (no 32-bit Wine here) the comparison is skipped, saying why.
if(NOT EXISTS "${LINUX_HOST}")
  message(FATAL_ERROR "${LINUX_HOST} is missing: the Windows host is compared with the Linux one, "
                      "which the linux workflow builds (cmake --workflow --preset linux)")
endif()

set(status_linux)
foreach(side linux windows)
  set(dir ${WORK}/${side})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(entry IN LISTS FILES)
    string(REPLACE ">" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 name)
    if(source STREQUAL "@dir")
      file(MAKE_DIRECTORY "${dir}/${name}")
    else()
      # Copied byte for byte (file(COPY) cannot rename).
      configure_file("${source}" "${dir}/${name}" COPYONLY)
    endif()
  endforeach()
  if(side STREQUAL "linux")
    set(command ${LINUX_HOST})
  else()
    set(command ${WINDOWS_HOST})
  endif()
  execute_process(COMMAND ${command} ${ARGS}
    WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE status_${side} OUTPUT_VARIABLE out_${side} ERROR_VARIABLE err_${side})
endforeach()

if(status_windows EQUAL 77 AND out_windows MATCHES "^skipped: ")
  message("${out_windows}")
  return()
endif()

set(failures 0)
# same(WHAT A B): one line per difference, both texts in full (shortened).
function(same what a b)
  if(NOT a STREQUAL b)
    foreach(v a b)
      string(LENGTH "${${v}}" n)
      if(n GREATER 3000)
        string(SUBSTRING "${${v}}" 0 3000 ${v})
        string(APPEND ${v} "... (${n} bytes)")
      endif()
    endforeach()
    message("DIFFERENT ${what}\n--- Linux:\n${a}\n--- Windows:\n${b}\n---")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

same("exit status" "${status_linux}" "${status_windows}")
same("stdout" "${out_linux}" "${out_windows}")
same("stderr" "${err_linux}" "${err_windows}")
foreach(name IN LISTS OUTPUTS)
  foreach(side linux windows)
    set(content_${side} "(no file)")
    if(EXISTS "${WORK}/${side}/${name}")
      file(READ "${WORK}/${side}/${name}" content_${side} HEX)
    endif()
  endforeach()
  same("${name} (hex)" "${content_linux}" "${content_windows}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "the Windows host differs from the Linux one in ${failures} way(s): "
                      "regfit ${ARGS}")
endif()
string(LENGTH "${out_linux}" n)
message("same exit status ${status_linux}, stdout (${n} bytes), stderr and files: regfit ${ARGS}")
