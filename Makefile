# The two commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
FUZZ_SECONDS ?= 8

.PHONY: setup run test release asan fuzz fuzz-smoke bench package clean

setup:
	@sh scripts/setup

release: setup
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DPLICORA_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

run: release
	@./build/release/plicora

asan: setup
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DPLICORA_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)

# The fuzz smoke runs first so that ctest's summary closes the output.
test: asan
	@$(MAKE) --no-print-directory fuzz-smoke
	@cd build/asan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# libFuzzer builds of the harnesses (clang); `fuzz-smoke` runs each briefly on its seeds.
fuzz: setup
	@cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLICORA_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

fuzz-smoke: fuzz
	@sh fuzz/run-all $(FUZZ_SECONDS)

bench: release
	@sh bench/run-all

# The Debian package from the Release build: build/release/plicora_<version>_<arch>.deb.
package: release
	@cd build/release && cpack -G DEB

clean:
	@rm -rf build
