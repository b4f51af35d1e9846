#!/usr/bin/env python3
"""Puts the page together: index.html with its style, the compiled core, both templates and
the page's own script inlined, so the one file needs nothing else."""
import argparse
import base64
import pathlib


def inline_script(text):
    # A script element ends at the first "</script", wherever it stands.
    return "<script>\n" + text.replace("</script", "<\\/script") + "\n</script>"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", required=True)
    parser.add_argument("--templates", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("web")
    args = parser.parse_args()
    web = pathlib.Path(args.web)
    resources = pathlib.Path(args.templates)

    templates = {
        orientation: base64.b64encode((resources / f"LONGNAME-{letter}-LONGNAME.pkg").read_bytes()).decode()
        for orientation, letter in (("vertical", "V"), ("horizontal", "H"))
    }
    template_script = "const kestrelbayTemplates = {%s};" % ", ".join(
        f'{name}: "{data}"' for name, data in templates.items())

    page = (web / "index.html").read_text()
    parts = {
        "<!-- style -->": "<style>\n" + (web / "style.css").read_text() + "</style>",
        "<!-- core -->": inline_script(pathlib.Path(args.core).read_text()),
        "<!-- templates -->": inline_script(template_script),
        "<!-- app -->": inline_script((web / "app.js").read_text()),
    }
    for marker, content in parts.items():
        if page.count(marker) != 1:
            raise SystemExit(f"assemble: {marker} must appear once in index.html")
        page = page.replace(marker, content)
    pathlib.Path(args.output).write_text(page)


if __name__ == "__main__":
    main()
