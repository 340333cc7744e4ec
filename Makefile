# Quillmere: `make run` starts the program, `make test` runs every test.
# Both do the whole set-up first (Debian packages, npm packages, builds).
BUILD_DIR := build/cmake
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup ui build run test lint format test-native test-ui test-browser test-desktop test-package test-reliability test-sync bench clean install package

setup:
	@bash scripts/setup.sh

ui:
	cd ui && npm run build

# WERROR=ON or OFF turns warnings into errors for the program's own code; left
# unset, the build keeps what it was configured with last. `make test` builds
# with it on, as CI does.
WERROR ?=
build: setup ui
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DQUILLMERE_WERROR=$(WERROR)) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh

test: WERROR = ON
test: build
	@bash scripts/test.sh

# The format and lint gates alone (also the first suite of `make test`), and
# the fixes for what they check.
lint:
	@bash scripts/lint.sh
format:
	@bash scripts/lint.sh --fix

# One suite at a time (after `make build`).
test-native:
	@bash scripts/test.sh native
test-ui:
	@bash scripts/test.sh ui
test-browser:
	@bash scripts/test.sh browser
test-desktop:
	@bash scripts/test.sh desktop
test-package:
	@bash scripts/test.sh package
test-sync:
	@bash scripts/test.sh sync

# The program with its pages, desktop entry, icons, metadata and manual page
# under PREFIX (DESTDIR is honoured too): make install PREFIX=$$HOME/.local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# build/quillmere_<version>_<arch>.deb
package: build
	cmake --build $(BUILD_DIR) --target package

# The reliability suite in full: more trials, longer fuzzing.
test-reliability: build
	@bash tests/reliability/run.sh long

bench: build
	@bash bench/run.sh

clean:
	rm -rf build ui/dist
