# `make run` sets everything up and starts Pellory; `make test` sets everything up and runs
# every test. Both install what they need first (scripts/bootstrap). `make install` puts
# Pellory, its desktop entry and icon under PREFIX (default ~/.local) and makes it the handler
# of pellory: links; `make uninstall` takes them away again.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

.PHONY: all bootstrap build run test bench clean install uninstall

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

install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"
	@scripts/desktop-integration register "$(PREFIX)"

uninstall:
	@scripts/desktop-integration unregister "$(PREFIX)"

clean:
	rm -rf $(BUILD) ui/dist
