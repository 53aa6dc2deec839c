#!/bin/sh
# package_test.sh CPACK CMAKE BUILD_DIR VERSION README CROSSCOMPILING: makes
# the .debs (the programs', and with PACKAGE_PYTHON the Python module's) and
# the .tar.gz of BUILD_DIR in a scratch folder, unpacks the .debs into a
# scratch root with dpkg-deb -x, and runs the programs, opens the manual pages
# and imports the module from there. Exits 77 (skipped) without dpkg or
# cpack, or when the programs are built for another machine.
set -eu
cpack=$1
cmake=$2
build=$3
version=$4
readme=$5
crosscompiling=$6

skip() {
    echo "$1: skipped"
    exit 77
}
[ "$crosscompiling" = 0 ] || skip "the programs are built for another machine"
command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed"
[ -x "$cpack" ] || skip "cpack is not installed"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "$1"
    failed=1
}

# -B keeps the packages and cpack's staging out of the build folder.
if ! "$cpack" --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$scratch/packages" \
        >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "cpack failed"
    exit 1
fi
deb=$(ls "$scratch"/packages/qmt3642-test-files_"$version"_*.deb) &&
    tgz=$(ls "$scratch"/packages/qmt3642-test-files-"$version"-*.tar.gz) ||
    { ls "$scratch/packages"; echo "cpack did not make both packages of version $version"; exit 1; }
debs=$deb
if [ -n "${PACKAGE_PYTHON:-}" ]; then
    python_deb=$(ls "$scratch"/packages/python3-qmt3642_"$version"_*.deb) ||
        { ls "$scratch/packages"; echo "cpack made no python3-qmt3642 package of version $version"; exit 1; }
    debs="$deb $python_deb"
fi

[ "$(dpkg-deb -f "$deb" Package)" = qmt3642-test-files ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
if command -v dpkg-shlibdeps >/dev/null 2>&1; then
    dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "Depends does not name libc6"
fi
# The programs need no Python: the module has a package of its own.
case $(dpkg-deb -f "$deb" Depends Recommends) in
    *python*) fail "the programs' package names Python: $(dpkg-deb -f "$deb" Depends Recommends)" ;;
esac
dpkg-deb -c "$deb" | grep -q 'packages/qmt3642/' && fail "the programs' package holds the Python module"
if [ -n "${python_deb:-}" ]; then
    [ "$(dpkg-deb -f "$python_deb" Version)" = "$version" ] || fail "python3-qmt3642's version is not $version"
    python_depends=$(dpkg-deb -f "$python_deb" Depends)
    python_version=$("$PACKAGE_PYTHON" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    for need in "python3 (>= $python_version)" "python3 (<< " "python3-numpy"; do
        case $python_depends in
            *"$need"*) ;;
            *) fail "python3-qmt3642 does not depend on $need: $python_depends" ;;
        esac
    done
fi

root=$scratch/root
for package in $debs; do
    dpkg-deb -x "$package" "$root"
done
programs="prbs11_gen prbs11_pairswap_gen iq_tone_gen test_file_check"
for program in $programs; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing"
    [ -f "$root/usr/share/man/man1/$program.1" ] || fail "the manual page of $program is missing"
done
[ -f "$root/usr/share/doc/qmt3642-test-files/copyright" ] || fail "the copyright file is missing"
[ -f "$root/usr/share/bash-completion/completions/test_file_check" ] || fail "the bash completion is missing"
if [ -n "${python_deb:-}" ]; then
    [ -f "$root/usr/share/doc/python3-qmt3642/copyright" ] || fail "python3-qmt3642's copyright file is missing"
fi

# The archive holds the files of all the .debs, under its top folder instead of usr/.
(cd "$root/usr" && find . -type f | sed 's|^\./||' | sort) >"$scratch/deb.list"
tar -tzf "$tgz" | grep -v '/$' | sed 's|^[^/]*/||' | sort >"$scratch/tgz.list"
cmp -s "$scratch/deb.list" "$scratch/tgz.list" ||
    fail "the .tar.gz and the .debs hold different files: $(diff "$scratch/deb.list" "$scratch/tgz.list" | tr '\n' ' ')"

# The PRBS11 programs write their files; the checker finds them exact.
for program in prbs11_gen prbs11_pairswap_gen; do
    mkdir "$scratch/$program"
    (cd "$scratch/$program" && "$root/usr/bin/$program" >/dev/null) || fail "$program failed"
    listed=$(grep "^| \`$program\` |" "$readme" | grep -o '[0-9a-f]\{64\}' || true)
    written=$("$cmake" -E sha256sum "$scratch/$program/binary_file.bin" | cut -d' ' -f1)
    [ -n "$listed" ] && [ "$written" = "$listed" ] || fail "$program wrote a file with SHA-256 $written"
    report=$("$root/usr/bin/test_file_check" "$scratch/$program/binary_file.bin") ||
        fail "test_file_check: $report"
    case $report in
        *": exact $program file, 1,048,064 bytes") ;;
        *) fail "test_file_check: $report" ;;
    esac
done

# The tone program runs without writing its 250 MB: a folder stands in the
# file's way, so it stops at the open with its message and status 1.
mkdir -p "$scratch/iq_tone_gen/binary_file.bin"
status=0
out=$(cd "$scratch/iq_tone_gen" && LC_ALL=C "$root/usr/bin/iq_tone_gen") || status=$?
[ "$status" = 1 ] && [ "$out" = "Generating test file for the QMT-3642
binary_file.bin was not opened: Is a directory" ] || fail "iq_tone_gen: status $status: $out"

if [ -n "${PACKAGE_PYTHON:-}" ]; then
    module=$root/usr/$PACKAGE_PYTHON_DIR
    [ -f "$module/qmt3642/__init__.py" ] && [ -f "$module/qmt3642/__init__.pyi" ] ||
        fail "the Python module is missing from usr/$PACKAGE_PYTHON_DIR"
    # The GNU Radio blocks, and their definitions where GNU Radio Companion looks under /usr.
    [ -f "$module/qmt3642/gnuradio/__init__.py" ] && [ -f "$module/qmt3642/gnuradio/_blocks.py" ] ||
        fail "the GNU Radio blocks are missing from usr/$PACKAGE_PYTHON_DIR/qmt3642/gnuradio"
    for block in qmt3642_prbs_check_sink qmt3642_measure_sink; do
        [ -f "$root/usr/share/gnuradio/grc/blocks/$block.block.yml" ] ||
            fail "usr/share/gnuradio/grc/blocks/$block.block.yml is missing"
    done
    "$PACKAGE_PYTHON" -c "import sys; sys.exit('/usr/$PACKAGE_PYTHON_DIR' not in sys.path)" ||
        fail "$PACKAGE_PYTHON does not search /usr/$PACKAGE_PYTHON_DIR"
    out=$(PYTHONPATH=$module LD_PRELOAD=${PACKAGE_PYTHON_PRELOAD:-} ASAN_OPTIONS=detect_leaks=0 "$PACKAGE_PYTHON" -c 'import qmt3642; print(qmt3642.check(qmt3642.prbs11_file())["verdict"], qmt3642.__version__)' 2>&1) ||
        fail "the packaged Python module does not import: $out"
    [ "$out" = "exact_file $version" ] || fail "the packaged Python module says $out"
fi

out=$("$root/usr/bin/test_file_check" --version) || fail "test_file_check --version failed"
case $out in
    "test_file_check $version"*) ;;
    *) fail "test_file_check --version says '$out'" ;;
esac

if command -v man >/dev/null 2>&1; then
    for program in $programs; do
        MANWIDTH=80 LC_ALL=C.UTF-8 man -M "$root/usr/share/man" "$program" >"$scratch/page" 2>&1 ||
            fail "man $program failed: $(cat "$scratch/page")"
        grep -q "^NAME" "$scratch/page" || fail "man $program shows no page"
    done
fi
exit $failed
