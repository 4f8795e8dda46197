#!/usr/bin/env bash
# The maker as hosts read it from the LV2 bundle's Turtle files: the maker's web
# site as home page and, with no e-mail address set, no e-mail property at all
# (an empty one reads as the description file's own address).
# Usage: lv2_description.sh <bundle folder> <plug-in URI> <web site>
set -euo pipefail
bundle="$1" uri="$2" site="$3"

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -d "$bundle" ] || fail "no bundle at $bundle"
description="$(cat "$bundle"/*.ttl)"
grep -qF "foaf:homepage <$site> ;" <<<"$description" || fail "the home page is not $site"
if grep -q "foaf:mbox" <<<"$description"; then fail "an e-mail property without an address"; fi
if grep -qF "<>" <<<"$description"; then fail "an empty address: $(grep -F '<>' <<<"$description")"; fi

# A host's own reading (lilv, as jalv and Ardour use it).
info="$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri")"
homepage="$(sed -n 's/^[[:space:]]*Author Homepage:[[:space:]]*//p' <<<"$info")"
[ "$homepage" = "$site" ] || fail "lv2info reads the home page as '$homepage'"
email="$(sed -n 's/^[[:space:]]*Author Email:[[:space:]]*//p' <<<"$info")"
[ -z "$email" ] || fail "lv2info reads an e-mail address '$email'"
echo "OK: home page $homepage, no e-mail address"
