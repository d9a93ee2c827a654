# Installs the build tree into a fresh prefix, checks what was installed, then builds a small
# C++17 program against the installed package twice (CMake's find_package, and pkg-config) and
# runs it. Expects BUILD_DIR, SOURCE_DIR and WORK_DIR; CONSUMER_FLAGS (may be empty) are the
# compile and link flags the installed library needs, such as its sanitizers.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What users need is there; what is internal is not.
foreach(installed bin/picopak share/man/man1/picopak.1 share/licenses/picopak/LICENSE
                  include/picopak/picopak.h include/picopak/version.h
                  include/picopak/common/status.h include/picopak/common/image_view.h
                  include/picopak/sprite/encoded_sprite.h include/picopak/imagefiles/bmp_read.h
                  include/picopak/color/color_quantizer.h lib/pkgconfig/picopak.pc
                  lib/cmake/picopak/picopakConfig.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
foreach(internal common/alloc.h common/atomic_file.h common/block_arena.h common/linked_stack.h
                 sprite/best_path.h sprite/row_encoder.h sprite/pixel_span.h sprite/encode_fast.h
                 color/quantizer_samples.h color/pixel_runs.h imagefiles/file_bytes.h)
  if(EXISTS ${prefix}/include/picopak/${internal})
    message(FATAL_ERROR "an internal header was installed: ${internal}")
  endif()
endforeach()

# The CMake package.
run_step("configure consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer
         -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
         "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run_step("build consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_step("run consumer" ${WORK_DIR}/consumer/sprite_round_trip ${WORK_DIR}/round_trip.spr)
if(NOT EXISTS ${WORK_DIR}/round_trip.spr)
  message(FATAL_ERROR "the consumer wrote no sprite file")
endif()

# pkg-config, with the compiler called by hand as a Makefile would.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs picopak RESULT_VARIABLE result
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know picopak")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
run_step("build pkg-config consumer" ${CXX} -std=c++17 ${consumer_flags}
         ${SOURCE_DIR}/consumer/sprite_round_trip.cpp -o ${WORK_DIR}/pkg_config_consumer ${flags})
run_step("run pkg-config consumer" ${WORK_DIR}/pkg_config_consumer ${WORK_DIR}/pkg_config.spr)
file(REMOVE_RECURSE ${WORK_DIR})
