#!/bin/sh
# Runs clang-tidy (the checks in .clang-tidy) over src/ and the test support
# code with the compile commands of ./build (or $BUILD_DIR); fails on any
# finding. Needs a configured build (scripts/build.sh) and clang-tidy 14.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tidy=${CLANG_TIDY:-clang-tidy-14}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-tidy: no $build/compile_commands.json; configure the build first" >&2
    exit 2
fi
files=$(git ls-files 'src/*.cpp' 'tests/support/*.cpp')
# clang-tidy reads each file without the build's precompiled headers (GCC's
# cannot be read at all), from the build's commands less those flags. That
# also shows a Qt include that a file forgot, which the set would hide.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build/compile_commands.json" "$work/compile_commands.json" <<'EOF'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for entry in entries:
    entry["command"] = re.sub(
        r" -include \S*cmake_pch\.hxx| -Winvalid-pch"
        r"| -Xclang -include-pch -Xclang \S*cmake_pch\.hxx\.pch| -Xclang -include -Xclang \S*cmake_pch\.hxx",
        "", entry["command"])
json.dump(entries, open(sys.argv[2], "w"))
EOF
# One clang-tidy per file, one per core; all output is kept and the
# findings counted at the end, so one run shows every finding.
log=$work/log
status=0
# shellcheck disable=SC2086 # one argument per file name; none holds a blank
printf '%s\n' $files | xargs -P "${TIDY_JOBS:-$(nproc)}" -n 1 \
    "$tidy" -p "$work" --quiet >"$log" 2>&1 || status=$?
findings=$(grep -cE '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" || true)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" | sort -u
    echo "check-tidy: $findings finding(s) in $(echo "$files" | wc -w) files (exit $status)" >&2
    exit 1
fi
echo "check-tidy: $(echo "$files" | wc -w) files, no findings"
