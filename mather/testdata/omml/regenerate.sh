#!/usr/bin/env bash
# Regenerates the producer fixtures from sources.md:
#   pandoc.txt       the formulas of the DOCX pandoc writes from the Markdown math;
#   libreoffice.txt  the formulas of the DOCX LibreOffice writes from its formula
#                    objects (pandoc writes the math as formula objects into an
#                    ODT, LibreOffice converts that ODT to DOCX).
# Needs pandoc, soffice with its formula module (libreoffice-math-nogui) and
# python3. word-style.txt is written by hand and left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pandoc "$here/sources.md" -o "$work/pandoc.docx"
python3 "$here/extract_omml.py" "$work/pandoc.docx" >"$here/pandoc.txt"

pandoc "$here/sources.md" -o "$work/formulas.odt"
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to docx:"MS Word 2007 XML" \
  --outdir "$work" "$work/formulas.odt" >/dev/null 2>&1
python3 "$here/extract_omml.py" "$work/formulas.docx" >"$here/libreoffice.txt"

wc -l "$here/pandoc.txt" "$here/libreoffice.txt"
