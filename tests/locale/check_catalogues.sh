#!/usr/bin/env bash
# Every translation catalogue compiles (format specifiers included) and gives
# every text of the template a finished translation: none missing, empty or
# fuzzy. Every language of the program's language table has its catalogue,
# except those named as still to come. Size units and quotation marks follow
# the glossary, and no translation uses a word it rules out. A menu's label is
# one text of the template, never put together from pieces: no text of a
# menu's source begins or ends with a space. A text
# that sends the user to a window calls it by its title ("DER Edider", never
# "the device list"), and the names the glossary keeps stay in every language.
# A text that names a button ("press Connect, then OK", a row "marked "Other
# key"") names it by the word the button shows in that language: the
# translation of the button's own label.
#   check_catalogues.sh <locale dir> <language table source> [code still to come ...]
set -uo pipefail
# The catalogues are UTF-8; the gettext tools read them in the locale's charset.
export LC_ALL=C.UTF-8
dir=$1
table=$2
shift 2
to_come=" $* "
pot=$dir/KTB.pot
fail=0

mapfile -t codes < <(grep -oE '\{"[a-z_]+", wxLANGUAGE_' "$table" | grep -oE '"[a-z_]+"' | tr -d '"')
if [ ${#codes[@]} -eq 0 ]; then
  echo "no language codes found in $table"
  exit 1
fi
# A catalogue's file is named by the code or by the library's name of the
# language, its region in capitals ("zh_tw.po" or "zh_TW.po").
catalogue_of() {
  local code=$1 lang=${1%%_*}
  [ "$code" = "$lang" ] && { echo "$dir/$code.po"; return; }
  local region=${code#*_}
  [ -f "$dir/$code.po" ] && echo "$dir/$code.po" || echo "$dir/${lang}_${region^^}.po"
}
for code in "${codes[@]}"; do
  if [ ! -f "$(catalogue_of "$code")" ] && [[ $to_come != *" $code "* ]]; then
    echo "$code: no catalogue $dir/$code.po"
    fail=1
  fi
done

# A menu's source is a file named after its menu (app/TrayMenu.cpp). A piece
# such as "Show " or " bucket" fixes the order of the words for every
# language; each label is translated whole.
found=$(msggrep --no-wrap -N '*Menu*' -N '*/*Menu*' "$pot" | msggrep --no-wrap -K -E -e '^[[:space:]]|[[:space:]]$' |
  awk -v RS= 'NR > 1')
if [ -n "$found" ]; then
  echo "KTB.pot: menu labels put together from pieces (translate each label whole):"; echo "$found"
  fail=1
fi

found=$(msggrep --no-wrap -K -i -F -e 'device list' "$pot" | awk -v RS= 'NR > 1')
if [ -n "$found" ]; then
  echo "KTB.pot: texts that call the device list otherwise than by its title \"DER Edider\":"; echo "$found"
  fail=1
fi
kept_names=("DER Edider" "Dorvik" "NAS Bramble Utility")

# The labels of buttons (and the device list's row mark) that texts name, and
# the words before a label that make it a button's name in a text.
button_labels='OK|Cancel|Connect|Refresh|Apply|Other key'
# Prints each text of catalogue $1 that names a button by another word than
# the button's own translation.
wrong_button_words() {
  msgattrib --no-wrap --no-obsolete "$1" | awk -v labels="$button_labels" '
    function unquote(s) { sub(/^[^"]*"/, "", s); sub(/"$/, "", s); return s }
    function keep() { if (id != "") { n++; ids[n] = id; strs[n] = str; tr[id] = str } id = ""; str = ""; field = "" }
    /^msgid / { keep(); field = "id"; id = unquote($0); next }
    /^msgid_plural / { field = ""; next }
    /^msgstr(\[0\])? / { field = "str"; str = unquote($0); next }
    /^msgstr\[/ { field = ""; next }
    /^"/ { if (field == "id") id = id unquote($0); else if (field == "str") str = str unquote($0); next }
    END {
      keep()
      count = split(labels, label, "|")
      for (i = 1; i <= n; i++)
        for (k = 1; k <= count; k++) {
          named = "(press|pressing|click|clicking|then|marked) (\\\\\")?" label[k] "(\\\\\")?([^A-Za-z]|$)"
          word = tr[label[k]]
          if (word != "" && ids[i] ~ named && index(strs[i], word) == 0)
            printf "  \"%s\" shows \"%s\", not in: %s\n", label[k], word, strs[i]
        }
    }'
}

# The translation of the text $2 in catalogue $1 (empty when it has none).
translation_of() {
  msggrep --no-wrap -K -E -e "^$2\$" "$1" | sed -n 's/^msgstr "\(.*\)"$/\1/p' | tail -n 1
}

checked=0
for po in "$dir"/*.po; do
  [ -e "$po" ] || continue
  code=$(basename "$po" .po)
  code=${code,,}
  checked=$((checked + 1))
  if ! grep -qx "$code" <(printf '%s\n' "${codes[@]}"); then
    echo "$code: catalogue of a language the program does not offer"
    fail=1
  fi
  # Syntax, header and format specifiers (c-format entries) against their msgid.
  if ! out=$(msgfmt --check -o /dev/null "$po" 2>&1); then
    echo "$code: msgfmt --check failed:"; echo "$out"
    fail=1
  fi
  # Every msgid of the template with a translation that is neither empty nor fuzzy.
  if ! out=$(msgcmp "$po" "$pot" 2>&1); then
    echo "$code: texts of the template without a finished translation:"; echo "$out"
    fail=1
  fi
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po" | grep -c '^msgid ' || true)
  empty=$(msgattrib --untranslated --no-obsolete "$po" | grep -c '^msgid ' || true)
  # The header is the one entry either list may hold.
  if [ "$fuzzy" -gt 1 ] || [ "$empty" -gt 1 ]; then
    echo "$code: $((fuzzy > 1 ? fuzzy - 1 : 0)) fuzzy and $((empty > 1 ? empty - 1 : 0)) empty translations"
    msgattrib --only-fuzzy --no-obsolete --no-wrap "$po" | grep '^msgid ' | tail -n +2
    msgattrib --untranslated --no-obsolete --no-wrap "$po" | grep '^msgid ' | tail -n +2
    fail=1
  fi
  # The glossary's forms (GLOSSARY.md): size units, and the language's own
  # quotation marks where it has them.
  units= quotes=
  case $code in
    ru) units="КБ, МБ, ГБ, ТБ" quotes="«…»";;
    fr) units="Ko, Mo, Go, To" quotes="« … »";;
    de) quotes="„…“";;
  esac
  # msggrep gives the header first: it is left out.
  if [ -n "$units" ]; then
    found=$(msggrep --no-wrap -T -E -e '\b(KB|MB|GB|TB)\b' "$po" | awk -v RS= 'NR > 1')
    if [ -n "$found" ]; then
      echo "$code: size units in English where the glossary asks for $units:"; echo "$found"
      fail=1
    fi
  fi
  if [ -n "$quotes" ]; then
    found=$(msggrep --no-wrap -T -F -e '"' "$po" | awk -v RS= 'NR > 1')
    if [ -n "$found" ]; then
      echo "$code: straight quotes where the glossary asks for $quotes:"; echo "$found"
      fail=1
    fi
  fi
  # Words the glossary rules out in the language, one word for one thing: a
  # pattern of the translations, "|", and what the glossary has in its place.
  ruled_out=()
  case $code in
    de) ruled_out=('\bUploads?\b|Hochladeauftrag, Hochladeaufträge (the uploads), hochladen (to upload)');;
    ru) ruled_out=('\bСтоп\b|Пауза (Pause)');;
  esac
  for entry in "${ruled_out[@]}"; do
    found=$(msggrep --no-wrap -T -E -e "${entry%%|*}" "$po" | awk -v RS= 'NR > 1')
    if [ -n "$found" ]; then
      echo "$code: a word the glossary rules out, where it has ${entry#*|}:"; echo "$found"
      fail=1
    fi
  done
  # Guillemets hold what they quote with no-break spaces (French "« … »"):
  # an ordinary space on a mark's inner side lets a line break leave the mark
  # alone at a line's start or end. In a text the marks alternate, opening
  # first, whichever way round the language writes them (Danish "»…«").
  found=$(msgattrib --no-wrap --no-obsolete "$po" | perl -CSD -ne '
    $in = 1 if /^msgstr/; $in = 0 if /^msgid/;
    next unless $in && /"(.*)"$/;
    my ($text, $open, $bad) = ($1, 1, 0);
    while ($text =~ /[«»]/g) {
      my $at = pos($text) - 1;
      $bad = 1 if ($open ? substr($text, $at + 1, 1) : $at > 0 ? substr($text, $at - 1, 1) : "") eq " ";
      $open = !$open;
    }
    print "  $text\n" if $bad')
  if [ -n "$found" ]; then
    echo "$code: an ordinary space inside quotation marks (a line may break there; use a no-break space):"
    echo "$found"
    fail=1
  fi
  # Two windows' words the user must tell apart: the Login window's title and
  # the device list's Connect button.
  login=$(translation_of "$po" Login) connect=$(translation_of "$po" Connect)
  if [ -n "$login" ] && [ "$login" = "$connect" ]; then
    echo "$code: the Login window's title and the Connect button both read \"$login\""
    fail=1
  fi
  found=$(wrong_button_words "$po")
  if [ -n "$found" ]; then
    echo "$code: a text names a button by another word than the button shows:"; echo "$found"
    fail=1
  fi
  for name in "${kept_names[@]}"; do
    found=$(msggrep --no-wrap -K -F -e "$name" "$po" | msggrep --no-wrap -v -T -F -e "$name" | awk -v RS= 'NR > 1')
    if [ -n "$found" ]; then
      echo "$code: \"$name\" translated where the glossary keeps the name:"; echo "$found"
      fail=1
    fi
  done
done
echo "$checked catalogues checked against $(grep -c '^msgid ' "$pot") template entries"
exit $fail
