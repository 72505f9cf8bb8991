# `make run` sets everything up and starts Pellory; `make test` sets everything up and runs
# every test. Both install what they need first (scripts/bootstrap).
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all bootstrap build run test bench fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DPELLORY_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@$(BUILD)/pellory

test: build
	@scripts/run-tests $(BUILD)

bench: build
	@scripts/run-benchmarks $(BUILD)

# Not part of `make test`: builds the fuzz targets with clang in build-fuzz/ and runs each for
# FUZZ_SECONDS.
fuzz: bootstrap
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzz build-fuzz

clean:
	rm -rf $(BUILD) build-fuzz ui/dist
