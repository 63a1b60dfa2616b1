# Runs the probe fuzz target (PROBE) over a corpus holding one input that fails an
# assertion and one that does not, in a fresh folder WORK: the run must stop with the
# assertion's report and leave exactly the failing input as a crash file.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(WRITE ${WORK}/corpus/fine "fine")
file(WRITE ${WORK}/corpus/trips "!trips")
execute_process(COMMAND ${PROBE} -runs=0 -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the probe passed an input that fails an assertion:\n${out}")
endif()
if(NOT out MATCHES "Assertion: size == 0 \\|\\| data\\[0\\] != '!'")
  message(FATAL_ERROR "no assertion report in the probe's output:\n${out}")
endif()
file(GLOB crashes ${WORK}/artifacts/crash-*)
list(LENGTH crashes n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one crash file, found ${n} (${crashes}):\n${out}")
endif()
file(READ ${crashes} kept)
if(NOT kept STREQUAL "!trips")
  message(FATAL_ERROR "the crash file holds \"${kept}\", not the failing input")
endif()
