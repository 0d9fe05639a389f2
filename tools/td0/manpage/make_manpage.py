#!/usr/bin/env python3
"""Writes the manual page td0(1) from docs/td0.md, so that the two never
differ: make_manpage.py DOCS_MD VERSION DATE > td0.1

docs/td0.md keeps to a small part of Markdown, and that is all this reads:
"#" and "##" headings, paragraphs, "- " lists, code blocks indented by four
spaces, **bold**, `code` and [links](target)."""
import re
import sys


def inline(text):
    # roff reads a backslash as an escape and a line starting with . or ' as a request.
    text = text.replace("\\", "\\e")
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    text = re.sub(r"\*\*`([^`]+)`\*\*", r"\\fB\1\\fR", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", text)
    text = re.sub(r"`([^`]+)`", r"\\fB\1\\fR", text)
    text = re.sub(r"(?<![\w\\])-", r"\\-", text)
    return text


def line_safe(text):
    return "\\&" + text if text.startswith((".", "'")) else text


def main():
    docs, version, date = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(docs, encoding="utf-8") as source:
        lines = source.read().split("\n")
    out = [
        '.TH TD0 1 "%s" "td0 %s" "User Commands"' % (date, version),
        ".SH NAME",
        "td0 \\- read, check and convert Teledisk and other floppy disk images",
    ]
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP" if not out[-1].startswith((".SH", ".IP")) else "")
            # One line per paragraph: code and bold may run across the source's lines.
            out.append(line_safe(inline(" ".join(paragraph))))
            paragraph.clear()

    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("# "):
            flush()
        elif line.startswith("## "):
            flush()
            out.append(".SH " + line[3:].upper())
        elif line.startswith("    ") or (line == "" and out and out[-1] == ".EE" and i + 1 < len(lines)
                                          and lines[i + 1].startswith("    ")):
            flush()
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or lines[i] == ""):
                block.append(lines[i][4:])
                i += 1
            while block and block[-1] == "":
                block.pop()
            out.append(".PP")
            out.append(".nf")
            out.append(".RS 4")
            out.extend(line_safe(b.replace("\\", "\\e")) for b in block)
            out.append(".RE")
            out.append(".fi")
            continue
        elif line.startswith("- "):
            flush()
            out.append(".IP \\(bu 2")
            paragraph.append(line[2:])
        elif line.startswith("  ") and paragraph:
            paragraph.append(line.strip())
        elif line == "":
            flush()
        else:
            paragraph.append(line)
        i += 1
    flush()
    out.append(".SH SEE ALSO")
    out.append("/usr/share/doc/td0/docs/td0.md, /usr/share/doc/td0/README.md")
    text = "\n".join(l for l in out if l != "") + "\n"
    sys.stdout.write(text)


main()
