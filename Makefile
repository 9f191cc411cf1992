# The two commands of the README, and the builds that CI adds.
#   make run      builds modpeek (Release) and lists the bundled sample object file
#   make install  builds modpeek and installs it with its manual page, the JSON
#                 Schema and the bash and zsh completions
#   make package  builds modpeek and its Debian package (CPack) in the build folder
#   make test     builds modpeek and its tests (GoogleTest) and runs every test
#   make mutate   the standing mutation campaign over the corpus, under the sanitizers
# run and install configure the build without the tests, so they need no
# GoogleTest; test configures the same build folder with them. Each first
# installs the Debian packages it needs that are missing, where it may
# (scripts/packages.sh; PACKAGES=no passes over that step).
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
WERROR  ?= OFF
CMAKE_FLAGS ?=

PACKAGES ?= yes
ensure_packages = $(if $(filter yes,$(PACKAGES)),sh scripts/packages.sh $(1))

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DMODPEEK_WERROR=$(WERROR) $(CMAKE_FLAGS)

.PHONY: all run test test-sanitize mutate fuzz fuzz-long install package clean

all:
	$(call ensure_packages,build)
	$(CONFIGURE) -DMODPEEK_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: all
	cd samples && $(abspath $(BUILD))/modpeek HELLO

test:
	$(call ensure_packages,test)
	$(CONFIGURE) -DMODPEEK_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DMODPEEK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)"

# The standing mutation campaign under AddressSanitizer and
# UndefinedBehaviorSanitizer (the build folder of test-sanitize): every corpus
# file mutated MUTATE_ROUNDS times in each of six ways, each copy listed under
# the next of every option set and view; a status outside the program's, an
# output past its bound, a run past 5 s or 2 GB is a finding, saved in
# build-sanitize/mutation-findings/. MUTATE_SECONDS (0: none) stops it sooner.
MUTATE_ROUNDS  ?= 100
MUTATE_SECONDS ?= 0
CORPUS         ?= $(abspath ../shared/corpus)
mutate:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODPEEK_SANITIZE=ON -DMODPEEK_TESTS=ON -DMODPEEK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS) --target mutations
	build-sanitize/tests/mutations --campaign --rounds $(MUTATE_ROUNDS) --seconds $(MUTATE_SECONDS) \
	  --findings build-sanitize/mutation-findings $(CORPUS)

# The fuzz targets (clang, libFuzzer, sanitizers) for FUZZ_SECONDS in all, or
# only FUZZ_TARGET for FUZZ_SECONDS, on FUZZ_JOBS workers; installs clang when
# it is missing. WERROR=ON makes clang's warnings errors there too.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1
FUZZ_TARGET  ?=
fuzz:
	MODPEEK_WERROR=$(WERROR) fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGET)

# A long campaign: FUZZ_LONG_SECONDS (an hour) of each target, or only
# FUZZ_TARGET, on every core; the findings (crashes, time-outs past 5 s,
# listings past their bound) in build-fuzz/findings/TARGET/.
FUZZ_LONG_SECONDS ?= 3600
fuzz-long:
	MODPEEK_WERROR=$(WERROR) fuzz/run.sh --long $(FUZZ_LONG_SECONDS) $(FUZZ_TARGET)

PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

package: all
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf build build-sanitize build-fuzz
