#!/usr/bin/env bash
# coverage.sh [CORPUS_ROOT]: line coverage that each fuzz target's corpus
# reaches in the files the target aims at. Builds the replay programs with
# clang's source-based coverage in build-cov/, replays CORPUS_ROOT/<name>/
# (default: the committed seeds in fuzz/corpus/) and prints llvm-cov's line
# figures. A measurement, not a test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=$(realpath "${1:-$top/fuzz/corpus}")
build="$top/build-cov"
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANTO_TESTS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
targets=()
for src in "$top"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null

# The files each target is there for, each with the functions it aims at
# (an extended regular expression on the demangled name; "!" before it: all
# but those; none: the whole file).
declare -A aims=(
  [drop_files]="door/session/drop_file.cpp"
  [door_info]="door/session/start.cpp=start_session|take_command_tail|take_door_file|take_door_info|take_configuration|enter_visit|line_of|value_of|refuse|build_port_descriptor|open_line data/board_config.cpp door/session/caller_record.cpp=find_or_add_caller|find_user_record"
  [help]="door/dialogues/help.cpp"
  [keyboard]="platform/keyboard.cpp=!keyboard_(open|close|poll|pending_ms)|monotonic_ms"
  [local_ansi]="door/output/local_ansi.cpp"
  [menu]="door/menu.cpp=show_menu|show_builtin_menu"
  [records]="records/records.cpp records/values.cpp=text_value|day_number|proper_case|picture"
  [screen]="door/output/local_ansi.cpp platform/console_model.cpp=console_(init|write_at|scroll_up|set_cursor|bell) platform/console_render.cpp"
  [telnet]="platform/telnet.cpp"
  [text_lines]="platform/files.cpp=text_(read_line|at_end|close) records/values.cpp=text_value|day_number|proper_case|pad_to"
  [user_list]="door/exchange/recipient.cpp"
)
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  [ -d "$root/$name" ] || continue
  profiles=$(mktemp -d)
  LLVM_PROFILE_FILE="$profiles/%p.profraw" "$build/fuzz/$target" "$root/$name" >/dev/null 2>&1
  llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
  echo "== $name ($(find "$root/$name" -type f | wc -l) inputs)"
  for aim in ${aims[$name]:-}; do
    file=${aim%%=*}
    pattern=.
    [ "$aim" != "$file" ] && pattern=${aim#*=}
    # Per function: the last nine columns are regions, lines and branches.
    llvm-cov report -show-functions -Xdemangler=c++filt "$build/fuzz/$target" \
        -instr-profile="$profiles/all.profdata" "$top/$file" |
      awk -v file="$file" -v pattern="$pattern" '
        NF >= 10 && $(NF-5) ~ /^[0-9]+$/ && $1 != "TOTAL" {
          name = $1; for (i = 2; i <= NF - 9; ++i) name = name " " $i
          all += $(NF-5); all_missed += $(NF-4)
          negate = substr(pattern, 1, 1) == "!"
          p = negate ? substr(pattern, 2) : pattern
          if ((name ~ p) != negate) { lines += $(NF-5); missed += $(NF-4) }
        }
        END {
          printf "  %-36s aimed lines %5.1f%% of %4d   whole file %5.1f%% of %4d\n", file,
                 lines ? 100 * (lines - missed) / lines : 0, lines,
                 all ? 100 * (all - all_missed) / all : 0, all
        }'
  done
  rm -rf "$profiles"
done
