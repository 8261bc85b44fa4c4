# Runs velmora-validate as a user would and checks its exit status, what it
# prints and the files of the report.
# cmake -DPROGRAM=<velmora-validate> -DWORK_DIR=<dir> "-DARGUMENTS=a|b|..." -DEXPECTED_STATUS=<n>
#       [-DEXPECTED_OUTPUT=<regex>] [-DEXPECTED_FILES=a|b|...] -P check_validate_run.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
set(ENV{QT_QPA_PLATFORM} "offscreen")
execute_process(COMMAND "${PROGRAM}" ${arguments}
                WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL EXPECTED_STATUS)
  message(FATAL_ERROR "expected exit status ${EXPECTED_STATUS}, got '${status}'\n${output}\n${errors}")
endif()
if(DEFINED EXPECTED_OUTPUT AND NOT "${output}${errors}" MATCHES "${EXPECTED_OUTPUT}")
  message(FATAL_ERROR "output does not match '${EXPECTED_OUTPUT}':\n${output}\n${errors}")
endif()
if(DEFINED EXPECTED_FILES)
  string(REPLACE "|" ";" files "${EXPECTED_FILES}")
  foreach(name IN LISTS files)
    if(NOT EXISTS "${WORK_DIR}/${name}")
      message(FATAL_ERROR "the report lacks ${name}")
    endif()
    file(SIZE "${WORK_DIR}/${name}" size)
    if(size EQUAL 0)
      message(FATAL_ERROR "${name} is empty")
    endif()
  endforeach()
  # No temporary file is left behind by the atomic writes.
  file(GLOB_RECURSE leftovers "${WORK_DIR}/*.tmp*")
  if(leftovers)
    message(FATAL_ERROR "temporary files left: ${leftovers}")
  endif()
endif()
message(STATUS "${output}")
