# Two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test bench bench-readout bench-record clean format

all: build

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/kestovan --simulate $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/waiting_cpu.sh $(BUILD) 20
	bash bench/readout.sh $(BUILD) 30

bench-readout: build
	bash bench/readout.sh $(BUILD) 30

bench-record: build
	bash bench/readout_record.sh $(BUILD) 30 3

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
