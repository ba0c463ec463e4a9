// Right-to-left detection: a text is right-to-left when it holds a code unit
// of the Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan or Mandaic blocks or
// of the Hebrew and Arabic presentation forms.
import { forEachChild, inlineChildren, type Block, type Inline } from "./pandoc";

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
    case "Image":
      return isRtlInlines(c[1] as Inline[]);
    default: {
      const children = inlineChildren(inline);
      return children !== null && isRtlInlines(children);
    }
  }
}

export function isRtlBlocks(blocks: readonly Block[]): boolean {
  return blocks.some(isRtlBlock);
}

function isRtlBlock(block: Block): boolean {
  return forEachChild(block, isRtlInlines, isRtlBlocks);
}

/** The direction attribute of an element: "rtl" or none. */
export function dirOf(rtl: boolean): "rtl" | undefined {
  return rtl ? "rtl" : undefined;
}
