# Quillmere: `make run` starts the program, `make test` runs every test.
# Both do the whole set-up first (Debian packages, npm packages, builds).
BUILD_DIR := build/cmake
JOBS ?= $(shell nproc)

.PHONY: setup ui build run test test-native test-ui test-browser test-desktop test-reliability bench clean

setup:
	@bash scripts/setup.sh

ui:
	cd ui && npm run build

build: setup ui
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

# One suite at a time (after `make build`).
test-native:
	@bash scripts/test.sh native
test-ui:
	@bash scripts/test.sh ui
test-browser:
	@bash scripts/test.sh browser
test-desktop:
	@bash scripts/test.sh desktop

# The reliability suite in full: more trials, longer fuzzing (make test runs a short form).
test-reliability: build
	@bash tests/reliability/run.sh long

bench: build
	@bash bench/run.sh

clean:
	rm -rf build ui/dist
