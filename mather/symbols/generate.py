#!/usr/bin/env python3
"""Generates the constant math symbol tables.

math_symbol_table.cpp: from Günter Milde's unimathsymbols.txt (code point,
LaTeX spellings, TeX math category), with a few fixed rows of our own.
styled_letter_table.cpp: from the Unicode database (Python's unicodedata):
the Mathematical Alphanumeric Symbols and the styled Letterlike Symbols.

Usage: generate.py [path/to/unimathsymbols.txt]  (writes beside this script)
"""
import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LIST = os.path.join(HERE, "..", "..", "..", "shared", "data", "unimathsymbols.txt")

CLASSES = {
    "": 0, "mathord": 0, "mathop": 1, "mathbin": 2, "mathrel": 3, "mathopen": 4,
    "mathclose": 5, "mathpunct": 6, "mathaccent": 7, "mathfence": 8, "mathover": 9,
    "mathunder": 10, "mathalpha": 11, "mathradical": 13,
}

# Rows we fix whatever the list says: code point -> (class, names).
FIXED = {
    0x005E: (11, ["\\hat{}"]),
    0x00B0: (0, ["{^\\circ}"]),
    0x201C: (6, ["``"]),
    0x201D: (6, ["''"]),
    0x2329: (4, ["\\langle"]),
    0x232A: (5, ["\\rangle"]),
}

ALIAS = re.compile(r"^[=#] (\S+)$")

# KaTeX's names for characters (from katex/src/symbols.ts and macros.ts) that
# the list spells otherwise: name -> code point. They follow the list's own
# names of the entry, so the preferred spelling stays; a name the list uses
# already keeps its meaning. A code point the list lacks gets an entry of
# class 0.
KATEX_NAMES = {
    # symbols
    "ldotp": 0x002E, "cdotp": 0x22C5, "S": 0x00A7, "P": 0x00B6, "dag": 0x2020, "ddag": 0x2021,
    "lmoustache": 0x23B0, "rmoustache": 0x23B1, "bigcirc": 0x25EF, "And": 0x0026,
    "precneqq": 0x2AB5, "succneqq": 0x2AB6, "unlhd": 0x22B4, "unrhd": 0x22B5, "vartriangle": 0x25B3,
    "triangledown": 0x25BD, "circledS": 0x24C8, "Game": 0x2141, "blacktriangle": 0x25B2, "diagup": 0x2571,
    "diagdown": 0x2572, "Box": 0x25A1, "doteqdot": 0x2251, "thicksim": 0x223C, "thickapprox": 0x2248,
    "shortmid": 0x2223, "shortparallel": 0x2225, "varpropto": 0x221D, "llless": 0x22D8, "gggtr": 0x22D9,
    "centerdot": 0x22C5, "doublecap": 0x22D2, "doublecup": 0x22D3, "origof": 0x22B6, "imageof": 0x22B7,
    "restriction": 0x21BE, "triangle": 0x25B3, "omicron": 0x03BF, "surd": 0x221A, "gt": 0x003E, "lt": 0x003C,
    "smallint": 0x222B, "mathellipsis": 0x2026, "varvdots": 0x22EE, "degree": 0x00B0, "mathsterling": 0x00A3,
    # macros of one character
    "Alpha": 0x0391, "Beta": 0x0392, "Epsilon": 0x0395, "Zeta": 0x0396, "Eta": 0x0397, "Iota": 0x0399,
    "Kappa": 0x039A, "Mu": 0x039C, "Nu": 0x039D, "Omicron": 0x039F, "Rho": 0x03A1, "Tau": 0x03A4, "Chi": 0x03A7,
    "varGamma": 0x1D6E4, "varDelta": 0x1D6E5, "varTheta": 0x1D6E9, "varLambda": 0x1D6EC, "varXi": 0x1D6EF,
    "varPi": 0x1D6F1, "varSigma": 0x1D6F4, "varUpsilon": 0x1D6F6, "varPhi": 0x1D6F7, "varPsi": 0x1D6F9,
    "varOmega": 0x1D6FA, "Bbbk": 0x1D55C, "thetasym": 0x03D1,
    "Dagger": 0x2021, "Darr": 0x21D3, "dArr": 0x21D3, "darr": 0x2193, "Harr": 0x21D4, "hArr": 0x21D4,
    "harr": 0x2194, "Larr": 0x21D0, "lArr": 0x21D0, "larr": 0x2190, "Lrarr": 0x21D4, "lrArr": 0x21D4,
    "lrarr": 0x2194, "Rarr": 0x21D2, "rArr": 0x21D2, "rarr": 0x2192, "Uarr": 0x21D1, "uArr": 0x21D1,
    "uarr": 0x2191, "implies": 0x27F9, "impliedby": 0x27F8,
    "alef": 0x2135, "alefsym": 0x2135, "bull": 0x2022, "clubs": 0x2663, "diamonds": 0x2662, "hearts": 0x2661,
    "spades": 0x2660, "cnums": 0x2102, "Complex": 0x2102, "N": 0x2115, "natnums": 0x2115, "R": 0x211D,
    "Reals": 0x211D, "reals": 0x211D, "Z": 0x2124, "real": 0x211C, "image": 0x2111, "weierp": 0x2118,
    "copyright": 0x00A9, "empty": 0x2205, "exist": 0x2203, "infin": 0x221E, "isin": 0x2208, "notni": 0x220C,
    "plusmn": 0x00B1, "sdot": 0x22C5, "sect": 0x00A7, "sub": 0x2282, "sube": 0x2286, "supe": 0x2287,
    "colon": 0x003A, "ordinarycolon": 0x003A, "vcentcolon": 0x2236, "ratio": 0x2236, "dblcolon": 0x2237,
    "coloncolon": 0x2237, "coloneqq": 0x2254, "colonequals": 0x2254, "eqqcolon": 0x2255,
    "equalscolon": 0x2255, "lBrace": 0x2983, "rBrace": 0x2984, "minuso": 0x29B5,
    "gvertneqq": 0x2269, "lvertneqq": 0x2268, "ngeqq": 0x2271, "ngeqslant": 0x2271, "nleqq": 0x2270,
    "nleqslant": 0x2270, "nshortmid": 0x2224, "nshortparallel": 0x2226, "nsubseteqq": 0x2288,
    "nsupseteqq": 0x2289, "varsubsetneq": 0x228A, "varsubsetneqq": 0x2ACB, "varsupsetneq": 0x228B,
    "varsupsetneqq": 0x2ACC,
}


def parse_list(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("^")
            if len(fields) == 9 and fields[1] == "" and fields[2] == "":
                # the circumflex row: its literal character is the delimiter
                fields = [fields[0], "^"] + fields[3:]
            if len(fields) != 8:
                raise SystemExit(f"bad row: {line!r}")
            code = int(fields[0], 16)
            latex = fields[2].strip()
            category = fields[5].strip()
            if category not in CLASSES:
                raise SystemExit(f"unknown category {category!r} in {line!r}")
            names = [latex] if latex else []
            for item in fields[7].split(", "):
                m = ALIAS.match(item.strip())
                if m and m.group(1) not in names:
                    names.append(m.group(1))
            table[code] = (CLASSES[category], names)
    for code, row in FIXED.items():
        table[code] = row
    used = {n for _, names in table.values() for n in names}
    for name, code in KATEX_NAMES.items():
        command = "\\" + name
        if command in used:
            continue
        cls, names = table.get(code, (0, []))
        table[code] = (cls, names + [command])
        used.add(command)
    return table


def cpp_string(s):
    out = []
    for ch in s:
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        else:
            out.extend("\\x%02x" % b for b in ch.encode("utf-8"))
            out.append('""')  # stop the hex escape
    return '"' + "".join(out) + '"'


def write_symbols(table, path):
    names = []
    rows = []
    for code in sorted(table):
        cls, entry_names = table[code]
        rows.append((code, len(names), len(entry_names), cls))
        names.extend(entry_names)
    ends = []
    size = 0
    for n in names:
        size += len(n.encode("utf-8"))
        ends.append(size)
    if size > 0xFFFF:
        raise SystemExit("names too long for 16-bit offsets")
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated by mather/symbols/generate.py; do not edit.\n")
        f.write("#include \"mather/symbols/symbols.h\"\n\n#include <cstdint>\n\n")
        f.write("namespace veltro::math {\nnamespace {\n\n")
        # One string and offsets into it rather than pointers: nothing to relocate when the library loads.
        f.write("// Every name, one after another; name i ends at kNameEnds[i].\n")
        f.write("constexpr char kNameText[] =\n")
        for n in names:
            f.write(f"    {cpp_string(n)}\n")
        f.write("    ;\n\nconstexpr std::uint16_t kNameEnds[] = {\n")
        for i in range(0, len(ends), 12):
            f.write("    " + ", ".join(str(e) for e in ends[i:i + 12]) + ",\n")
        f.write("};\n\nconstexpr MathSymbol kSymbols[] = {\n")
        for code, offset, count, cls in rows:
            f.write(f"    {{0x{code:04X}, {offset}, {count}, {cls}}},\n")
        f.write("};\n\n}  // namespace\n\n")
        f.write("std::span<const MathSymbol> math_symbol_table() { return kSymbols; }\n\n")
        f.write("std::string_view symbol_name(std::size_t index) {\n")
        f.write("    const std::size_t begin = index == 0 ? 0 : kNameEnds[index - 1];\n")
        f.write("    return std::string_view(kNameText + begin, kNameEnds[index] - begin);\n}\n\n")
        f.write("}  // namespace veltro::math\n")
    return names


LETTERLIKE = [0x2102] + list(range(0x210A, 0x210E)) + list(range(0x2110, 0x2114)) + [0x2115] + \
    list(range(0x2119, 0x211E)) + [0x2124, 0x2128, 0x212C, 0x212D] + list(range(0x212F, 0x2132)) + \
    [0x2133, 0x2134] + list(range(0x213C, 0x2141)) + list(range(0x2145, 0x214A))

STYLES = [  # longest first
    ("SANS-SERIF BOLD ITALIC", "SansSerifBoldItalic"),
    ("SANS-SERIF BOLD", "SansSerifBold"),
    ("SANS-SERIF ITALIC", "SansSerifItalic"),
    ("SANS-SERIF", "SansSerif"),
    ("BOLD ITALIC", "BoldItalic"),
    ("BOLD SCRIPT", "BoldScript"),
    ("BOLD FRAKTUR", "BoldFraktur"),
    ("DOUBLE-STRUCK", "DoubleStruck"),
    ("BLACK-LETTER", "Fraktur"),
    ("FRAKTUR", "Fraktur"),
    ("MONOSPACE", "Monospace"),
    ("SCRIPT", "Script"),
    ("BOLD", "Bold"),
    ("ITALIC", "Italic"),
]


def styled_variant(name):
    for word, variant in STYLES:
        if re.search(r"(^|\s)" + re.escape(word) + r"(\s|$)", name):
            return variant
    raise SystemExit(f"no style in {name!r}")


def styled_letters():
    rows = []
    codes = LETTERLIKE + [c for c in range(0x1D400, 0x1D800) if unicodedata.name(chr(c), "")]
    for code in codes:
        ch = chr(code)
        name = unicodedata.name(ch)
        decomposition = unicodedata.decomposition(ch)
        if code == 0x1D6A4:
            base = 0x0131
        elif code == 0x1D6A5:
            base = 0x0237
        else:
            if not decomposition.startswith("<font> "):
                raise SystemExit(f"no font decomposition for U+{code:04X} {name}")
            base = int(decomposition.split()[1], 16)
        if code == 0x2140:
            variant = "DoubleStruck"
        elif code in (0x1D7CA, 0x1D7CB):
            variant = "Bold"
        else:
            variant = styled_variant(name)
        rows.append((code, variant, base))
    return sorted(rows)


def write_styled(rows, path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated by mather/symbols/generate.py; do not edit.\n")
        f.write("#include \"mather/symbols/symbols.h\"\n\nnamespace veltro::math {\nnamespace {\n\n")
        f.write("using V = MathVariant;\n\nconstexpr StyledLetter kLetters[] = {\n")
        for code, variant, base in rows:
            f.write(f"    {{0x{code:04X}, V::{variant}, 0x{base:04X}}},\n")
        f.write("};\n\n}  // namespace\n\n")
        f.write("std::span<const StyledLetter> styled_letter_table() { return kLetters; }\n\n")
        f.write("}  // namespace veltro::math\n")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_LIST
    table = parse_list(path)
    names = write_symbols(table, os.path.join(HERE, "math_symbol_table.cpp"))
    keys = {n[1:] for n in names if n.startswith("\\")}
    named = sum(1 for c in table if table[c][1])
    print(f"math_symbol_table: {len(table)} entries, {named} named, {len(names)} names, "
          f"{sum(1 for n in names if n.startswith(chr(92)))} commands, {len(keys)} map keys")
    rows = styled_letters()
    write_styled(rows, os.path.join(HERE, "styled_letter_table.cpp"))
    print(f"styled_letter_table: {len(rows)} entries")


if __name__ == "__main__":
    main()
