# Runs PROGRAM with ARGS (separated by |) and checks its exit status
# (STATUS) and what it printed, standard output and error together
# (OUTPUT, a regular expression): a sanitizer's report fails the test.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result STREQUAL "${STATUS}" OR NOT output MATCHES "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} ${args}: exit ${result} (want ${STATUS}), printed:\n${output}")
endif()
