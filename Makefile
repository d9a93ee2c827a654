# Thin wrapper over CMake. `make test` and `make run` install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
# Keeps the nested builds quiet about the directories they enter.
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps configure build test run bench sanitize fuzz install clean format

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

run: build
	@scripts/run-examples $(BUILD)/bin/picopak

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICOPAK_BUILD_BENCH=ON \
	  -DPICOPAK_BUILD_TESTS=OFF -DPICOPAK_BUILD_DEMOS=OFF >/dev/null
	@cmake --build build-bench -j$(JOBS)
	@for b in build-bench/bin/bench_*; do echo "== $$b"; $$b; done

sanitize: deps
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICOPAK_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j$(JOBS)

FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DPICOPAK_FUZZ=ON -DPICOPAK_BUILD_TESTS=OFF \
	  -DPICOPAK_BUILD_DEMOS=OFF >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@scripts/run-fuzz $(FUZZ_SECONDS) build-fuzz

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

format:
	@find picopak platform demos tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | \
	  xargs clang-format -i

clean:
	@rm -rf $(BUILD) build-bench build-sanitize build-fuzz out

# The demos, started from the working directory their relative asset paths expect.
.PHONY: tripleview clangbox
tripleview: configure
	@cmake --build $(BUILD) -j$(JOBS) --target tripleview demo_assets
	@cd $(BUILD)/demos/run && $(abspath $(BUILD))/bin/tripleview

clangbox: configure
	@cmake --build $(BUILD) -j$(JOBS) --target Clangbox demo_assets
	@cd $(BUILD)/demos/run && $(abspath $(BUILD))/bin/Clangbox
