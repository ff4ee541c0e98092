#!/usr/bin/env bash
# The command examples of the README and of the man page, taken from the
# files themselves, run in the order they are written, each file's in one
# folder, as a new user would: every one ends with status 0 (or the status
# its comment gives) and writes every output it names.
#   test_examples_in_order.sh VETRIX_BINARY SOURCE_DIR
source "$(dirname "$0")/common.sh"

# The outputs an example names: the value after each output option.
outputs_of() {
  local previous=""
  for word in $1; do
    case "$previous" in
      -d | --db-path | -t | --dir-txt-path | -g | --dir-gtfs-path | -n | --netex-path | -r | --report-path | --qgis-project)
        echo "$word" ;;
    esac
    previous=$word
  done
}

# Runs one example (a vetrix command, or a step of the set-up around one) in
# the current folder and checks it did what it says.
run_example() {
  local where=$1 command=$2
  local expanded=${command/#.\/build\/vetrix/$bin}
  expanded=${expanded/#vetrix /$bin }
  eval "$expanded" >"$tmp/out" 2>"$tmp/err"
  local status=$? expected=0
  # An example whose text gives its status (`# exit status 3`) must end with it.
  [[ "$command" =~ \#\ exit\ status\ ([0-9]+) ]] && expected=${BASH_REMATCH[1]}
  [ "$status" -eq "$expected" ] || fail "$where: '$command' ended with $status: $(cat "$tmp/err")"
  case "$command" in
    *vetrix*)
      [ -s "$tmp/err" ] && fail "$where: '$command' said: $(cat "$tmp/err")"
      for output in $(outputs_of "$command"); do
        [ -e "$output" ] || fail "$where: '$command' did not write $output"
      done ;;
  esac
  ran=$((ran + 1))
}

# The README: every line of its sh blocks that runs the program, and the
# steps of the set-up command's chain that prepare its folder; then the
# check of the database's completeness, which must say 1.
mkdir "$tmp/readme" && cd "$tmp/readme" || exit 1
ln -s "$src/examples" examples
ran=0
while IFS= read -r line; do
  case "$line" in
    *"&&"*)
      # The set-up chain: install and build are the suite's; the rest runs.
      IFS='&' read -ra steps <<<"${line//&&/&}"
      for step in "${steps[@]}"; do
        step=$(sed 's/^ *//; s/ *$//' <<<"$step")
        case "$step" in
          "rm -rf out" | "mkdir out" | ./build/vetrix*) run_example README "$step" ;;
        esac
      done ;;
    ./build/vetrix*) run_example README "$line" ;;
    "sqlite3 out/"*"user_version"*)
      [ "$(eval "${line%%#*}")" = 1 ] || fail "README: '$line' does not say 1"
      ran=$((ran + 1)) ;;
  esac
done < <(awk '/^ *```sh/{inb=1; next} /^ *```/{inb=0} inb' "$src/README.md")
[ "$ran" -ge 5 ] || fail "README: only $ran examples found"

# The man page's EXAMPLES, on a copy of the bundled example named as they name it.
mkdir "$tmp/man" && cd "$tmp/man" || exit 1
cp "$src/examples/valdora-level2.xml" piano.xml
ran=0
while IFS= read -r line; do
  run_example "man page" "$line"
done < <(sed -n '/^\.SH EXAMPLES/,/^\.SH/p' "$src/vetrix.1" | sed -n '/^\.nf/,/^\.fi/p' | grep '^vetrix' | sed 's/\\-/-/g')
[ "$ran" -ge 4 ] || fail "man page: only $ran examples found"
exit $((failures > 0))
