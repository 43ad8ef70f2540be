#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (FUZZ_BUILD_DIR
# overrides it), replays each seed corpus in fuzz/corpus/, then fuzzes each
# target for FUZZ_SECONDS seconds (default 20). Exits non-zero on a crash, a
# broken property, a leak or a hang; the input that did it is kept under
# <build>/artifacts/. Inputs found on the way collect in <build>/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}
targets=(cp932 htmltokenizer lines numberreading recoverycopy textdocument textviewlayout)

cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}"
cmake --build "$build_dir" --parallel

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
    program="$build_dir/fuzz_$target"
    corpus="$build_dir/corpus/$target"
    log="$build_dir/fuzz_$target.log"
    mkdir -p "$corpus" "$build_dir/artifacts"

    echo "--- fuzz_$target: replaying fuzz/corpus/$target"
    if ! "$program" fuzz/corpus/"$target"/* >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "FAIL: fuzz_$target crashed on its seed corpus"
        status=1
        continue
    fi

    echo "--- fuzz_$target: fuzzing for ${seconds} s"
    if ! "$program" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
        -dict="fuzz/dict/$target.dict" -artifact_prefix="$build_dir/artifacts/$target-" \
        "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "FAIL: fuzz_$target; reproduce with: $program <artifact above>"
        status=1
        continue
    fi
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb)' "$log"
done
exit "$status"
