# Builds a small C++17 program that takes picopak's source tree into its own build, with
# add_subdirectory or FetchContent (FETCH), and runs it. Expects PICOPAK_SOURCE, SOURCE_DIR,
# WORK_DIR, FETCH, GENERATOR and CONSUMER_FLAGS (may be empty).
file(REMOVE_RECURSE ${WORK_DIR})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

run_step("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/subproject -B ${WORK_DIR} -G ${GENERATOR}
         -DPICOPAK_SOURCE=${PICOPAK_SOURCE} -DPICOPAK_CONSUMER_FETCH=${FETCH}
         -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run_step("build" ${CMAKE_COMMAND} --build ${WORK_DIR} --target sprite_round_trip -j2)
run_step("run" ${WORK_DIR}/sprite_round_trip ${WORK_DIR}/round_trip.spr)
file(REMOVE_RECURSE ${WORK_DIR})
