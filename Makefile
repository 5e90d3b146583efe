# Two commands a newcomer needs: `make run` and `make test`. Each first installs whatever it
# needs and is missing (tools/install-deps.sh); `make run` needs none of the test tools.
BUILD ?= build
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build run test test-sanitize fuzz bench bench-readout bench-scan bench-record \
	bench-headless bench-python bench-mqtt clean format install package

all: build

# The tests are configured when GoogleTest is installed; `make test` insists on them.
build:
	bash tools/install-deps.sh run
	$(CONFIGURE) -DKESTOVAN_TESTS=AUTO
	cmake --build $(BUILD) -j $(JOBS)

run:
	bash tools/install-deps.sh run
	$(CONFIGURE) -DKESTOVAN_TESTS=AUTO
	cmake --build $(BUILD) -j $(JOBS) --target kestovan t417sim
	$(BUILD)/kestovan --simulate $(ARGS)

test:
	bash tools/install-deps.sh test
	$(CONFIGURE) -DKESTOVAN_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# `make test` also runs each fuzz target briefly when clang++ links libFuzzer (the targets carry
# both sanitizers already, so the sanitizer build leaves them out). `make fuzz` runs them for
# real: FUZZ_SECONDS each, FUZZ_JOBS side by side, corpora growing in $(FUZZ_BUILD)/runs.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz:
	bash tools/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVAN_FUZZ_BUILD=ON \
		-DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash tests/fuzz/fuzz_all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of its own (Debug: quicker to build, and nothing optimised away from the checks).
SANITIZE_BUILD ?= build-sanitize
test-sanitize:
	bash tools/install-deps.sh test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKESTOVAN_TESTS=ON \
		-DKESTOVAN_SANITIZE=ON -DKESTOVAN_FUZZ=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs what `make` built: `sudo make install`, or `make install PREFIX=~/.local`; DESTDIR is
# honoured. It builds what changed, but never configures, so a root install leaves the build
# folder to its owner.
PREFIX ?= /usr/local
install:
	@test -f $(BUILD)/CMakeCache.txt || { echo "make install: run make first" >&2; exit 1; }
	cmake --build $(BUILD) -j $(JOBS) --target kestovan t417sim \
		$$(test -f $(BUILD)/CPackPythonConfig.cmake && echo kestovan_python)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian packages, $(BUILD)/kestovan_<version>_<arch>.deb and the Python module's
# $(BUILD)/python3-kestovan_<version>_<arch>.deb, checked by lintian; the manual pages and the
# systemd unit are linted on the way.
package:
	bash tools/install-deps.sh package
	$(CONFIGURE) -DKESTOVAN_TESTS=AUTO
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack
	cd $(BUILD) && cpack --config CPackPythonConfig.cmake
	bash packaging/check-package.sh $(BUILD)
	bash packaging/python/check-package.sh $(BUILD)

bench: build
	bash bench/waiting_cpu.sh $(BUILD) 20
	bash bench/readout.sh $(BUILD) 30
	bash bench/scan.sh $(BUILD) 60

bench-readout: build
	bash bench/readout.sh $(BUILD) 30

bench-scan: build
	bash bench/scan.sh $(BUILD) 60

bench-headless: build
	bash bench/headless.sh $(BUILD) 30 60

bench-python: build
	bash bench/python.sh $(BUILD) 30 3

bench-mqtt: build
	bash bench/mqtt.sh $(BUILD) 30

bench-record: build
	bash bench/readout_record.sh $(BUILD) 30 3

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
