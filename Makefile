# The two commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
FUZZ_SECONDS ?= 8

.PHONY: setup run test release asan fuzz fuzz-smoke fuzz-seeds bench package format format-check clean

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

# The fuzz smoke runs first. The format check is a step of its own after the tests, so that a
# format slip never hides their results; the target fails when either fails.
test: asan
	@$(MAKE) --no-print-directory fuzz-smoke
	@status=0; \
	(cd build/asan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)) || status=1; \
	$(MAKE) --no-print-directory format-check || status=1; \
	exit $$status

# clang-format with .clang-format over every C++ source and header (build/ left out).
format: setup
	@sh scripts/format

format-check: setup
	@sh scripts/format --check

# libFuzzer builds of the harnesses (clang); `fuzz-smoke` runs each briefly on its seeds.
fuzz: setup
	@cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLICORA_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

fuzz-smoke: fuzz
	@sh fuzz/run-all $(FUZZ_SECONDS)

# The seeds of fuzz/corpus/ that are made, not written by hand, written again (after a change
# to a format the harnesses read).
fuzz-seeds: asan
	@./build/asan/fuzz/write_fuzz_seeds fuzz/corpus

bench: release
	@sh bench/run-all

# The Debian package from the Release build: build/release/plicora_<version>_<arch>.deb,
# then lintian on it, which must report nothing.
package: release
	@rm -f build/release/plicora_*.deb
	@cd build/release && cpack -G DEB
	@sh scripts/check-package build/release/plicora_*.deb

clean:
	@rm -rf build
