// The document tree drawn as page elements, block by block and inline by
// inline. The elements are built directly (not through React): a long
// document has hundreds of thousands of them, and building them directly
// takes a fraction of the time. Drawing only reads the tree; a node without
// its expected contents makes it throw, which the preview's error boundary
// catches.
import { dirOf, isRtlBlocks, isRtlInlines } from "./direction";
import { renderMath } from "./math";
import { forEachChild, inlineChildren, type Attr, type Block, type Inline, type PandocDocument, type Target } from "./pandoc";
import { renderPicture } from "./picture";
import { noPictures, type Pictures } from "./shown";

export interface Footnote {
  id: number;
  content: Block[];
}

/** The state of one drawing: the notes collected so far, and the pictures the document names by reference. */
export interface RenderContext {
  footnotes: Footnote[];
  footnoteCounter: number;
  pictures: Pictures;
}

export function newRenderContext(pictures: Pictures, footnoteCounter = 0): RenderContext {
  return { footnotes: [], footnoteCounter, pictures };
}

/** A page element with its class and direction ("rtl" or none). */
function element<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, rtl = false): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) {
    node.className = className;
  }
  const dir = dirOf(rtl);
  if (dir) {
    node.dir = dir;
  }
  return node;
}

function classNames(attr: Attr): string | undefined {
  return attr[1].length > 0 ? attr[1].join(" ") : undefined;
}

function withText<T extends HTMLElement>(node: T, text: string): T {
  node.textContent = text;
  return node;
}

const taskMarks: Record<string, boolean> = { "\u2612": true, "\u2610": false };

// ---- inlines ---------------------------------------------------------------

/**
 * Draws an inline list into `parent`. Runs of plain text (Str, Space,
 * SoftBreak) become one text node.
 */
export function appendInlines(parent: Node, inlines: readonly Inline[], ctx: RenderContext): void {
  let text = "";
  for (const inline of inlines) {
    switch (inline.t) {
      case "Str":
        text += inline.c as string;
        continue;
      case "Space":
      case "SoftBreak":
        text += " ";
        continue;
    }
    const drawn = renderInline(inline, ctx);
    if (drawn === null) {
      continue;
    }
    if (text !== "") {
      parent.appendChild(document.createTextNode(text));
      text = "";
    }
    parent.appendChild(drawn);
  }
  if (text !== "") {
    parent.appendChild(document.createTextNode(text));
  }
}

function wrapInlines<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string | undefined,
  inlines: readonly Inline[],
  ctx: RenderContext,
): HTMLElementTagNameMap[K] {
  const node = element(tag, className);
  appendInlines(node, inlines, ctx);
  return node;
}

export function renderInline(inline: Inline, ctx: RenderContext): Node | null {
  const c = inline.c as unknown[];
  switch (inline.t) {
    case "Str":
      return document.createTextNode(inline.c as string);
    case "Space":
    case "SoftBreak":
      return document.createTextNode(" ");
    case "LineBreak":
      return element("br");
    case "Emph":
      return wrapInlines("em", undefined, inline.c as Inline[], ctx);
    case "Strong":
      return wrapInlines("strong", undefined, inline.c as Inline[], ctx);
    case "Strikeout":
      return wrapInlines("del", undefined, inline.c as Inline[], ctx);
    case "Superscript":
      return wrapInlines("sup", undefined, inline.c as Inline[], ctx);
    case "Subscript":
      return wrapInlines("sub", undefined, inline.c as Inline[], ctx);
    case "SmallCaps":
      return wrapInlines("span", "small-caps", inline.c as Inline[], ctx);
    case "Code": {
      const [attr, text] = c as [Attr, string];
      return withText(element("code", classNames(attr)), text);
    }
    case "Math": {
      const [kind, tex] = c as [{ t: string }, string];
      return renderMath(tex, kind.t === "DisplayMath");
    }
    case "Link": {
      const [, content, [url, title]] = c as [Attr, Inline[], Target];
      const link = element("a");
      if (!isScriptUrl(url)) {
        link.setAttribute("href", url);
      }
      if (title) {
        link.title = title;
      }
      link.target = "_blank";
      link.rel = "noopener noreferrer";
      appendInlines(link, content, ctx);
      return link;
    }
    case "Image": {
      const [, content, [url, title]] = c as [Attr, Inline[], Target];
      return renderPicture(url, title, altText(content), ctx.pictures);
    }
    case "Quoted": {
      const [kind, content] = c as [{ t: string }, Inline[]];
      const mark = kind.t === "SingleQuote" ? "'" : '"';
      const quoted = element("span");
      quoted.append(mark);
      appendInlines(quoted, content, ctx);
      quoted.append(mark);
      return quoted;
    }
    case "Note": {
      const id = ++ctx.footnoteCounter;
      ctx.footnotes.push({ id, content: inline.c as Block[] });
      return withText(element("sup", "footnote-ref"), String(id));
    }
    case "Span": {
      const [attr, content] = c as [Attr, Inline[]];
      return wrapInlines("span", classNames(attr), content, ctx);
    }
    case "RawInline": {
      const [format, text] = c as [string, string];
      return withText(element("span", format === "html" ? "raw-html-inline" : undefined), text);
    }
    case "Cite":
      return wrapInlines("span", undefined, c[1] as Inline[], ctx);
    default:
      return null;
  }
}

/**
 * True for a javascript: or vbscript: address, read as a browser reads it
 * (tabs and line breaks ignored, leading controls and spaces skipped, any
 * letter case). Such a link keeps its text but gets no address: document
 * content never runs script.
 */
export function isScriptUrl(url: string): boolean {
  const scheme = url.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+/, "").slice(0, 11).toLowerCase();
  return scheme.startsWith("javascript:") || scheme.startsWith("vbscript:");
}

/** The alternative text of a picture: the texts of its Str inlines. */
export function altText(inlines: readonly Inline[]): string {
  let text = "";
  for (const inline of inlines) {
    if (inline.t === "Str") {
      text += inline.c as string;
    }
  }
  return text;
}

// ---- blocks ----------------------------------------------------------------

export function appendBlocks(parent: Node, blocks: readonly Block[], ctx: RenderContext): void {
  for (const block of blocks) {
    const drawn = renderBlock(block, ctx);
    if (drawn !== null) {
      parent.appendChild(drawn);
    }
  }
}

function wrapBlocks<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string | undefined,
  rtl: boolean,
  blocks: readonly Block[],
  ctx: RenderContext,
): HTMLElementTagNameMap[K] {
  const node = element(tag, className, rtl);
  appendBlocks(node, blocks, ctx);
  return node;
}

const headings = ["h1", "h2", "h3", "h4", "h5", "h6"] as const;

function renderBlock(block: Block, ctx: RenderContext): HTMLElement | null {
  const c = block.c as unknown[];
  switch (block.t) {
    case "Plain":
    case "Para": {
      const inlines = block.c as Inline[];
      const node = block.t === "Para" ? element("p", undefined, isRtlInlines(inlines)) : element("span", "plain", isRtlInlines(inlines));
      appendInlines(node, inlines, ctx);
      return node;
    }
    case "LineBlock": {
      const node = element("div", "line-block");
      for (const line of block.c as Inline[][]) {
        const lineNode = element("div", "line", isRtlInlines(line));
        appendInlines(lineNode, line, ctx);
        node.appendChild(lineNode);
      }
      return node;
    }
    case "Header": {
      const [level, , inlines] = c as [number, Attr, Inline[]];
      const node = element(headings[Math.min(6, Math.max(1, Math.trunc(level) || 1)) - 1], undefined, isRtlInlines(inlines));
      appendInlines(node, inlines, ctx);
      return node;
    }
    case "CodeBlock": {
      const [attr, text] = c as [Attr, string];
      const pre = element("pre", classNames(attr));
      pre.appendChild(withText(element("code"), text));
      const language = attr[1][0];
      if (!language) {
        return pre;
      }
      const wrapper = element("div", "code-block-wrapper");
      wrapper.append(withText(element("div", "code-language"), language), pre);
      return wrapper;
    }
    case "RawBlock": {
      const [format, text] = c as [string, string];
      if (format === "html") {
        return withText(element("div", "raw-html-block"), text);
      }
      if (format === "yaml") {
        const node = element("div", "yaml-metadata");
        node.append("---", element("br"), text, element("br"), "---");
        return node;
      }
      const pre = element("pre");
      pre.appendChild(withText(element("code"), text));
      return pre;
    }
    case "BlockQuote": {
      const blocks = block.c as Block[];
      return wrapBlocks("blockquote", undefined, isRtlBlocks(blocks), blocks, ctx);
    }
    case "BulletList": {
      const items = block.c as Block[][];
      const list = element("ul", undefined, items.some(isRtlBlocks));
      for (const item of items) {
        list.appendChild(renderListItem(item, true, ctx));
      }
      return list;
    }
    case "OrderedList": {
      const [[start], items] = c as [[number], Block[][]];
      const list = element("ol", undefined, items.some(isRtlBlocks));
      if (start > 1) {
        list.start = start;
      }
      for (const item of items) {
        list.appendChild(renderListItem(item, false, ctx));
      }
      return list;
    }
    case "DefinitionList": {
      const list = element("dl");
      for (const [term, definitions] of block.c as [Inline[], Block[][]][]) {
        const entry = element("div");
        const termNode = element("dt", undefined, isRtlInlines(term));
        appendInlines(termNode, term, ctx);
        entry.appendChild(termNode);
        for (const definition of definitions) {
          entry.appendChild(wrapBlocks("dd", undefined, isRtlBlocks(definition), definition, ctx));
        }
        list.appendChild(entry);
      }
      return list;
    }
    case "HorizontalRule":
      return element("hr");
    case "Table":
      return renderTable(c, ctx);
    case "Div": {
      const [attr, blocks] = c as [Attr, Block[]];
      return wrapBlocks("div", classNames(attr), false, blocks, ctx);
    }
    default:
      return null;
  }
}

/**
 * A list item; a task item when its first block is a Para or Plain starting
 * with the Str "☒" (ticked) or "☐": a fixed check box, then the item without
 * the mark and the Space after it.
 */
function renderListItem(item: Block[], bullet: boolean, ctx: RenderContext): HTMLElement {
  const rtl = isRtlBlocks(item);
  const first = item[0];
  const firstInline = first && (first.t === "Para" || first.t === "Plain") ? (first.c as Inline[])[0] : undefined;
  const ticked = firstInline?.t === "Str" ? taskMarks[firstInline.c as string] : undefined;
  if (ticked === undefined) {
    return wrapBlocks("li", undefined, rtl, item, ctx);
  }
  const inlines = first.c as Inline[];
  const rest = inlines[1]?.t === "Space" ? inlines.slice(2) : inlines.slice(1);
  const node = element("li", bullet ? "task-item task-bullet" : "task-item", rtl);
  const box = element("input");
  box.type = "checkbox";
  box.checked = ticked;
  box.disabled = true;
  box.readOnly = true;
  node.appendChild(box);
  appendBlocks(node, [{ t: first.t, c: rest }, ...item.slice(1)], ctx);
  return node;
}

const alignments: Record<string, "left" | "right" | "center"> = {
  AlignLeft: "left",
  AlignRight: "right",
  AlignCenter: "center",
};

function renderTable(c: unknown[], ctx: RenderContext): HTMLElement {
  const [caption, aligns, , header, rows] = c as [Inline[], { t: string }[], unknown, Block[][], Block[][][]];
  const cell = (tag: "th" | "td", blocks: Block[], column: number) => {
    const node = wrapBlocks(tag, undefined, isRtlBlocks(blocks), blocks, ctx);
    const align = alignments[aligns[column]?.t ?? ""];
    if (align) {
      node.style.textAlign = align;
    }
    return node;
  };
  const table = element("table");
  if (caption.length > 0) {
    table.appendChild(wrapInlines("caption", undefined, caption, ctx));
  }
  if (header.some((blocks) => blocks.length > 0)) {
    const row = element("tr");
    header.forEach((blocks, column) => row.appendChild(cell("th", blocks, column)));
    table.appendChild(element("thead")).appendChild(row);
  }
  const body = table.appendChild(element("tbody"));
  for (const cells of rows) {
    const row = body.appendChild(element("tr"));
    cells.forEach((blocks, column) => row.appendChild(cell("td", blocks, column)));
  }
  return table;
}

// ---- notes and documents -----------------------------------------------------

/**
 * The notes section, in the order of their numbers. Notes met while the
 * section is drawn (notes inside notes) take the next numbers and are listed
 * after the others.
 */
function renderFootnotes(ctx: RenderContext): HTMLElement | null {
  if (ctx.footnotes.length === 0) {
    return null;
  }
  const section = element("div", "footnotes-section");
  for (let i = 0; i < ctx.footnotes.length; i++) {
    const note = ctx.footnotes[i];
    const item = element("div", "footnote-item");
    item.appendChild(withText(element("span", "footnote-number"), `${note.id}.`));
    item.appendChild(wrapBlocks("div", "footnote-text", false, note.content, ctx));
    section.appendChild(item);
  }
  return section;
}

/**
 * The blocks drawn, without those that draw nothing; then, given `notes`,
 * their section, the notes inside them numbered after them.
 */
export function renderBlocks(blocks: readonly Block[], ctx: RenderContext, notes?: Footnote[]): HTMLElement[] {
  const drawn: HTMLElement[] = [];
  for (const block of blocks) {
    const node = renderBlock(block, ctx);
    if (node !== null) {
      drawn.push(node);
    }
  }
  const section = notes ? renderFootnotes({ ...ctx, footnotes: notes, footnoteCounter: notes.length }) : null;
  if (section !== null) {
    drawn.push(section);
  }
  return drawn;
}

/** Top-level blocks per group in a long document. */
export const blockGroupSize = 64;

/**
 * The whole document: its blocks, then the notes section. A document of
 * more than twice `blockGroupSize` drawn blocks comes in groups of class
 * "block-group".
 */
export function renderDocument(doc: PandocDocument, pictures: Pictures = noPictures): HTMLElement[] {
  const ctx = newRenderContext(pictures);
  // The section lists the notes met while drawing.
  const drawn = renderBlocks(doc.blocks, ctx, ctx.footnotes);
  if (drawn.length <= 2 * blockGroupSize) {
    return drawn;
  }
  const groups: HTMLElement[] = [];
  for (let start = 0; start < drawn.length; start += blockGroupSize) {
    const group = element("div", "block-group");
    group.append(...drawn.slice(start, start + blockGroupSize));
    groups.push(group);
  }
  return groups;
}

// ---- notes without drawing ---------------------------------------------------

/**
 * Appends to `notes` the contents of the notes that drawing `blocks` numbers,
 * in the order drawing meets them, without drawing anything: the walk of
 * renderBlock and renderInline (notes inside notes are numbered when the
 * notes section is drawn; pictures draw only their alternative text).
 */
export function collectNotes(blocks: readonly Block[], notes: Block[][]): void {
  for (const block of blocks) {
    forEachChild(
      block,
      (inlines) => collectInlineNotes(inlines, notes),
      (children) => collectNotes(children, notes),
    );
  }
}

function collectInlineNotes(inlines: readonly Inline[], notes: Block[][]): void {
  for (const inline of inlines) {
    if (inline.t === "Note") {
      notes.push(inline.c as Block[]);
      continue;
    }
    const children = inlineChildren(inline);
    if (children !== null) {
      collectInlineNotes(children, notes);
    }
  }
}
