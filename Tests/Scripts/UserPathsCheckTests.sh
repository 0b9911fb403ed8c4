#!/usr/bin/env bash
# scripts/check-user-paths over a small tree of its own: a raw status, listing or open of a path
# planted outside the gate's module is refused, naming the file; the gate's module and a file
# listed with a reason pass; a mention in a comment is no call; an entry without a reason and an
# entry whose file holds no such call any more are refused. The checkout itself passes.
#
#   UserPathsCheckTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
check=$top/scripts/check-user-paths
tree=$work/tree
mkdir -p "$tree/Sources/Platform/Files" "$tree/Sources/CleanKit" "$tree/scripts"
printf '#include <filesystem>\nbool f(const char* p) { return std::filesystem::is_directory(p); }\n' \
  >"$tree/Sources/Platform/Files/Gate.cpp"
printf '// std::filesystem::status(p) is not asked here\nint quiet() { return 0; }\n' >"$tree/Sources/CleanKit/Quiet.cpp"
: >"$tree/scripts/user-paths-allowed.txt"
"$check" "$tree" 2>"$work/err" || fail "a tree with calls only in the gate was refused: $(cat "$work/err")"

for planted in 'std::filesystem::status(p)' 'std::filesystem::weakly_canonical(p)' '::stat(p, &s)' \
  '::opendir(p)' 'std::filesystem::directory_iterator(p)' '::open(p, O_RDONLY)'; do
  printf 'void g(const char* p) { struct stat s; auto x = %s; (void)x; }\n' "$planted" >"$tree/Sources/CleanKit/Raw.cpp"
  if "$check" "$tree" 2>"$work/err"; then
    fail "the planted $planted passed"
  else
    grep -q "Sources/CleanKit/Raw.cpp" "$work/err" || fail "the refusal of $planted names no file: $(cat "$work/err")"
  fi
done

printf 'Sources/CleanKit/Raw.cpp\tnot yet routed\n' >"$tree/scripts/user-paths-allowed.txt"
"$check" "$tree" 2>"$work/err" || fail "a listed file was refused: $(cat "$work/err")"
printf 'Sources/CleanKit/Raw.cpp\n' >"$tree/scripts/user-paths-allowed.txt"
"$check" "$tree" 2>"$work/err" && fail "an entry without a reason passed"
grep -q "without a reason" "$work/err" || fail "an entry without a reason was not named: $(cat "$work/err")"
printf 'Sources/CleanKit/Raw.cpp\tnot yet routed\nSources/CleanKit/Quiet.cpp\tnot yet routed\n' \
  >"$tree/scripts/user-paths-allowed.txt"
"$check" "$tree" 2>"$work/err" && fail "an entry for a file with no such call passed"
grep -q "Quiet.cpp is allowed but" "$work/err" || fail "the stale entry was not named: $(cat "$work/err")"

"$check" "$top" 2>"$work/err" || fail "the checkout itself is refused: $(cat "$work/err")"
finish "check-user-paths refuses raw calls outside the gate and keeps its list honest"
