# Thin wrapper over CMake. Each target first installs what its purpose needs (scripts/install-deps
# PURPOSE), except `install` and `all`, which never install packages.
BUILD ?= build
JOBS ?= $(shell nproc)
# Keeps the nested builds quiet about the directories they enter.
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60

.PHONY: all run test bench sanitize tsan scalar fuzz install clean format tripleview clangbox

# The tool and the library only.
TOOL_ONLY = -DPICOPAK_BUILD_TESTS=OFF -DPICOPAK_BUILD_DEMOS=OFF

all:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TOOL_ONLY) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run:
	@scripts/install-deps tool
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TOOL_ONLY) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target picopak
	@scripts/run-examples $(BUILD)/bin/picopak

test:
	@scripts/install-deps test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPICOPAK_BUILD_TESTS=ON \
	  -DPICOPAK_BUILD_DEMOS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

install:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TOOL_ONLY) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)
	@cmake --install $(BUILD) --prefix $(PREFIX)

bench:
	@scripts/install-deps bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICOPAK_BUILD_BENCH=ON \
	  $(TOOL_ONLY) >/dev/null
	@cmake --build build-bench -j$(JOBS)
	@for b in build-bench/bin/bench_*; do echo "== $$b"; $$b; done
	@echo "== bench/whole_run.sh"; bench/whole_run.sh build-bench/bin/picopak

sanitize:
	@scripts/install-deps test
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICOPAK_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j$(JOBS)

# The test suite under ThreadSanitizer, for the parallel batches and bands (without the demos,
# whose system libraries are not instrumented). A race report fails the test it happens in.
# StreamLengthIsCountedInSixtyFourBits reads over 4 GiB of pixels on one thread, more than the
# sanitizer's shadow memory can follow.
tsan:
	@scripts/install-deps test
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICOPAK_TSAN=ON \
	  -DPICOPAK_BUILD_TESTS=ON -DPICOPAK_BUILD_DEMOS=OFF >/dev/null
	@cmake --build build-tsan -j$(JOBS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j$(JOBS) \
	  -E StreamLengthIsCountedInSixtyFourBits

# The codec's portable path, which vector builds never compile: the codec's tests on it, and the
# tool's round trips through the command line.
SCALAR_TESTS = sprite_bands_test sprite_decode_test sprite_draw_test sprite_encode_fast_test \
  sprite_encode_for_decode_test sprite_encode_small_test sprite_encode_test \
  sprite_sprite_file_test cli_encode_extract_test
scalar:
	@scripts/install-deps test
	@cmake -S . -B build-scalar -DCMAKE_BUILD_TYPE=Release -DPICOPAK_SCALAR_CODEC=ON \
	  -DPICOPAK_BUILD_DEMOS=OFF >/dev/null
	@cmake --build build-scalar -j$(JOBS) --target picopak $(SCALAR_TESTS)
	@set -e; for t in $(SCALAR_TESTS); do echo "== $$t"; build-scalar/bin/$$t --gtest_brief=1; done

fuzz:
	@scripts/install-deps fuzz
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DPICOPAK_FUZZ=ON -DPICOPAK_BUILD_TESTS=OFF \
	  -DPICOPAK_BUILD_DEMOS=OFF >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@scripts/run-fuzz $(FUZZ_SECONDS) build-fuzz

format:
	@scripts/install-deps format
	@find picopak platform demos tests bench fuzz examples -name '*.cpp' -o -name '*.h' \
	  2>/dev/null | xargs clang-format -i

clean:
	@rm -rf $(BUILD) build-bench build-sanitize build-tsan build-scalar build-fuzz out

# The demos, started from the working directory their relative asset paths expect.
tripleview:
	@scripts/install-deps demos
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPICOPAK_BUILD_DEMOS=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target tripleview demo_assets
	@cd $(BUILD)/demos/run && $(abspath $(BUILD))/bin/tripleview

clangbox:
	@scripts/install-deps demos
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPICOPAK_BUILD_DEMOS=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target Clangbox demo_assets
	@cd $(BUILD)/demos/run && $(abspath $(BUILD))/bin/Clangbox
