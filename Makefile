# The two commands of the README, and the builds that CI adds.
#   make run     builds modpeek (Release) and lists the bundled sample object file
#   make test    builds modpeek and its tests and runs every test
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
WERROR  ?= OFF
CMAKE_FLAGS ?=

.PHONY: all run test test-sanitize fuzz install clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DMODPEEK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: all
	cd samples && ../$(BUILD)/modpeek HELLO

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DMODPEEK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)"

# The fuzz target (clang, libFuzzer, sanitizers) for FUZZ_SECONDS on FUZZ_JOBS
# workers; installs clang when it is missing.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1
fuzz:
	fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_JOBS)

PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize build-fuzz
