#!/usr/bin/env bash
# Builds the core (everything below the window) with its tests under AddressSanitizer with
# UBSan, and again under ThreadSanitizer, each in a build folder of its own, and runs the core
# tests there. CI runs it after scripts/test.sh (.ci/run); it assumes the packages are there.
#   bash scripts/sanitizers.sh [address|thread]...   (both when none is named)
# At a low priority, so a shared machine stays usable; LUMIVOX_SANITIZE_JOBS bounds the
# compilers (default: every CPU).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(address thread)

# The tests of the core: no window, no lumivox executable.
core_tests=(test_error_report test_settings test_paths test_file_helpers test_commit_file
  test_input_files test_folder_walk test_sample_list test_background_work test_synthesizer
  test_speech_core test_voice test_voice_output test_pronunciation_rules test_export_chunking
  test_export_encoding test_export_encoder_pool test_export_run_object test_speech_process
  test_audiobook_parts)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

if ! pulse_env=$(bash "$root/scripts/pulse-null-sink.sh" start); then
  echo "sanitizers.sh: the private sound server could not be started (reason above)" >&2
  exit 1
fi
eval "$pulse_env"
trap 'bash "$root/scripts/pulse-null-sink.sh" stop "$XDG_RUNTIME_DIR"' EXIT

regex="^($(IFS='|'; echo "${core_tests[*]}"))\\."
for kind in "${kinds[@]}"; do
  build="$root/build-$kind"
  echo "== core tests under the $kind sanitizer(s) in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMIVOX_SANITIZE="$kind" "${launcher[@]}" >/dev/null
  nice -n 15 cmake --build "$build" -j"${LUMIVOX_SANITIZE_JOBS:-$(nproc)}" \
    --target "${core_tests[@]}"
  (
    cd "$build"
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS=abort_on_error=0:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
    nice -n 15 ctest -R "$regex" --output-on-failure -j1 --timeout 1200
  )
done
