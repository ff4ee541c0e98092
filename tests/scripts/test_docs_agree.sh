#!/usr/bin/env bash
# The usage text, the README's option table and the man page name the same
# options: every option of the usage text (short and long form) appears in
# the other two.
#   test_docs_agree.sh VETRIX_BINARY SOURCE_DIR
source "$(dirname "$0")/common.sh"
"$bin" -h 2>"$tmp/usage"
man_text=$(sed 's/\\-/-/g' "$src/vetrix.1")
options=$(grep -oE '^(-[a-z] or )?(   )?--[a-z-]+' "$tmp/usage" | grep -oE -- '-[a-z]( |$)|--[a-z-]+' | sed 's/ $//')
[ -n "$options" ] || fail "no options found in the usage text"
for option in $options; do
  grep -qF -- "\`$option" "$src/README.md" || grep -qF -- "$option\`" "$src/README.md" || fail "README does not name $option"
  grep -qF -- "$option" <<<"$man_text" || fail "the man page does not name $option"
done
exit $((failures > 0))
