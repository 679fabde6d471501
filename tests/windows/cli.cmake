# The Windows command-line host (regfit.exe) under Wine against the Linux
# host (REGFIT_LINUX_CLI, which the linux workflow builds): the same
# arguments and input files give the same exit status and the same bytes on
# stdout, on stderr and in the files written, line ends included (both write
# LF; docs/cli.md).  Included by CMakeLists.txt, which calls
# regfit_cli_wine_tests once per Wine runner.

set(REGFIT_LINUX_CLI "${PROJECT_SOURCE_DIR}/build/linux/regfit"
    CACHE FILEPATH "The Linux command-line host that regfit.exe is compared with")

# Inputs that no fixture has: written here, copied into each case's folder.
set(inputs ${CMAKE_CURRENT_BINARY_DIR}/cli_inputs)
file(WRITE ${inputs}/semicolon.csv
  "Höhe;Breite;Länge\n1,5;2,25;3\n2,5;3;4,5\n3,25;4,5;5\n4;5,75;7,25\n5,5;6;8\n")
file(WRITE ${inputs}/crlf.csv "y,x1,x2\r\n1,2,3\r\n2,3,5\r\n3,5,6\r\n5,6,9\r\n6,8,9\r\n")
file(WRITE ${inputs}/not_a_number.csv "y,x1,x2\n1,2,3\n4,5,abc\n")
file(WRITE ${inputs}/short_row.csv "y,x1,x2\n1,2,3\n4,5\n")
file(WRITE ${inputs}/empty.csv "")

# NAME|ARGS|FILES|OUTPUTS, each list separated by ^: the arguments, the
# files each folder holds (SOURCE>NAME; @dir>NAME is a folder) and the files
# the run writes.
set(f ${PROJECT_SOURCE_DIR}/engine/tests/fixtures)
set(regfit_cli_cases
  "example|||"
  "example_json|--json||"
  "residuals|mtcars.csv^--x^wt,hp,cyl^--residuals^out.csv|${f}/mtcars.csv>mtcars.csv|out.csv"
  "predict|airquality.csv^--predict^new.csv|${f}/airquality.csv>airquality.csv^${f}/airquality_new.csv>new.csv|"
  "predict_json|airquality.csv^--json^--level^0.9^--predict^new.csv|${f}/airquality.csv>airquality.csv^${f}/airquality_new.csv>new.csv|"
  "text_factor|iris.csv|${f}/iris.csv>iris.csv|"
  "coded_factor|mtcars.csv^--x^wt,cyl,am^--factor^cyl^--ref^cyl=6^--robust^HC3^--json|${f}/mtcars.csv>mtcars.csv|"
  "subset|mtcars.csv^--x^wt,hp^--subset^cyl > 4 and not (am == 1)|${f}/mtcars.csv>mtcars.csv|"
  "warnings|filip.csv^--center|${f}/filip.csv>filip.csv|"
  "non_ascii_names|données été Ω.csv^--x^wt^--residuals^résidus Ω.csv|${f}/mtcars.csv>données été Ω.csv|résidus Ω.csv"
  "semicolon_decimal_comma|semicolon.csv^--y^Länge|${inputs}/semicolon.csv>semicolon.csv|"
  "crlf_input|crlf.csv^--json|${inputs}/crlf.csv>crlf.csv|"
  "path_from_the_root|${f}/mtcars.csv^--x^wt||"
  "error_missing_file|nosuch.csv||"
  "error_missing_non_ascii|absent é.csv||"
  "error_directory|folder|@dir>folder|"
  "error_empty_file|empty.csv|${inputs}/empty.csv>empty.csv|"
  "error_not_a_number|bad.csv|${inputs}/not_a_number.csv>bad.csv|"
  "error_short_row|bad.csv|${inputs}/short_row.csv>bad.csv|"
  "error_unknown_x|mtcars.csv^--x^wt,nosuch|${f}/mtcars.csv>mtcars.csv|"
  "error_residuals_folder|mtcars.csv^--residuals^nofolder/out.csv|${f}/mtcars.csv>mtcars.csv|nofolder/out.csv"
  "error_predict_missing|mtcars.csv^--predict^nosuch.csv|${f}/mtcars.csv>mtcars.csv|"
  "usage_unknown_option|--bogus||"
  "usage_level|--level^2||")

# regfit_cli_wine_tests(ENV SUFFIX): the cases above, the import table and
# what the Windows host says of plots, with the runner's environment; the
# tests' names start with SUFFIX.
function(regfit_cli_wine_tests env suffix)
  set(tests)
  foreach(entry IN LISTS regfit_cli_cases)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 args)
    list(GET entry 2 files)
    list(GET entry 3 outputs)
    foreach(v args files outputs)
      string(REPLACE "^" ";" ${v} "${${v}}")
    endforeach()
    add_test(NAME ${suffix}_cli_${name}
      COMMAND ${CMAKE_COMMAND} -DLINUX_HOST=${REGFIT_LINUX_CLI}
              "-DWINDOWS_HOST=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:regfit_cli>"
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cli/${suffix}/${name}
              "-DARGS=${args}" "-DFILES=${files}" "-DOUTPUTS=${outputs}"
              -P ${CMAKE_CURRENT_SOURCE_DIR}/compare_cli.cmake)
    list(APPEND tests ${suffix}_cli_${name})
  endforeach()

  # No plots: --help says so, and --plot is refused before any file is read.
  add_test(NAME ${suffix}_cli_help_says_no_plots COMMAND regfit_cli --help)
  set_tests_properties(${suffix}_cli_help_says_no_plots PROPERTIES
    PASS_REGULAR_EXPRESSION "--plot OUT.svg\\|OUT.png +not in the Windows host|skipped: ")
  add_test(NAME ${suffix}_cli_plot_refused COMMAND regfit_cli nosuch.csv --plot fit.svg)
  set_tests_properties(${suffix}_cli_plot_refused PROPERTIES
    PASS_REGULAR_EXPRESSION "regfit: error: --plot: not in the Windows host|skipped: ")
  list(APPEND tests ${suffix}_cli_help_says_no_plots ${suffix}_cli_plot_refused)

  set_tests_properties(${tests} PROPERTIES
    ENVIRONMENT "${env}" FIXTURES_REQUIRED ${suffix}_wine
    SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()

# Runs on a clean Windows: regfit.dll and system DLLs only, no MinGW
# runtime DLL (libstdc++-6, libgcc_s, libwinpthread-1).
add_test(NAME windows_cli_imports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:regfit_cli>
          "-DALLOWED=KERNEL32.DLL;MSVCRT.DLL;SHELL32.DLL;REGFIT.DLL"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_imports.cmake)
