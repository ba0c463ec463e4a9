#!/usr/bin/env python3
"""Writes every m:oMath element of a DOCX main part as one line of text.

Usage: extract_omml.py file.docx > fragments.txt
The fragments are kept byte for byte as the producer wrote them (line ends
inside a fragment become spaces).
"""
import re
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as docx:
    xml = docx.read("word/document.xml").decode("utf-8")
for fragment in re.findall(r"<m:oMath(?:\s[^>]*)?>.*?</m:oMath>", xml, flags=re.S):
    print(fragment.replace("\r", " ").replace("\n", " "))
