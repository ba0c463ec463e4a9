// Small builders of document-tree nodes (the JSON object form) for tests.
import type { Block, Inline, PandocDocument } from "../preview/pandoc";
import { showDocument, type ShownDocument } from "../preview/shown";

export const space: Inline = { t: "Space" };
export const softBreak: Inline = { t: "SoftBreak" };
export const lineBreak: Inline = { t: "LineBreak" };

export const str = (text: string): Inline => ({ t: "Str", c: text });

/** Words as Str inlines with Space between them. */
export const words = (text: string): Inline[] =>
  text.split(" ").flatMap((word, i) => (i === 0 ? [str(word)] : [space, str(word)]));

export const attr = (classes: string[] = [], id = ""): [string, string[], [string, string][]] => [id, classes, []];

export const emph = (...inlines: Inline[]): Inline => ({ t: "Emph", c: inlines });
export const strong = (...inlines: Inline[]): Inline => ({ t: "Strong", c: inlines });
export const code = (text: string, classes: string[] = []): Inline => ({ t: "Code", c: [attr(classes), text] });
export const math = (tex: string, display = false): Inline => ({
  t: "Math",
  c: [{ t: display ? "DisplayMath" : "InlineMath" }, tex],
});
export const link = (url: string, inlines: Inline[], title = ""): Inline => ({
  t: "Link",
  c: [attr(), inlines, [url, title]],
});
export const image = (url: string, alt: Inline[], title = ""): Inline => ({
  t: "Image",
  c: [attr(), alt, [url, title]],
});
export const note = (...blocks: Block[]): Inline => ({ t: "Note", c: blocks });
export const rawInline = (format: string, text: string): Inline => ({ t: "RawInline", c: [format, text] });

export const para = (...inlines: Inline[]): Block => ({ t: "Para", c: inlines });
export const plain = (...inlines: Inline[]): Block => ({ t: "Plain", c: inlines });
export const header = (level: number, ...inlines: Inline[]): Block => ({ t: "Header", c: [level, attr(), inlines] });
export const codeBlock = (text: string, classes: string[] = []): Block => ({ t: "CodeBlock", c: [attr(classes), text] });
export const rawBlock = (format: string, text: string): Block => ({ t: "RawBlock", c: [format, text] });
export const blockQuote = (...blocks: Block[]): Block => ({ t: "BlockQuote", c: blocks });
export const bulletList = (...items: Block[][]): Block => ({ t: "BulletList", c: items });
export const orderedList = (start: number, ...items: Block[][]): Block => ({
  t: "OrderedList",
  c: [[start, { t: "Decimal" }, { t: "Period" }], items],
});
export const div = (classes: string[], ...blocks: Block[]): Block => ({ t: "Div", c: [attr(classes), blocks] });

export const doc = (...blocks: Block[]): PandocDocument => ({ "pandoc-api-version": [1, 20], meta: {}, blocks });

/** The document as the page holds one the program sent (its pictures by reference). */
export const shown = (document: PandocDocument, pictures?: Record<string, string | null>): ShownDocument =>
  showDocument(JSON.stringify(document), pictures);
