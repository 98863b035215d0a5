#!/usr/bin/env bash
# Links the Windows test executable: mingw-link.sh COMPILER LINK-ARGUMENTS...
# In C++23 mode, GCC 12 on mingw-w64 emits std::type_info::operator== inline in our objects while
# the static libstdc++ defines it too: the same function twice, of which the linker may keep either.
# That one second definition is allowed (with --allow-multiple-definition, which ld cannot limit to
# one symbol); the link is only repeated with it when that symbol is the link's only complaint, so
# any other duplicate symbol still fails the build.
set -euo pipefail

log=$(mktemp)
trap 'rm -f "$log"' EXIT

if "$@" 2>"$log"; then
    cat "$log" >&2
    exit 0
fi
# ld names the symbol demangled ("std::type_info::operator==(std::type_info const&) const") or not
# (_ZNKSt9type_infoeqERKS_); each duplicate also gets a "first defined here" line of its own.
others=$(grep -v -e 'multiple definition of .std::type_info::operator==(std::type_info const&) const' \
    -e 'multiple definition of ._ZNKSt9type_infoeqERKS_' \
    -e 'collect2: error: ld returned 1 exit status' "$log" || true)
if [ -n "$others" ] || ! grep -q 'multiple definition of' "$log"; then
    cat "$log" >&2
    echo "mingw-link.sh: the link failed (see above); only a second definition of std::type_info::operator== is" \
        "allowed." >&2
    exit 1
fi
exec "$@" -Wl,--allow-multiple-definition
