"""MANUAL.html as the build makes it from MANUAL.md: an id on every
heading, a contents list at the top that links every chapter and section,
and each see "..." reference a link to a heading that exists."""
import html
import os
import re

import winelib


def main():
    args = winelib.arguments()
    t = winelib.Checks("manual html")
    with open(os.path.join(args.dist, "MANUAL.html"), encoding="utf-8") as f:
        page = f.read()
    headings = re.findall(r"<h([1-6])( id=\"([^\"]+)\")?>(.*?)</h\1>", page, re.S)
    t.check(len(headings) > 20, "the manual has its headings", len(headings))
    t.equal([text for _, attr, _, text in headings if not attr], [], "every heading has an id")
    ids = [id_ for _, _, id_, _ in headings]
    t.equal(len(ids), len(set(ids)), "the ids are unique")
    nav = page.find("<nav>")
    t.check(0 <= nav < page.find("<h2 id=", nav + 50), "the contents list comes before the first chapter")
    contents = re.findall(r'<li class="level[23]"><a href="#([^"]+)">', page[nav:page.find("</nav>")])
    wanted = [id_ for level, _, id_, _ in headings if level in "23" and id_ != "contents"]
    t.equal(contents, wanted, "the contents list links every chapter and section in order")
    links = re.findall(r'[Ss]ee\s+<a href="#([^"]+)">&quot;(.*?)&quot;</a>', page, re.S)
    t.check(len(links) >= 5, "the manual's references are links", links)
    t.equal([target for target, _ in links if target not in ids], [], "every reference links a heading")
    for target, text in links:
        heading = next(h for _, _, id_, h in headings if id_ == target)
        plain = lambda s: " ".join(html.unescape(re.sub("<[^>]*>", "", s)).split()).lower()
        t.check(plain(heading).startswith(plain(text)), "the link %r leads to its heading" % text, heading)
    unlinked = re.findall(r'[Ss]ee\s+&quot;([^&]*)&quot;', page)
    t.equal(unlinked, [], "no reference is left without its link")
    t.finish()


if __name__ == "__main__":
    main()
