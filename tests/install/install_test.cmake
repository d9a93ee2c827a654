# Installs the build tree into a fresh prefix, builds a small program against the installed
# package and runs it. Expects BUILD_DIR, SOURCE_DIR and WORK_DIR; CONSUMER_FLAGS (may be
# empty) are the compile and link flags the installed library needs, such as its sanitizers.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed bin/picopak share/man/man1/picopak.1 include/picopak/sprite/encoded_sprite.h
                  include/picopak/common/image.h)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run_step("configure consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer
         -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
         "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run_step("build consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_step("run consumer" ${WORK_DIR}/consumer/sprite_round_trip ${WORK_DIR}/round_trip.spr)
if(NOT EXISTS ${WORK_DIR}/round_trip.spr)
  message(FATAL_ERROR "the consumer wrote no sprite file")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
