#!/usr/bin/env bash
# Collects the translatable texts of the sources into locale/KTB.pot and
# merges them into every locale/<lang>.po (new texts arrive untranslated).
# Texts that are put together at run time go into locale/KTB-extra.pot by hand.
#   locale/update-po.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t sources < <(find app core device discovery upload ui web wizard importer netdrive platform \
  -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | LC_ALL=C sort)
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=wxTRANSLATE \
  --keyword=wxGetTranslation --keyword=wxPLURAL:1,2 --add-comments=TRANSLATORS: \
  --package-name="NAS Bramble Utility" --no-wrap --sort-by-file \
  -o locale/KTB.pot "${sources[@]}"
# Texts built at run time, kept by hand in KTB-extra.pot.
msgcat --use-first --no-wrap -o locale/KTB.pot locale/KTB.pot locale/KTB-extra.pot
for po in locale/*.po; do
  [ -e "$po" ] || continue
  msgmerge --quiet --update --backup=none --no-wrap "$po" locale/KTB.pot
done
