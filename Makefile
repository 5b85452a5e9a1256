# Drives CMake: everything is built into $(BUILD_DIR) with Ninja.
#   make demo   build and run the demo program
#   make test   build everything and run every test with ctest
#   make deps   check the Debian build dependencies, installing what is missing

BUILD_DIR ?= build
CMAKE_FLAGS ?=

# Debian packages the build needs. Targets that need more add to this list.
DEB_PACKAGES = build-essential cmake ninja-build googletest

.PHONY: all deps configure build demo test clean

all: build

# Installs the missing packages when run as root; otherwise prints the
# apt-get line and stops.
deps:
	@missing=""; \
	for package in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$package 2>/dev/null | grep -q " installed$$" \
	    || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y$$missing; \
	  else \
	    echo "missing build dependencies; install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

demo: configure
	cmake --build $(BUILD_DIR) --target zvk_demo
	$(BUILD_DIR)/tools/demo/zvk-demo

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure

clean:
	rm -rf $(BUILD_DIR)
