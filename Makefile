# Thin wrapper around CMake.
#   make             Release binaries in build/bin/ (trussdecomp, trussdyn)
#   make test        sanitized build in build-test/, then the whole suite through CTest
#   make test-heavy  the opt-in heavier random sweeps
#   make test-tsan   ThreadSanitizer build in build-tsan/, then both programs' parallel tests
#   make demo        run the main job on examples/
#   make bench       benchmarks against igraph (skips what is missing)
#   make bench-large adds the large R-MAT graphs
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test test-heavy test-tsan demo bench bench-large clean

all:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRUSS_SANITIZE=ON -DTRUSS_TESTS=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

test-heavy:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRUSS_SANITIZE=ON -DTRUSS_TESTS=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && TRUSS_HEAVY=1 ctest --output-on-failure -j $(JOBS)

# libgomp is not instrumented; tests/tsan.supp says what that costs.
test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRUSS_TSAN=ON -DTRUSS_TESTS=ON
	cmake --build build-tsan -j $(JOBS) --target trussdecomp_tests trussdyn_tests cli_tests
	cd build-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" \
	  ctest --output-on-failure -j $(JOBS) \
	  -R '^((ParallelTruss|TrussdecompThreads|ParallelReader|ParallelLoad|ParallelBuild|ParallelReload|ThreadsCli)\.|CommunityTest\.(BatchesOnThreads|SearchersDoNot)|(SupportTruss|OrderTruss)\.BuildIsTheSameAtAnyThreadCount)'

demo: all
	sh examples/demo.sh build/bin

bench: all
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTRUSS_BENCH=ON
	cmake --build build -j $(JOBS)
	sh bench/run.sh build

bench-large: all
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTRUSS_BENCH=ON
	cmake --build build -j $(JOBS)
	BENCH_LARGE=1 sh bench/run.sh build

clean:
	rm -rf build build-test build-tsan
