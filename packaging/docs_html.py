#!/usr/bin/env python3
"""Turns the Markdown documents of docs/ into HTML pages for the browser.

    docs_html.py <docs folder> <output folder> <version>

Writes one page per document (links between documents point to the pages)
and index.html listing them by their titles. Without Python-Markdown the
pages hold the documents as preformatted text, so the index and every page
are always there.
"""
import html
import pathlib
import re
import sys

try:
    import markdown
except ImportError:  # the pages then show the plain text
    markdown = None

STYLE = """body{font-family:sans-serif;max-width:60em;margin:2em auto;padding:0 1em;line-height:1.45}
code,pre{font-family:monospace;background:#f3f3f3}pre{padding:.6em;overflow:auto}
table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:.2em .5em;vertical-align:top}
nav{margin-bottom:1.5em}"""


def page(title, body, version, back):
    nav = '<nav><a href="index.html">Ravovazid documentation</a></nav>\n' if back else ""
    return (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n"
        f"{nav}{body}\n<hr>\n<p><small>Ravovazid {html.escape(version)}</small></p>\n</body>\n</html>\n"
    )


def title_of(text, fallback):
    for line in text.splitlines():
        if line.startswith("# "):
            return line[2:].strip()
    return fallback


def to_html(text):
    if markdown is None:
        return "<pre>" + html.escape(text) + "</pre>"
    # Links to other documents lead to their pages.
    text = re.sub(r"\]\(([A-Za-z0-9_.-]+)\.md(#[^)]*)?\)", r"](\1.html\2)", text)
    return markdown.markdown(text, extensions=["tables", "fenced_code"], output_format="html")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    src, out, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    out.mkdir(parents=True, exist_ok=True)
    entries = []
    for md in sorted(src.glob("*.md")):
        text = md.read_text(encoding="utf-8")
        title = title_of(text, md.stem)
        (out / (md.stem + ".html")).write_text(page(title, to_html(text), version, True), encoding="utf-8")
        entries.append((title, md.stem + ".html"))
    items = "\n".join(f'<li><a href="{html.escape(f)}">{html.escape(t)}</a></li>' for t, f in entries)
    body = (
        f"<h1>Ravovazid {html.escape(version)}</h1>\n"
        "<p>The file formats, wire protocols and services of the market-data hub.</p>\n"
        f"<ul>\n{items}\n</ul>\n"
    )
    (out / "index.html").write_text(page("Ravovazid documentation", body, version, False), encoding="utf-8")


if __name__ == "__main__":
    main()
