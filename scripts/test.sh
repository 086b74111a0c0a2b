#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test on a private test desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
# The builds below take about 4 GB of disk; the log says how much there was.
df -h . | sed -n 2p
./scripts/deps.sh
./scripts/build.sh
./scripts/with-test-desktop.sh ctest --test-dir build --output-on-failure -j "$(nproc)"
# The page on its own: its rules under Vitest, the built page in Debian's chromium.
(cd ui && npx vitest run && npx playwright test)
# The runtime's primitives carry every dictation: run their tests under the thread sanitizer too.
cmake -S . -B build-tsan -G Ninja -DVEKORA_TSAN=ON -DVEKORA_BENCH=OFF >/dev/null
cmake --build build-tsan --target test_runtime
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/unit/runtime/test_runtime --gtest_shuffle
# Every test again, built with the address and undefined-behaviour sanitizers (their options
# and the leak suppressions are compiled into each program, see cmake/Sanitizers.cmake).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEKORA_SANITIZE=ON -DVEKORA_BENCH=OFF >/dev/null
cmake --build build-asan
./scripts/with-test-desktop.sh ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
# Every reader of outside input under libFuzzer for a short while (fuzz/run.sh without
# arguments runs each a million times).
./fuzz/run.sh --seconds 10
