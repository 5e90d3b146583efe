# Two commands a newcomer needs: `make run` and `make test`. Each first installs whatever it
# needs and is missing (tools/install-deps.sh); `make run` needs none of the test tools.
BUILD ?= build
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build run test bench bench-readout bench-scan bench-record clean format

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

bench: build
	bash bench/waiting_cpu.sh $(BUILD) 20
	bash bench/readout.sh $(BUILD) 30
	bash bench/scan.sh $(BUILD) 60

bench-readout: build
	bash bench/readout.sh $(BUILD) 30

bench-scan: build
	bash bench/scan.sh $(BUILD) 60

bench-record: build
	bash bench/readout_record.sh $(BUILD) 30 3

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
