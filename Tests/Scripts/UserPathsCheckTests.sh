#!/usr/bin/env bash
# scripts/check-user-paths over a small tree of its own: a raw status, listing or open of a path
# planted outside the gate's module is refused, naming the file, whatever its spelling (a namespace
# alias here or in a header, "using namespace", a stream or FILE opened on the path, a directory
# entry's own look, a stream written, statvfs/statfs, glob(3), Qt's file access); the gate's module
# and a file listed with a reason pass; a mention in a comment or an include, a stream passed by
# reference, another type's status(), a type named for a file system's figures and a file's type by
# its name alone are no calls; an entry without a reason and an entry whose file holds no such call
# any more are refused. The checkout itself passes.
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
printf '%s\n' '#include <QFileInfo>' '// std::filesystem::status(p) is not asked here' \
  'int quiet(Job& job, std::ifstream& in, std::ofstream& out) { return job.status() + in.good() + out.good(); }' \
  'struct statvfs volume; QFileIconProvider provider; QFileDevice::Permissions granted;' \
  'auto type = QMimeDatabase().mimeTypeForFile(p, QMimeDatabase::MatchExtension);' \
  'bool globbed = rule.glob; int n = globCount(p);' >"$tree/Sources/CleanKit/Quiet.cpp"
printf 'namespace fs = std::filesystem;\n' >"$tree/Sources/CleanKit/Fs.h"
: >"$tree/scripts/user-paths-allowed.txt"
"$check" "$tree" 2>"$work/err" || fail "a tree with calls only in the gate was refused: $(cat "$work/err")"

planted=(
  'auto x = std::filesystem::status(p);' 'auto x = std::filesystem::weakly_canonical(p);' 'auto x = ::stat(p, &s);'
  'auto x = ::opendir(p);' 'auto x = std::filesystem::directory_iterator(p);' 'auto x = ::open(p, O_RDONLY);'
  'auto x = fs::exists(p);' 'namespace stdfs = std::filesystem; auto x = stdfs::file_size(p);'
  'using namespace std::filesystem; auto x = is_directory(p);' 'using namespace std; auto x = filesystem::exists(p);'
  'std::ifstream x(p);' 'std::fstream x{p};' 'auto x = ::fopen(p, "r");' 'auto x = std::fopen(p, "r");'
  'auto x = entry.is_directory();' 'auto x = entry->file_size();' 'std::filesystem::directory_entry e(q); auto x = e.status();'
  'std::ofstream x(p, std::ios::trunc);' 'std::wofstream x{p};' 'auto x = ::statvfs(p, &v);' 'auto x = statfs(p, &v);'
  'auto x = ::glob(p, 0, nullptr, &g);' 'auto x = glob64(p, 0, nullptr, &g);' 'QFile x(p);' 'auto x = QFileInfo(p).size();'
  'auto x = QDir(p).entryList();' 'QDirIterator x(p);' 'auto x = QStorageInfo(p).bytesFree();' 'QSaveFile x{p};'
  'QFileSystemWatcher x; x.addPath(p);' 'auto x = QFile::exists(p);' 'auto x = types.mimeTypeForFile(p);'
)
for each in "${planted[@]}"; do
  printf 'void g(const char* p, const Entry& entry) { struct stat s; %s (void)x; }\n' "$each" >"$tree/Sources/CleanKit/Raw.cpp"
  if "$check" "$tree" 2>"$work/err"; then
    fail "the planted $each passed"
  else
    grep -q "Sources/CleanKit/Raw.cpp" "$work/err" || fail "the refusal of $each names no file: $(cat "$work/err")"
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
