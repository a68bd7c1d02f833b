# Plenvo: `make run` builds the program alone and starts it, `make test` builds
# and runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps configure build run test test-asan fuzz bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPLENVO_BUILD_TESTS=ON -DPLENVO_BUILD_BENCH=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs: no test or benchmark target is configured or
# built (the same build folder serves `make test` afterwards).
run:
	@scripts/install-deps --run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPLENVO_BUILD_TESTS=OFF -DPLENVO_BUILD_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target plenvo
	./$(BUILD)/plenvo

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(JOBS)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_BUILD ?= build-asan
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVO_BUILD_BENCH=OFF \
		-DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
		-DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
		ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
		ctest --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS (default 60) each, in parallel on the
# cores; needs clang. Findings: $(FUZZ_BUILD)/fuzz/findings/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVO_FUZZ=ON \
		-DPLENVO_BUILD_TESTS=OFF -DPLENVO_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target plenvo_fuzz_all
	fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

bench: build
	@scripts/install-deps --bench
	@set -e; for b in $(BUILD)/bench/bench_*; do \
		[ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
