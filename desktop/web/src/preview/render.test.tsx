import { act, render } from "@testing-library/react";
import katex from "katex";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  attr,
  blockQuote,
  bulletList,
  code,
  codeBlock,
  div,
  doc,
  emph,
  header,
  image,
  lineBreak,
  link,
  math,
  note,
  orderedList,
  para,
  plain,
  rawBlock,
  rawInline,
  shown,
  softBreak,
  space,
  str,
  strong,
  words,
} from "../testing/tree";
import { installIntersections, type Intersections } from "../testing/intersections";
import { DocumentContent } from "./DocumentPreview";
import { drawMargin, keepMargin } from "./lazy";
import type { Block, Inline } from "./pandoc";
import { renderMath } from "./math";
import { renderDocument } from "./render";
import { blockRanges, showDocument } from "./shown";

function draw(...blocks: Block[]): HTMLElement {
  const { container } = render(<DocumentContent document={shown(doc(...blocks))} />);
  const content = container.querySelector(".ast-content");
  if (!content) {
    throw new Error("no content drawn");
  }
  return content as HTMLElement;
}

const html = (...blocks: Block[]) => draw(...blocks).innerHTML;
const inlineHtml = (...inlines: Inline[]) => html(para(...inlines)).replace(/^<p>|<\/p>$/g, "");

const cell = (text: string): Block[] => (text ? [plain(str(text))] : []);

describe("blocks", () => {
  it.each<[string, Block, string]>([
    ["Plain", plain(...words("a b")), '<span class="plain">a b</span>'],
    ["Para", para(...words("one two")), "<p>one two</p>"],
    [
      "LineBlock",
      { t: "LineBlock", c: [words("first line"), [str("שלום")]] },
      '<div class="line-block"><div class="line">first line</div><div class="line" dir="rtl">שלום</div></div>',
    ],
    ["Header", header(2, str("Title")), "<h2>Title</h2>"],
    ["Header above 6", header(9, str("Deep")), "<h6>Deep</h6>"],
    ["Header below 1", header(0, str("Top")), "<h1>Top</h1>"],
    ["CodeBlock", codeBlock("x = 1"), "<pre><code>x = 1</code></pre>"],
    [
      "CodeBlock with language",
      codeBlock("fn main() {}", ["rust", "numberLines"]),
      '<div class="code-block-wrapper"><div class="code-language">rust</div><pre class="rust numberLines"><code>fn main() {}</code></pre></div>',
    ],
    ["RawBlock html", rawBlock("html", "<b>bold</b>"), '<div class="raw-html-block">&lt;b&gt;bold&lt;/b&gt;</div>'],
    ["RawBlock yaml", rawBlock("yaml", "title: T"), '<div class="yaml-metadata">---<br>title: T<br>---</div>'],
    ["RawBlock other", rawBlock("latex", "\\newpage"), "<pre><code>\\newpage</code></pre>"],
    ["BlockQuote", blockQuote(para(str("q"))), "<blockquote><p>q</p></blockquote>"],
    ["BulletList", bulletList([plain(str("a"))], [plain(str("b"))]), '<ul><li><span class="plain">a</span></li><li><span class="plain">b</span></li></ul>'],
    ["OrderedList from 1", orderedList(1, [plain(str("a"))]), '<ol><li><span class="plain">a</span></li></ol>'],
    ["OrderedList from 0", orderedList(0, [plain(str("a"))]), '<ol><li><span class="plain">a</span></li></ol>'],
    ["OrderedList from 3", orderedList(3, [plain(str("a"))]), '<ol start="3"><li><span class="plain">a</span></li></ol>'],
    [
      "DefinitionList",
      { t: "DefinitionList", c: [[[str("term")], [[plain(str("d1"))], [para(str("d2"))]]]] },
      '<dl><div><dt>term</dt><dd><span class="plain">d1</span></dd><dd><p>d2</p></dd></div></dl>',
    ],
    ["HorizontalRule", { t: "HorizontalRule" }, "<hr>"],
    [
      "Table",
      {
        t: "Table",
        c: [
          [str("Caption")],
          [{ t: "AlignLeft" }, { t: "AlignRight" }, { t: "AlignCenter" }, { t: "AlignDefault" }],
          [0, 0, 0, 0],
          [cell("L"), cell("R"), cell("C"), cell("D")],
          [[cell("1"), cell("2"), cell("3"), cell("4")]],
        ],
      },
      "<table><caption>Caption</caption><thead><tr>" +
        '<th style="text-align: left;"><span class="plain">L</span></th>' +
        '<th style="text-align: right;"><span class="plain">R</span></th>' +
        '<th style="text-align: center;"><span class="plain">C</span></th>' +
        '<th><span class="plain">D</span></th></tr></thead><tbody><tr>' +
        '<td style="text-align: left;"><span class="plain">1</span></td>' +
        '<td style="text-align: right;"><span class="plain">2</span></td>' +
        '<td style="text-align: center;"><span class="plain">3</span></td>' +
        '<td><span class="plain">4</span></td></tr></tbody></table>',
    ],
    [
      "Table without caption or header, more cells than alignments",
      { t: "Table", c: [[], [{ t: "AlignRight" }], [], [cell(""), cell("")], [[cell("a"), cell("b")]]] },
      '<table><tbody><tr><td style="text-align: right;"><span class="plain">a</span></td><td><span class="plain">b</span></td></tr></tbody></table>',
    ],
    ["Div", div(["note", "wide"], para(str("x"))), '<div class="note wide"><p>x</p></div>'],
    ["Div without classes", div([], para(str("x"))), "<div><p>x</p></div>"],
    ["Null", { t: "Null" }, ""],
    ["an unknown block", { t: "Figure", c: [] }, ""],
  ])("%s", (_, block, expected) => {
    expect(html(block)).toBe(expected);
  });
});

describe("inlines", () => {
  it.each<[string, Inline[], string]>([
    ["Str, Space and SoftBreak", [str("a"), space, str("b"), softBreak, str("c")], "a b c"],
    ["LineBreak", [str("a"), lineBreak, str("b")], "a<br>b"],
    ["Emph", [emph(str("e"))], "<em>e</em>"],
    ["Strong", [strong(str("s"))], "<strong>s</strong>"],
    ["Strikeout", [{ t: "Strikeout", c: [str("x")] }], "<del>x</del>"],
    ["Superscript", [{ t: "Superscript", c: [str("2")] }], "<sup>2</sup>"],
    ["Subscript", [{ t: "Subscript", c: [str("i")] }], "<sub>i</sub>"],
    ["SmallCaps", [{ t: "SmallCaps", c: [str("sc")] }], '<span class="small-caps">sc</span>'],
    ["Code", [code("a<b")], "<code>a&lt;b</code>"],
    ["Code with classes", [code("x", ["py", "hl"])], '<code class="py hl">x</code>'],
    [
      "Link",
      [link("https://example.org/", [str("site")], "Title")],
      '<a href="https://example.org/" title="Title" target="_blank" rel="noopener noreferrer">site</a>',
    ],
    ["Link without title", [link("#x", [str("here")])], '<a href="#x" target="_blank" rel="noopener noreferrer">here</a>'],
    ["a javascript: link keeps no address", [link("javascript:alert(1)", [str("x")])], '<a target="_blank" rel="noopener noreferrer">x</a>'],
    ["nor one in disguise", [link(" \u0001JaVa\tScRiPt:alert(1)", [str("x")])], '<a target="_blank" rel="noopener noreferrer">x</a>'],
    ["nor a vbscript: link", [link("VBScript:msgbox", [str("x")])], '<a target="_blank" rel="noopener noreferrer">x</a>'],
    ["an address that only mentions it", [link("https://example.org/?q=javascript:", [str("x")])], '<a href="https://example.org/?q=javascript:" target="_blank" rel="noopener noreferrer">x</a>'],
    ["Quoted double", [{ t: "Quoted", c: [{ t: "DoubleQuote" }, [str("q")]] }], '<span>"q"</span>'],
    ["Quoted single", [{ t: "Quoted", c: [{ t: "SingleQuote" }, [str("q")]] }], "<span>'q'</span>"],
    ["Span", [{ t: "Span", c: [attr(["mark"]), [str("s")]] }], '<span class="mark">s</span>'],
    ["RawInline html", [rawInline("html", "<i>x</i>")], '<span class="raw-html-inline">&lt;i&gt;x&lt;/i&gt;</span>'],
    ["RawInline other", [rawInline("tex", "\\LaTeX")], "<span>\\LaTeX</span>"],
    [
      "Cite shows its own inlines only",
      [{ t: "Cite", c: [[{ citationId: "doe99", citationPrefix: [str("see")] }], [str("[@doe99]")]] }],
      "<span>[@doe99]</span>",
    ],
    ["an unknown inline", [str("a"), { t: "Underline", c: [str("u")] }, str("b")], "ab"],
  ])("%s", (_, inlines, expected) => {
    expect(inlineHtml(...inlines)).toBe(expected);
  });
});

describe("right-to-left", () => {
  // KaTeX warns that it has no metrics for Hebrew letters in math.
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  const dirs = (...blocks: Block[]) =>
    [...draw(...blocks).querySelectorAll("p, ul, ol, li, blockquote, h1, h3, td, th, dt, dd")].map(
      (el) => `${el.tagName.toLowerCase()}:${el.getAttribute("dir") ?? ""}`,
    );

  it.each<[string, Block[], string[]]>([
    ["Hebrew paragraph", [para(...words("שלום עולם"))], ["p:rtl"]],
    ["Arabic inside emphasis", [para(str("see"), space, emph(str("مرحبا")))], ["p:rtl"]],
    ["presentation forms", [para(str("\uFB50"))], ["p:rtl"]],
    ["Latin paragraph", [para(...words("hello world"))], ["p:"]],
    ["math or a note does not count", [para(math("שלום"), note(para(str("שלום"))))], ["p:", "p:rtl"]],
    [
      "a list is rtl when one item is",
      [bulletList([para(str("one"))], [para(str("שתיים"))])],
      ["ul:rtl", "li:", "p:", "li:rtl", "p:rtl"],
    ],
    ["quotation", [blockQuote(para(str("نص")))], ["blockquote:rtl", "p:rtl"]],
    ["heading by its text", [header(3, code("x = שלום"))], ["h3:rtl"]],
    [
      "table cells each by their own",
      [{ t: "Table", c: [[], [], [], [cell("ע"), cell("e")], [[cell("a"), cell("ب")]]] }],
      ["th:rtl", "th:", "td:", "td:rtl"],
    ],
    ["link text", [para(link("#", [str("קישור")]))], ["p:rtl"]],
    ["image alt text", [para(image("data:,", [str("תמונה")]))], ["p:rtl"]],
    [
      "a list item by a definition inside it",
      [bulletList([{ t: "DefinitionList", c: [[[str("term")], [[para(str("הגדרה"))]]]] }])],
      ["ul:rtl", "li:rtl", "dt:", "dd:rtl", "p:rtl"],
    ],
    ["quotation by a line of its line block", [blockQuote({ t: "LineBlock", c: [[str("one")], [str("שתיים")]] })], ["blockquote:rtl"]],
  ])("%s", (_, blocks, expected) => {
    expect(dirs(...blocks)).toEqual(expected);
  });
});

describe("task items", () => {
  it("a ticked bullet item shows a fixed, ticked box and the text without the mark", () => {
    const content = draw(bulletList([para(str("☒"), space, ...words("done it"))], [plain(str("☐"), space, str("open"))]));
    const items = content.querySelectorAll("li");
    expect(items[0].className).toBe("task-item task-bullet");
    const box = items[0].querySelector("input") as HTMLInputElement;
    expect([box.type, box.checked, box.disabled, box.readOnly]).toEqual(["checkbox", true, true, true]);
    expect(items[0].textContent).toBe("done it");
    expect((items[1].querySelector("input") as HTMLInputElement).checked).toBe(false);
    expect(items[1].querySelector(".plain")?.textContent).toBe("open");
  });

  it("ordered task items have no bullet class", () => {
    const content = draw(orderedList(1, [plain(str("☐"), space, str("x"))]));
    expect(content.querySelector("li")?.className).toBe("task-item");
  });

  it.each<[string, Block[]]>([
    ["a mark followed by more text", [para(str("☒done"))]],
    ["a mark that is not first", [para(str("a"), space, str("☒"))]],
    ["a first block that is not a paragraph", [codeBlock("☒")]],
    ["an empty item", []],
  ])("%s is an ordinary item", (_, item) => {
    const content = draw(bulletList(item));
    expect(content.querySelector("li")?.className).toBe("");
    expect(content.querySelector("input")).toBeNull();
  });

  it("keeps the other blocks of a task item", () => {
    const content = draw(bulletList([para(str("☒")), para(str("more"))]));
    expect([...content.querySelectorAll("li p")].map((p) => p.textContent)).toEqual(["", "more"]);
  });
});

describe("notes", () => {
  it("numbers notes in reading order and lists them after the last block", () => {
    const content = draw(
      para(str("a"), note(para(str("first")))),
      bulletList([para(str("b"), note(para(str("second"))))]),
      para(str("c"), note(para(str("third")))),
      para(str("end")),
    );
    expect([...content.querySelectorAll(".footnote-ref")].map((ref) => ref.textContent)).toEqual(["1", "2", "3"]);
    const section = content.lastElementChild as HTMLElement;
    expect(section.className).toBe("footnotes-section");
    expect(
      [...section.querySelectorAll(".footnote-item")].map(
        (item) => `${item.querySelector(".footnote-number")?.textContent} ${item.querySelector(".footnote-text")?.textContent}`,
      ),
    ).toEqual(["1. first", "2. second", "3. third"]);
  });

  it("lists a note inside a note after the others, with the next number", () => {
    const content = draw(para(str("a"), note(para(str("outer"), note(para(str("inner")))))), para(str("b"), note(para(str("last")))));
    expect([...content.querySelectorAll(".footnote-number")].map((n) => n.textContent)).toEqual(["1.", "2.", "3."]);
    expect(content.querySelectorAll(".footnote-item")[2].textContent).toBe("3.inner");
  });

  it("draws no section without notes, and numbers afresh for each drawing", () => {
    expect(draw(para(str("x"))).querySelector(".footnotes-section")).toBeNull();
    const again = draw(para(note(para(str("n")))));
    expect(again.querySelector(".footnote-ref")?.textContent).toBe("1");
  });
});

describe("math", () => {
  it("typesets inline and display formulas with KaTeX", () => {
    const content = draw(para(math("x^2"), str(" and "), math("\\int_0^1 f", true)));
    expect(content.querySelector(".math-inline .katex")).not.toBeNull();
    expect(content.querySelector(".math-inline .katex-display")).toBeNull();
    expect(content.querySelector(".math-display .katex-display")).not.toBeNull();
  });

  it("draws a parse error inline in KaTeX's error style", () => {
    const content = draw(para(str("before "), math("\\frac{1}{"), str(" after")));
    const error = content.querySelector(".math-inline .katex-error");
    expect(error?.textContent).toBe("\\frac{1}{");
    expect(error?.getAttribute("title")).toMatch(/^ParseError: KaTeX parse error/);
    expect(content.querySelector("p")?.textContent).toBe("before \\frac{1}{ after");
  });

  it.each([
    ["a link", "\\href{https://example.org}{x}"],
    ["a picture", "\\includegraphics{https://example.org/a.png}"],
    ["a style", "\\htmlStyle{color: red}{x}"],
    ["a class", "\\htmlClass{evil}{x}"],
  ])("draws %s command as unsupported", (_, tex) => {
    const formula = renderMath(tex, false);
    expect(formula.querySelector("a, img, .evil")).toBeNull();
    expect(formula.innerHTML).not.toContain("example.org/a.png\"");
    expect(formula.textContent).toContain("\\");
  });

  it("shows the TeX as plain text when KaTeX raises", () => {
    vi.spyOn(katex, "render").mockImplementation(() => {
      throw new Error("internal");
    });
    const content = draw(para(math("<b>x</b> & y")));
    const error = content.querySelector(".math-inline .math-error");
    expect(error?.textContent).toBe("<b>x</b> & y");
    expect(error?.querySelector("b")).toBeNull();
  });
});

describe("pictures", () => {
  const pixel = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

  it.each([
    ["http", "http://example.org/logo.png", [str("Logo")], "[Logo]"],
    ["https", "https://example.org/logo.png", [str("Logo")], "[Logo]"],
    ["no alternative text", "https://example.org/a.png", [], "[image]"],
    ["alternative text from Str only", "https://example.org/a.png", [str("A"), space, emph(str("B")), str("C")], "[AC]"],
    ["a file URL", "file:///etc/passwd", [str("f")], "[f]"],
    ["another scheme", "ftp://example.org/a.png", [str("f")], "[f]"],
    ["a host-relative address", "//example.org/a.png", [str("f")], "[f]"],
  ])("a %s picture is a placeholder", (_, url, alt, text) => {
    const content = draw(para(image(url, alt, "ignored")));
    const placeholder = content.querySelector(".remote-image-placeholder");
    expect(placeholder?.textContent).toBe(text);
    expect(placeholder?.getAttribute("title")).toBe(url);
    expect(content.querySelector("img")).toBeNull();
  });

  it.each([
    ["data: URI", pixel],
    ["the page's own file", "media/a.png"],
  ])("a %s is drawn as an image", (_, url) => {
    const img = draw(para(image(url, [str("Pic")], "Tip"))).querySelector("img") as HTMLImageElement;
    expect(img.className).toBe("document-image");
    expect(img.getAttribute("src")).toBe(url);
    expect([img.alt, img.title]).toEqual(["Pic", "Tip"]);
  });

  it("leaves the tooltip out when the title is empty", () => {
    const img = draw(para(image(pixel, [str("Pic")]))).querySelector("img") as HTMLImageElement;
    expect(img.hasAttribute("title")).toBe(false);
  });

  it("draws a picture named by reference from the document's pictures, and one the program left out as a placeholder", () => {
    const pictures = { "media/a.png": pixel, "media/b.png": null };
    const drawn = [image("media/a.png", [str("A")], "Tip"), image("media/b.png", [str("B")], "Tip")];
    const { container } = render(<DocumentContent document={shown(doc(para(...drawn)), pictures)} />);
    const img = container.querySelector("img") as HTMLImageElement;
    expect([img.className, img.getAttribute("src"), img.alt, img.title]).toEqual(["document-image", pixel, "A", "Tip"]);
    const placeholder = container.querySelector(".omitted-image-placeholder");
    expect([placeholder?.textContent, placeholder?.getAttribute("title")]).toEqual([
      "[B]",
      "Not shown: this document's pictures together pass 256 MiB",
    ]);
    expect(container.querySelectorAll("img")).toHaveLength(1);
  });
});

describe("raw HTML", () => {
  it("shows block and inline HTML as text and makes no elements of it", () => {
    const source = '<img src="x" onerror="alert(1)"><script>alert(2)</script>';
    const content = draw(rawBlock("html", source), para(rawInline("html", source)));
    expect(content.querySelector(".raw-html-block")?.textContent).toBe(source);
    expect(content.querySelector(".raw-html-inline")?.textContent).toBe(source);
    expect(content.querySelector("img, script")).toBeNull();
  });
});

describe("long documents", () => {
  let intersections: Intersections;
  beforeEach(() => {
    intersections = installIntersections();
  });

  const paragraphs = (count: number, notesAt: number[] = []) =>
    Array.from({ length: count }, (_, i) => para(str(`p${i}`), ...(notesAt.includes(i) ? [note(para(str(`n${i}`)))] : [])));
  const groupsOf = (content: Element) => [...content.children] as HTMLElement[];
  const texts = (element: Element) => [...element.querySelectorAll(":scope > p")].map((p) => p.textContent);

  it("hold only the first group of blocks until the others near the view", () => {
    const content = draw(...paragraphs(300, [5, 200]));
    const groups = groupsOf(content);
    expect(groups.map((group) => group.className)).toEqual([
      "block-group",
      "block-group pending",
      "block-group pending",
      "block-group pending",
      "block-group pending",
    ]);
    expect(content.querySelectorAll("p")).toHaveLength(64);
    expect(texts(groups[0])).toEqual(Array.from({ length: 64 }, (_, i) => (i === 5 ? "p51" : `p${i}`)));
    expect(groups.slice(1).every((group) => group.childElementCount === 0 && group.style.height !== "")).toBe(true);

    // A group far down is drawn when it nears the view, its note numbered
    // after the notes of the groups before it.
    intersections.report(drawMargin, [groups[3]], true);
    expect(texts(groups[3])).toEqual(Array.from({ length: 64 }, (_, i) => (i + 192 === 200 ? "p2002" : `p${i + 192}`)));
    expect([groups[3].className, groups[3].style.height]).toEqual(["block-group", ""]);
    expect(groups[2].childElementCount).toBe(0);

    // The last group ends with every note.
    intersections.report(drawMargin, [groups[4]], true);
    expect(groups[4].lastElementChild?.className).toBe("footnotes-section");
    expect([...groups[4].querySelectorAll(".footnote-item")].map((item) => item.textContent)).toEqual(["1.n5", "2.n200"]);

    // A group the view has left far behind is given back, at its height.
    intersections.report(keepMargin, [groups[3]], false);
    expect(groups[3].childElementCount).toBe(0);
    expect(groups[3].className).toBe("block-group pending");
    intersections.report(drawMargin, [groups[3]], true);
    expect(texts(groups[3])).toHaveLength(64);
  });

  it("end a group early once its text is long, and draw a document of few long blocks a group at a time", () => {
    const long = "x".repeat(3000);
    const content = draw(...Array.from({ length: 200 }, (_, i) => para(str(`${i}${long}`))));
    const groups = groupsOf(content);
    expect(groups).toHaveLength(67); // three blocks pass the text length
    expect(texts(groups[0]).map((text) => text?.slice(0, 2))).toEqual(["0x", "1x", "2x"]);

    const few = draw(...Array.from({ length: 100 }, (_, i) => para(str(`${i}${"y".repeat(6000)}`))));
    expect(groupsOf(few)).toHaveLength(50);
    expect(few.querySelectorAll("p")).toHaveLength(2);
  });

  it("ask for the rest of a document that comes in two parts once the first group is painted, and wait for it", async () => {
    const json = JSON.stringify(doc(...paragraphs(300, [250])));
    const places = [...blockRanges(json)];
    let deliver: (rest: string) => void = () => {};
    let asked = 0;
    const rest = () => {
      asked++;
      return new Promise<string>((resolve) => (deliver = resolve));
    };
    const head = json.slice(0, places[2 * 128 - 1]); // groups 0 and 1
    const { container } = render(<DocumentContent document={showDocument(head, {}, places, rest)} />);
    const groups = groupsOf(container.querySelector(".ast-content") as HTMLElement);
    expect(texts(groups[0])).toHaveLength(64);
    expect(asked).toBe(0); // taking the rest in would hold up the first paint
    intersections.report(drawMargin, [groups[1], groups[3]], true);
    expect(texts(groups[1])).toHaveLength(64); // its blocks came first
    expect(groups[3].childElementCount).toBe(0);
    intersections.report(drawMargin, [groups[1]], false);
    await vi.waitFor(() => expect(asked).toBe(1));
    await act(async () => deliver(json.slice(head.length)));
    expect(texts(groups[3])[58]).toBe("p2501");
    expect(groups[2].childElementCount).toBe(0);
  });

  it("number notes alike in whatever order their groups are drawn", () => {
    const noteIn = (text: string) => note(para(str(text), note(para(str(`${text}-inner`)))));
    const special = [
      para(str("cell"), { t: "Span", c: [attr(), [noteIn("span")]] }),
      { t: "Table", c: [[noteIn("caption")], [], [], [[plain(noteIn("head"))]], [[[plain(noteIn("cell"))]]]] } as Block,
      para(image("x.png", [noteIn("alt")]), link("#", [noteIn("link")])),
      para({ t: "Cite", c: [[{ citationPrefix: [noteIn("prefix")] }], [noteIn("cite")]] }),
      bulletList([para(str("\u2612"), space, noteIn("task"))]),
    ];
    const blocks = [...paragraphs(70), ...special, ...paragraphs(70), ...special, ...paragraphs(10)];
    const whole = document.createElement("div");
    whole.append(...renderDocument(doc(...blocks)));
    const refs = (element: Element) => [...element.querySelectorAll(".footnote-ref")].map((ref) => ref.textContent);
    const notes = (element: Element) => [...element.querySelectorAll(".footnote-item")].map((item) => item.textContent);

    const content = draw(...blocks);
    const groups = groupsOf(content);
    intersections.report(drawMargin, [...groups].reverse(), true);
    expect(refs(content)).toEqual(refs(whole));
    expect(notes(content)).toEqual(notes(whole));
    expect(notes(content)).toHaveLength(28); // 7 drawn notes, each with a note inside, twice
  });

  it("a new document replaces the old one whole and stops drawing the old", () => {
    const long = (tag: string) => shown(doc(...Array.from({ length: 200 }, (_, i) => para(str(`${tag}${i}`)))));
    const { container, rerender } = render(<DocumentContent document={long("a")} />);
    rerender(<DocumentContent document={long("b")} />);
    const content = container.querySelector(".ast-content") as HTMLElement;
    expect(texts(groupsOf(content)[0])).toEqual(Array.from({ length: 64 }, (_, i) => `b${i}`));
    expect(intersections.watching()).toBe(2);
  });

  it("short documents are drawn whole and not grouped", () => {
    const content = draw(...paragraphs(128));
    expect(content.childElementCount).toBe(128);
    expect(content.querySelector(".block-group")).toBeNull();
  });
});
