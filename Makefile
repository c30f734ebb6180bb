# The two entry points of the README: `make run` and `make test`.
BUILD ?= build
CMAKE_FLAGS ?=
EXAMPLE ?= examples/bracket_assembly.json
SCRIPT ?= $(BUILD)/example.tcl

.PHONY: deps configure build run test clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/bin/vedo-host $(EXAMPLE) -o $(SCRIPT)
	@echo "Script written to $(SCRIPT)"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)

clean:
	rm -rf $(BUILD)
