// Right-to-left detection: a text is right-to-left when it holds a code unit
// of the Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan or Mandaic blocks or
// of the Hebrew and Arabic presentation forms.
import type { Block, Inline } from "./pandoc";

const rtlCodeUnit = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;

export function isRtlText(text: unknown): boolean {
  return typeof text === "string" && rtlCodeUnit.test(text);
}

export function isRtlInlines(inlines: readonly Inline[]): boolean {
  return inlines.some(isRtlInline);
}

function isRtlInline(inline: Inline): boolean {
  const c = inline.c as unknown[];
  switch (inline.t) {
    case "Str":
      return isRtlText(inline.c);
    case "Code":
    case "RawInline":
      return isRtlText(c[1]);
    case "Emph":
    case "Strong":
    case "Strikeout":
    case "Superscript":
    case "Subscript":
    case "SmallCaps":
      return isRtlInlines(inline.c as Inline[]);
    case "Quoted":
    case "Span":
    case "Cite":
    case "Link":
    case "Image":
      return isRtlInlines(c[1] as Inline[]);
    default:
      return false;
  }
}

export function isRtlBlocks(blocks: readonly Block[]): boolean {
  return blocks.some(isRtlBlock);
}

function isRtlBlock(block: Block): boolean {
  const c = block.c as unknown[];
  switch (block.t) {
    case "Plain":
    case "Para":
      return isRtlInlines(block.c as Inline[]);
    case "Header":
      return isRtlInlines(c[2] as Inline[]);
    case "LineBlock":
      return (block.c as Inline[][]).some(isRtlInlines);
    case "BlockQuote":
      return isRtlBlocks(block.c as Block[]);
    case "Div":
      return isRtlBlocks(c[1] as Block[]);
    case "BulletList":
      return isRtlItems(block.c as Block[][]);
    case "OrderedList":
      return isRtlItems(c[1] as Block[][]);
    case "DefinitionList":
      return (block.c as [Inline[], Block[][]][]).some(
        ([term, definitions]) => isRtlInlines(term) || isRtlItems(definitions),
      );
    case "Table": {
      const [caption, , , header, rows] = c as [Inline[], unknown, unknown, Block[][], Block[][][]];
      return isRtlInlines(caption) || isRtlItems(header) || rows.some(isRtlItems);
    }
    default:
      return false;
  }
}

export function isRtlItems(items: readonly Block[][]): boolean {
  return items.some(isRtlBlocks);
}

/** The direction attribute of an element: "rtl" or none. */
export function dirOf(rtl: boolean): "rtl" | undefined {
  return rtl ? "rtl" : undefined;
}
