#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and uses it from there only: a client built
# with find_package(Orvela), one built with pkg-config, the installed orvela and Python package,
# and the machine-wide registry under the user's.
#
#   install_test.sh BUILD_DIR SOURCE_DIR LIBDIR PYTHON_PACKAGE
# LIBDIR is the library folder under the prefix (lib/<multiarch> on Debian), PYTHON_PACKAGE the
# Python package's name.
set -euo pipefail
build="$1"
source="$2"
libdir="$3"
python_package="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
sample="$source/samples/01-trip-plans.eml"
subject="Trip plans for March, with the packing list"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
check_subject() { # what, output
    [ "$2" = "$subject" ] || fail "$1 printed '$2', expected '$subject'"
    echo "ok: $1"
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log"
    fail "cmake --install"
}
# Nothing of the build tree may be needed from here on: move it out of sight of the RPATHs by
# copying the prefix elsewhere (the installed tree must work wherever it lies).
moved="$work/moved"
cp -a "$prefix" "$moved"
rm -rf "$prefix"
prefix="$moved"
server="$prefix/$libdir/orvela/liborvela.so"
for f in bin/orvela bin/regsvr bin/mailpeek bin/formhost "$libdir/orvela/liborvela.so" \
    "$libdir/libplatform-automation.so.1" "$libdir/libplatform-automation.so" \
    include/orvela/orvela/orvela.h include/orvela/automation/bstr.h \
    include/orvela/registry/objbase.h \
    "$libdir/cmake/Orvela/OrvelaConfig.cmake" "$libdir/pkgconfig/orvela.pc" \
    share/applications/mailpeek.desktop share/man/man1/orvela.1.gz \
    share/doc/orvela/copyright share/doc/orvela/changelog.Debian.gz; do
    [ -e "$prefix/$f" ] || fail "$f was not installed"
done
# Everything a client includes lies in the suite's own folder; no server lies among the
# public libraries.
[ "$(ls "$prefix/include")" = "orvela" ] || fail "include/ holds $(ls "$prefix/include")"
[ ! -e "$prefix/$libdir/liborvela.so" ] || fail "liborvela.so lies among the public libraries"
if ldd "$prefix/bin/orvela" | grep -q "$build"; then fail "bin/orvela links into the build tree"; fi
# Test helpers are the source tree's, never a client's.
if [ -n "$(find "$prefix/include" -path '*testing*' -print -quit)" ]; then
    fail "a test helper was installed"
fi

# Registries of this test only: no PLATFORM_REGISTRY, a user's and a machine's of its own.
unset PLATFORM_REGISTRY
export XDG_DATA_HOME="$work/data"
export PLATFORM_MACHINE_REGISTRY="$work/machine/registry.db"
user_db="$XDG_DATA_HOME/platform/registry.db"

if [ "$(id -u)" -eq 0 ]; then
    "$prefix/bin/regsvr" --machine "$server" >/dev/null
    [ ! -e "$user_db" ] || fail "regsvr --machine wrote the user's registry"
    [ -e "$PLATFORM_MACHINE_REGISTRY" ] || fail "regsvr --machine did not write the machine's"
    echo "ok: registered machine-wide"
else
    # Without root the machine's registry cannot be written: the user's serves the rest.
    if "$prefix/bin/regsvr" --machine "$server" 2>/dev/null; then
        fail "regsvr --machine succeeded without root"
    fi
    "$prefix/bin/regsvr" "$server" >/dev/null
    echo "ok: not root, registered for the user"
fi

# A client built with find_package(Orvela).
cmake -S "$source/packaging/tests/client" -B "$work/client-cmake" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$prefix/$libdir" >/dev/null
cmake --build "$work/client-cmake" >/dev/null
check_subject "find_package client" "$("$work/client-cmake/client" "$sample")"

# A client built with pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046
g++ -o "$work/client-pc" "$source/packaging/tests/client/main.cpp" \
    $(pkg-config --cflags --libs orvela) -Wl,-rpath,"$(pkg-config --variable=libdir orvela)"
check_subject "pkg-config client" "$("$work/client-pc" "$sample")"

# The installed orvela.
json="$("$prefix/bin/orvela" show --json "$sample")"
echo "$json" | grep -q "$subject" || fail "installed orvela show --json: $json"
echo "ok: installed orvela show --json"

# The installed Python package, when it was built: under a prefix other than /usr it lies where
# Debian's interpreter looks under /usr/local (lib/python3.X/dist-packages), found here through
# PYTHONPATH, and nothing is left under the old name.
[ ! -e "$prefix/lib/python3/dist-packages/automation" ] || fail "a package under the old name"
python_dir="$(ls -d "$prefix"/lib/python3*/dist-packages 2>/dev/null || true)"
if [ -n "$python_dir" ]; then
    version="$(/usr/bin/python3 -c 'import sys; print("python%d.%d" % sys.version_info[:2])')"
    [ "$python_dir" = "$prefix/lib/$version/dist-packages" ] ||
        fail "the Python package lies in $python_dir"
    [ -f "$python_dir/orvela/py.typed" ] && [ -f "$python_dir/orvela/__init__.pyi" ] ||
        fail "the Python package has no type stubs"
    out="$(cd "$work" && PYTHONPATH="$python_dir" /usr/bin/python3 -c "
import orvela
with orvela.Dispatch('Orvela.Message') as m:
    print(m.Open('$sample'), m.GetHeader('Subject'), orvela.__file__.startswith('$python_dir/'))")"
    [ "$out" = "True $subject True" ] || fail "installed Python package printed '$out'"
    echo "ok: installed Python package"
fi

if [ "$(id -u)" -eq 0 ]; then
    # The user's entry wins over the machine's: a user registration of a copy that is then
    # removed makes creation fail, although the machine's entry is sound.
    mkdir -p "$work/userlib"
    cp "$server" "$work/userlib/liborvela.so"
    "$prefix/bin/regsvr" "$work/userlib/liborvela.so" >/dev/null
    [ -e "$user_db" ] || fail "regsvr did not write the user's registry"
    rm "$work/userlib/liborvela.so"
    if "$work/client-pc" "$sample" >/dev/null 2>&1; then
        fail "the machine's entry was used although the user's has one"
    fi
    echo "ok: the user's entry wins"
    # Without a user entry the machine's answers again.
    rm -f "$user_db"
    check_subject "machine's registry when the user's has no entry" "$("$work/client-pc" "$sample")"
fi
echo "install test passed"
