# Orvane Pellan: `make run` builds and starts the program, `make test` runs
# every test, `make bench` the benchmarks. Each does its own set-up on a fresh
# Debian 12 machine.
SHELL := /bin/bash
BUILD := build
NATIVE := $(BUILD)/native
DIST := $(BUILD)/dist
BIN := $(NATIVE)/orvane-pellan
JOBS ?= $(shell nproc)

# Debian packages the build, the program and the tests need.
DEB_PACKAGES := build-essential cmake pkg-config \
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libglib2.0-dev \
  libssl-dev libdbus-1-dev libudev-dev libwayland-dev libx11-dev libxi-dev \
  libcurl4-openssl-dev libbrotli-dev nlohmann-json3-dev libgtest-dev libgmock-dev \
  webkit2gtk-driver xvfb xauth openbox dbus zenity umockdev fonts-noto-cjk openssl \
  python3-dbus python3-gi tinyproxy curl clang xdotool x11-utils

.PHONY: all setup deps npm dbusmock web native build run test test-native test-web test-peers test-e2e bench fuzz clean

all: build

setup: deps npm dbusmock

# python3-dbusmock for the Bluetooth tests' mock BlueZ. The package depends on dbus-x11, which must not
# be installed, so its Python files are unpacked into the build folder instead.
DBUSMOCK := $(BUILD)/dbusmock
dbusmock: $(DBUSMOCK)/.stamp

$(DBUSMOCK)/.stamp:
	@rm -rf $(DBUSMOCK) && mkdir -p $(DBUSMOCK)/deb
	cd $(DBUSMOCK)/deb && { apt-get download python3-dbusmock 2>/dev/null || \
	  { sudo=; [ "$$(id -u)" = 0 ] || sudo=sudo; $$sudo apt-get update -qq && apt-get download python3-dbusmock; }; }
	dpkg-deb -x $(DBUSMOCK)/deb/python3-dbusmock_*.deb $(DBUSMOCK)
	@touch $@

# Installs only what is missing; apt-get needs root (or sudo).
deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:" $$missing; \
	  sudo=; [ "$$(id -u)" = 0 ] || sudo=sudo; \
	  $$sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@command -v node >/dev/null && [ "$$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ] || \
	  { echo "Node.js 20 or newer is needed"; exit 1; }

npm: node_modules/.package-lock.json

node_modules/.package-lock.json: package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

web: npm
	npx vite build --logLevel warn
	@touch $(DIST)/.stamp

native: web
	cmake -S . -B $(NATIVE) -DPELLAN_DIST=$(abspath $(DIST)) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

build: setup native

run: build
	./$(BIN)

# Each stage is a make of its own, so that it can be timed; the first that fails stops the rest, and
# the times so far are printed either way.
TEST_STAGES := set-up:setup build:native native:test-native web:test-web peers:test-peers end_to_end:test-e2e

test:
	@times=; failed=; \
	for stage in $(TEST_STAGES); do \
	  name=$${stage%%:*}; name=$${name//_/ }; start=$$SECONDS; \
	  $(MAKE) --no-print-directory $${stage#*:} || failed=$$name; \
	  times="$$times$${times:+, }$$name $$((SECONDS - start)) s"; \
	  [ -z "$$failed" ] || break; \
	done; \
	echo "make test: $$times"; \
	if [ -n "$$failed" ]; then echo "make test: the $$failed stage failed"; exit 1; fi

test-native:
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

# One worker per core: the runners' own default leaves a core to a main process that mostly waits,
# which on a two-core machine halves the suite's pace.
test-web:
	npx vitest run --maxWorkers=$(JOBS)

test-peers:
	node --test --test-concurrency=$(JOBS) tests/peers/ tests/e2e/harness/

test-e2e:
	node tests/e2e/run.mjs

bench: build
	node bench/run.mjs

# libFuzzer programs in a clang build of their own, each run FUZZ_SECONDS on its kept corpus. New
# inputs go to $(FUZZ)/corpus/<target>, what fails to $(FUZZ)/findings/<target>; a finding that is
# mended is kept in tests/fuzz/corpus/<target>, which the native tests replay.
FUZZ := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := commands tlog_paths assets

# The programs link the core of the ordinary build.
fuzz: deps
	cmake -S . -B $(NATIVE) -DPELLAN_DIST=$(abspath $(DIST)) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS) --target pellan_core pellan_framework
	cmake -S . -B $(FUZZ) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELLAN_FUZZ=ON \
	  -DPELLAN_CORE_BUILD=$(abspath $(NATIVE)) >/dev/null
	cmake --build $(FUZZ) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@failed=; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ)/corpus/$$t $(FUZZ)/findings/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ)/fuzz_$$t $(FUZZ)/corpus/$$t tests/fuzz/corpus/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -artifact_prefix=$(FUZZ)/findings/$$t/ -print_final_stats=1 || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: findings in$$failed (see $(FUZZ)/findings)"; exit 1; fi

clean:
	rm -rf $(BUILD)
