# Drives CMake: everything is built into $(BUILD_DIR) with Ninja.
#   make demo   build zvk-process, run its demo into $(BUILD_DIR)/demo, print the summary
#   make docs   render the filter-bank and demo plots and the page's screenshot into docs/
#   make test   build everything and run every test with ctest
#   make deps   check the Debian build dependencies, installing what is missing
#   make deps-hosts  the same for the hosts of docs/hosts.md's recipes (jalv,
#               pw-jack of pipewire-jack, lilv-utils, sox, ffmpeg)
#   make dll    cross-build the Windows DLL and plugins into $(WINDOWS_BUILD_DIR):
#               zvktech.dll, zvktech-sidechain.clap, zvktech-mono.clap, zvktech-stereo.clap, the
#               zvktech.vst3 bundle, and the installer zvktech-setup.exe (NSIS)
#   make bench  build and run the benchmarks of bench/ (not part of test)
#   make fuzz   build the slot-interface fuzzer with clang (libFuzzer, ASan,
#               UBSan) and run it for $(FUZZ_SECONDS) s on $(FUZZ_DIR)/corpus,
#               seeded from tests/fuzz/corpus
#   make tsan   build the thread stress test and the CLAP plugins' concurrency
#               test with clang under ThreadSanitizer in $(TSAN_DIR) and run them
#   make install          install into $(DESTDIR)$(PREFIX) (CMake's install rules)
#   make deb    the Debian packages (debian/, dpkg-buildpackage -b) built in a
#               copy of the tree under $(DEB_DIR), checked with lintian:
#               $(DEB_DIR)/*.deb, for apt install ./$(DEB_DIR)/*.deb
#   make smoke-pipewire   play a file through the plugin in a private PipeWire
#                         (also part of test)
#   make smoke-live       zvk-live in a private PipeWire: lift, coupling,
#                         microphone and output unplugged, echo canceller
#   make bench-live       zvk-live's CPU cost, added latency, stereo balance
#   make wasm   the module in WebAssembly and the page into $(WASM_DIR)/web
#   make bench-wasm       a frame's cost in WebAssembly against the native scalar kernel
#   make clean  remove every build directory: $(BUILD_DIR), $(WINDOWS_BUILD_DIR)
#               and the build-* directories of .ci/run
#
#   BUILD_TYPE=Release|Debug|RelWithDebInfo picks the CMake build type (the
#   default is RelWithDebInfo); CMAKE_FLAGS=-DZVK_WERROR=ON makes warnings
#   errors, as continuous integration builds.

BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
BUILD_TYPE ?=
CMAKE_FLAGS ?=
# Extra ctest arguments for make test, e.g. CTEST_FLAGS='-E host_pipewire'.
CTEST_FLAGS ?=

# Debian packages the build needs. Targets that need more add to this list.
DEB_PACKAGES = build-essential cmake ninja-build googletest pkg-config libsndfile1-dev \
  libpipewire-0.3-dev \
  lv2-dev ladspa-sdk \
  libbenchmark-dev python3-scipy \
  python3-dev pybind11-dev python3-pybind11 python3-numpy
# The DAW plugins are built on the DISTRHO Plugin Framework's sources.
DEB_PACKAGES += dpf-source
# The plugins' editor: DGL over X11 and OpenGL (without them the plugins
# are built without an editor).
DEB_PACKAGES += libx11-dev libxext-dev libgl-dev
# The manual pages as the README reads them (man -l tools/process/zvk-process.1).
DEB_PACKAGES += man-db
# The hosts the plugin tests run the plugins in, PipeWire with its own
# session manager and D-Bus among them.
PIPEWIRE_PACKAGES = pipewire pipewire-bin wireplumber dbus-daemon sox pipewire-jack
# The hosts of docs/hosts.md's recipes: jalv runs under PipeWire's JACK
# through pw-jack (pipewire-jack); lilv-utils, sox and ffmpeg run the LV2
# and LADSPA plugins offline.
HOST_PACKAGES = jalv pipewire-jack lilv-utils sox ffmpeg
# zvk-process's plot tests need matplotlib, and its long-trace plot check
# GNU time's memory report.
TEST_PACKAGES = lilv-utils sordi sox ffmpeg $(PIPEWIRE_PACKAGES) python3-matplotlib time \
  python3-pytest python3-soundfile python3-distributed
# The editor tests: a virtual X server with Mesa's software OpenGL.
TEST_PACKAGES += xvfb libgl1-mesa-dri
# A real DAW for the VST3 and LV2 plugins: Ardour and its Lua session tool.
TEST_PACKAGES += ardour
# Everything any stage of .ci/run needs, installed once before the stages
# run side by side (make print-ci-packages lists it).
TOOLCHAIN_PACKAGES = clang libclang-rt-14-dev clang-format
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine nsis
# make deb (dpkg-buildpackage and lintian) and the Python wheel in a fresh
# virtual environment (make wheel).
PACKAGING_PACKAGES = debhelper dh-python dpkg-dev fakeroot lintian python3-setuptools \
  python3-build python3-venv python3-pip python3-wheel
# The WebAssembly build, node to run it, and the headless browsers of the page's
# tests (Firefox's audio runs through PipeWire's PulseAudio server).
WEB_PACKAGES = emscripten nodejs chromium firefox-esr pipewire-pulse
WASM_DIR ?= build-wasm
PREFIX ?= /usr/local
DESTDIR ?=
# The plots of demo and docs (Debian's Python, not any other on the PATH).
PLOT_PACKAGES = python3-matplotlib
PYTHON = /usr/bin/python3
# Medians of interleaved repetitions, so that a busy moment of the machine
# does not land on one benchmark alone.
BENCH_PROGRAMS = zvk_bench_engine zvk_bench_module zvk_bench_clap zvk_bench_vst3
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true

# The fuzzer's own build: every object instrumented for coverage and the
# sanitizers; a finding stops the run and leaves crash-* in $(FUZZ_DIR).
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 3600
# The longest one input may take before it counts as a hang.
FUZZ_TIMEOUT ?= 10
# Further libFuzzer flags, e.g. a fixed -seed and -runs for a repeatable run.
FUZZ_FLAGS ?=
FUZZ_SANITIZE = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all \
  -fno-omit-frame-pointer

TSAN_DIR ?= build-tsan

# make deb: dpkg-buildpackage leaves its packages beside the tree it builds,
# so it builds a copy in $(DEB_DIR)/zvktech; without the debug-symbol
# packages, so that apt install ./$(DEB_DIR)/*.deb installs exactly the five.
DEB_DIR ?= build-deb

.PHONY: all deps deps-hosts print-ci-packages configure build demo docs test bench fuzz tsan dll clean install smoke-pipewire smoke-live bench-live deb wasm bench-wasm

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

deps-hosts:
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(HOST_PACKAGES)"

print-ci-packages:
	@echo $(DEB_PACKAGES) $(TEST_PACKAGES) $(PLOT_PACKAGES) $(TOOLCHAIN_PACKAGES) $(WINDOWS_PACKAGES) \
	  $(PACKAGING_PACKAGES) $(WEB_PACKAGES)

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(if $(BUILD_TYPE),-DCMAKE_BUILD_TYPE=$(BUILD_TYPE)) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

demo: configure
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(PLOT_PACKAGES)"
	cmake --build $(BUILD_DIR) --target zvk-process
	$(BUILD_DIR)/tools/process/zvk-process --demo $(BUILD_DIR)/demo

docs: configure
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(PLOT_PACKAGES)"
	cmake --build $(BUILD_DIR) --target zvk-bank zvk-process
	$(BUILD_DIR)/tools/bank/zvk-bank --all > $(BUILD_DIR)/bank.json
	$(PYTHON) tools/plot/plot_bank.py $(BUILD_DIR)/bank.json docs/bank.png
	$(BUILD_DIR)/tools/process/zvk-process -q --no-plots --demo $(BUILD_DIR)/demo
	$(BUILD_DIR)/tools/bank/zvk-bank 48000 > $(BUILD_DIR)/bank-48000.json
	$(PYTHON) tools/plot/plot_trace.py $(BUILD_DIR)/demo/demo-trace.csv docs/demo.png \
	  --title "zvk-process demo: speech-like primary, rising and falling rumble" \
	  --bank $(BUILD_DIR)/bank-48000.json
	cmake --build $(BUILD_DIR) --target clap_editor_tests
	ZVK_EDITOR_SCREENSHOT=$(BUILD_DIR)/editor.ppm bash tests/daw/with_xvfb.sh \
	  $(BUILD_DIR)/tests/daw/clap_editor_tests --gtest_filter='*DrawsTheLift*'
	$(PYTHON) -c "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])" \
	  $(BUILD_DIR)/editor.ppm docs/editor.png
	@$(MAKE) --no-print-directory wasm
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="chromium sox"
	node tests/web/page_test.mjs $(WASM_DIR)/web $(BUILD_DIR)/tools/process/zvk-process \
	  $(WASM_DIR)/page-test
	cp $(WASM_DIR)/page-test/offline-demo.png docs/web.png

# The test packages come with the build's, before configuring, so that
# nothing a test needs arrives after the build has looked for it.
test: DEB_PACKAGES += $(TEST_PACKAGES)
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure $(CTEST_FLAGS)

# DESTDIR stages the tree elsewhere; `cmake --install build --prefix DIR`
# does the same without make.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Lintian's tags that remain are explained in debian/*.lintian-overrides;
# any other warning or error fails the build.
deb:
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(DEB_PACKAGES) $(PACKAGING_PACKAGES)"
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/zvktech
	tar -cf - --exclude='./build' --exclude='./build-*' --exclude=./.git --exclude='./obj-*' . \
	  | tar -xf - -C $(DEB_DIR)/zvktech
	cd $(DEB_DIR)/zvktech && DEB_BUILD_OPTIONS="$(DEB_BUILD_OPTIONS) noddebs" dpkg-buildpackage -b -us -uc
	lintian --fail-on error,warning --info $(DEB_DIR)/*.changes

# zvk-live in a private PipeWire: every scenario, the sound measured as it
# leaves the graph (the ones that need a quiet machine are not in test).
LIVE_SCENARIOS = step silent coupling replug retune echo output control calibrate stop
smoke-live: build
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(PIPEWIRE_PACKAGES) python3-scipy"
	@for scenario in $(LIVE_SCENARIOS); do \
	  echo "== zvk-live $$scenario"; bash tests/live/live_pipewire_test.sh $$scenario $(BUILD_DIR) || exit 1; \
	done

smoke-pipewire: build
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(PIPEWIRE_PACKAGES)"
	bash tests/plugins/pipewire_smoke.sh $(BUILD_DIR)

# The stereo mode's image: six programmes against rising noise, the balance
# of two instances against the linked stereo mode's (bench/stereo_image.cc).
.PHONY: stereo-image
stereo-image: configure
	cmake --build $(BUILD_DIR) --target zvk_stereo_image
	$(BUILD_DIR)/bench/zvk_stereo_image

bench: configure
	cmake --build $(BUILD_DIR) --target $(BENCH_PROGRAMS)
	@for program in $(BENCH_PROGRAMS); do \
	  echo "== $$program"; $(BUILD_DIR)/bench/$$program $(BENCH_FLAGS) || exit 1; \
	done
	@if grep -q zvktech_python_package $(BUILD_DIR)/build.ninja; then \
	  cmake --build $(BUILD_DIR) --target zvktech_python_package && echo "== python_bench" && \
	  PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) bench/python_bench.py; \
	else echo "== python_bench: left out, the Python package is not built"; fi
	@if grep -q zvk_batch_corpus $(BUILD_DIR)/build.ninja; then \
	  cmake --build $(BUILD_DIR) --target zvk-process zvk_batch_corpus && \
	  echo "== corpus_throughput" && $(PYTHON) bench/corpus_throughput.py --build $(BUILD_DIR); \
	else echo "== corpus_throughput: left out, zvk-process is not built"; fi

fuzz:
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="clang libclang-rt-14-dev cmake ninja-build googletest"
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS="$(FUZZ_SANITIZE)" -DCMAKE_CXX_FLAGS="$(FUZZ_SANITIZE)" \
	  -DZVK_FUZZ=ON -DZVK_BUILD_TOOLS=OFF -DZVK_BUILD_PLUGINS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) --target zvk_slot_fuzzer
	mkdir -p $(FUZZ_DIR)/corpus
	ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(FUZZ_DIR)/tests/fuzz/zvk_slot_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) \
	  -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_FLAGS) $(FUZZ_DIR)/corpus tests/fuzz/corpus

tsan:
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="clang libclang-rt-14-dev cmake ninja-build googletest dpf-source"
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DZVK_SANITIZER_IN_EXECUTABLE=ON \
	  -DZVK_BUILD_TOOLS=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) --target stress_tests clap_hostile_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_DIR)/tests/stress_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_DIR)/tests/daw/clap_hostile_tests \
	  --gtest_filter='ClapHostile.InstancesComeAndGoWhileAnotherProcesses'

# mingw-w64, posix thread variant; the tests of this build run under Wine
# (bash .ci/windows.sh).
dll:
	$(MAKE) deps DEB_PACKAGES="g++-mingw-w64-x86-64-posix cmake ninja-build googletest dpf-source nsis"
	cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DZVK_BUILD_TOOLS=OFF
	cmake --build $(WINDOWS_BUILD_DIR) --target zvktech zvk_clap_sidechain zvk_clap_mono zvk_clap_stereo zvk_vst3 \
	  zvktech_installer

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) build-*/

# The module in WebAssembly with emscripten (scalar kernel), the engine's
# tests for node and the page in $(WASM_DIR)/web (docs/web.md).
WASM_CMAKE = cmake -S . -B $(WASM_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZVK_BUILD_TOOLS=OFF -DZVK_BUILD_PLUGINS=OFF -DZVK_FAST_PATH=OFF
wasm:
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="emscripten nodejs cmake ninja-build googletest"
	$(WASM_CMAKE) $(CMAKE_FLAGS)
	cmake --build $(WASM_DIR)

# A frame's cost in WebAssembly under node against the native scalar kernel.
bench-wasm: wasm
	cmake -S . -B build-bench-scalar -G Ninja -DCMAKE_BUILD_TYPE=Release -DZVK_FAST_PATH=OFF \
	  -DZVK_BUILD_TOOLS=OFF -DZVK_BUILD_PLUGINS=OFF -DZVK_BUILD_TESTS=OFF
	cmake --build build-bench-scalar --target zvk_frame_cost
	cmake --build $(WASM_DIR) --target zvk_frame_cost
	bash bench/wasm_cost.sh build-bench-scalar $(WASM_DIR)

# zvk-live's measurements (not tests): the balance shift of its two channels,
# the leveller's own CPU cost, and the running client's CPU cost and added
# latency at quantum 256 and 1024 in a private PipeWire session.
bench-live: build
	cmake --build $(BUILD_DIR) --target zvk_live_image zvk_live_cost
	$(BUILD_DIR)/tools/live/zvk_live_image
	bash bench/live_cpu.sh $(BUILD_DIR)
