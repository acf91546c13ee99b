#!/usr/bin/env bash
# Makes the Debian packages of the built tree into a folder of the test's own, checks every one
# with lintian (no error, no warning, beyond the overrides that the packages carry with their
# reasons), then unpacks them side by side with dpkg-deb -x, never installing anything into this
# machine, and uses the unpacked tree: its layout, regsvr, orvela and the Python package through a
# class registry of the test's own.
#
#   deb_test.sh BUILD_DIR SOURCE_DIR PYTHON_PACKAGE
set -euo pipefail
build="$1"
source="$2"
python_package="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sample="$source/samples/01-trip-plans.eml"
subject="Trip plans for March, with the packing list"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack"
}
mapfile -t packages < <(find "$work/packages" -maxdepth 1 -name '*.deb' -o -maxdepth 1 -name '*.ddeb' | sort)
names=()
for p in "${packages[@]}"; do names+=("$(dpkg-deb -f "$p" Package)"); done
echo "packages: ${names[*]}"
for expected in libplatform-automation1 libplatform-registry1 liborvela-dev orvela-servers orvela \
    orvela-dbgsym orvela-servers-dbgsym libplatform-automation1-dbgsym; do
    [[ " ${names[*]} " == *" $expected "* ]] || fail "no package $expected"
done
if [ -d "$build/python/$python_package" ]; then
    [[ " ${names[*]} " == *" python3-orvela "* ]] || fail "no package python3-orvela"
fi

# lintian: every error and warning fails the test (overrides travel in the packages).
if ! lintian --fail-on error,warning --suppress-tags-from-file /dev/null "${packages[@]}" \
    >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log"
    fail "lintian"
fi
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reported the lines above"
echo "ok: lintian on ${#packages[@]} packages"

root="$work/root"
for p in "${packages[@]}"; do dpkg-deb -x "$p" "$root"; done
lib="$root/usr/lib/$multiarch"
for f in usr/bin/orvela usr/bin/regsvr usr/bin/mailpeek usr/bin/formhost \
    "usr/lib/$multiarch/libplatform-automation.so.1" "usr/lib/$multiarch/libplatform-automation.so" \
    "usr/lib/$multiarch/orvela/liborvela.so" "usr/lib/$multiarch/pkgconfig/orvela.pc" \
    usr/include/orvela/orvela/orvela.h usr/share/man/man1/mailpeek.1.gz \
    usr/share/doc/orvela-servers/copyright usr/share/doc/liborvela-dev/changelog.Debian.gz; do
    [ -e "$root/$f" ] || fail "$f is in no package"
done
grep -q '^Exec=mailpeek %f$' "$root/usr/share/applications/mailpeek.desktop" ||
    fail "the desktop entry does not pass the file"
# Stripped, with the debug symbols found by build id.
file -L "$root/usr/bin/orvela" | grep -q ', stripped' || fail "usr/bin/orvela is not stripped"
build_id="$(readelf -n "$root/usr/bin/orvela" | sed -n 's/.*Build ID: //p')"
[ -f "$root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ] ||
    fail "no debug file for usr/bin/orvela"
echo "ok: layout"

# The unpacked programs through a registry of the test's own.
export PLATFORM_REGISTRY="$work/registry.db"
export PLATFORM_MACHINE_REGISTRY="$work/machine/registry.db"
export XDG_DATA_HOME="$work/data"
if ldd "$root/usr/bin/orvela" | grep -q "$build"; then fail "usr/bin/orvela links into the build tree"; fi
"$root/usr/bin/regsvr" "$lib/orvela/liborvela.so" >/dev/null
json="$("$root/usr/bin/orvela" show --json "$sample")"
echo "$json" | grep -q "$subject" || fail "unpacked orvela show --json: $json"
echo "ok: unpacked orvela"
if [ -d "$root/usr/lib/python3/dist-packages/$python_package" ]; then
    out="$(PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import $python_package
m = $python_package.Dispatch('Orvela.Message')
print(m.Open('$sample'), m.GetHeader('Subject'))")"
    [ "$out" = "True $subject" ] || fail "unpacked Python package printed '$out'"
    echo "ok: unpacked Python package"
fi
echo "deb test passed"
