# make test  : set-up, build, every test, the sanitizer run and the fuzz run
# make demo  : set-up, build, and play (and capture) the built-in sample
# make install [PREFIX=/usr/local] [DESTDIR=...], make uninstall
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
WERROR     := $(if $(CI),ON,OFF)

.PHONY: all deps build test unit asan fuzz bench demo clean install uninstall

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCINERUN_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# What the demo runs: the player, the libraries it opens and the sample.
DEMO_TARGETS := cinerun vcapture imgpack kestra_zfx

unit: build
	cd $(BUILD) && CINERUN_VIDEO=none CINERUN_AUDIO=none ctest --output-on-failure -j $(JOBS) --timeout 600

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCINERUN_SANITIZE=ON -DCINERUN_BENCH=OFF -DCINERUN_WERROR=$(WERROR) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && CINERUN_VIDEO=none CINERUN_AUDIO=none \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE desktop

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCINERUN_FUZZ=ON -DCINERUN_BENCH=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	scripts/run-bench.sh $(BUILD)

# The sample is made by the build; the demo plays it in a fresh directory.
# It builds only what it runs, so the tests and benchmarks wait for make test.
demo: deps
	cmake -S . -B $(BUILD) -DCINERUN_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	rm -rf $(BUILD)/demo
	mkdir -p $(BUILD)/demo
	cp $(BUILD)/samples/kestra.zfx $(BUILD)/demo/kestra.zfx
	cd $(BUILD)/demo && $(abspath $(BUILD))/bin/cinerun kestra.zfx
	@echo "kestra.avi is in $(abspath $(BUILD))/demo/kestra.avi"

test: unit asan fuzz

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	dist/uninstall.sh $(BUILD)/install_manifest.txt "$(DESTDIR)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
