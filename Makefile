# `make run` sets everything up and starts Pellory; `make test` sets everything up and runs
# every test. Both install what they need first (scripts/bootstrap). `make install` puts
# Pellory, its desktop entry and icon under PREFIX (default ~/.local) and makes it the handler
# of pellory: links; `make uninstall` takes them away again. `make deb` makes the Debian package.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= $(HOME)/.local

.PHONY: all bootstrap build run test bench fuzz tour clean install uninstall deb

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

# The README's pictures of a first run (docs/tour/), taken from the real window.
tour: build
	@scripts/tour $(BUILD)

# Not part of `make test`: builds the fuzz targets with clang in build-fuzz/ and runs each for
# FUZZ_SECONDS.
fuzz: bootstrap
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzz build-fuzz

install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"
	@scripts/desktop-integration register "$(PREFIX)"

# The Debian package of this build, $(BUILD)/pellory-desktop_<version>_<arch>.deb.
deb: build
	@scripts/package-deb $(BUILD)

uninstall:
	@scripts/desktop-integration unregister "$(PREFIX)"

clean:
	rm -rf $(BUILD) build-fuzz ui/dist
