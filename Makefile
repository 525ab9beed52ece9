# The two commands of the README, and the rest of the project's chores.
MAKEFLAGS += --no-print-directory
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all setup configure build example install check test sanitize bench fuzz clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Renders the bundled example template with the bundled configuration; builds
# the executable alone, not the tests.
example: configure
	@cmake --build $(BUILD) -j $(JOBS) --target divovo-cli
	@cd examples && ../$(BUILD)/divovo-cli --config config.yaml -t greeting.tmpl

# The executable alone, installed as $(PREFIX)/bin/divovo-cli.
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target divovo-cli
	@cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole test suite: the release build, then the same tests under the
# address and undefined-behaviour sanitizers.
check: test sanitize

sanitize: setup
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DDIVOVO_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench:
	@DIVOVO_SETUP_BENCH=1 scripts/setup.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DDIVOVO_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@bench/run.sh $(BUILD)

fuzz:
	@fuzz/run.sh

clean:
	rm -rf $(BUILD) $(BUILD)-asan
