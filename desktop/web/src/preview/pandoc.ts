// The document tree in its JSON object form, as the program sends it. Only
// the outer shape is typed: the preview reads node contents by position.

export interface PandocNode {
  t: string;
  c?: unknown;
}

export type Inline = PandocNode;
export type Block = PandocNode;

/** id, classes and key-value pairs. */
export type Attr = [string, string[], [string, string][]];

/** URL and title. */
export type Target = [string, string];

export interface PandocDocument {
  "pandoc-api-version"?: number[];
  meta?: Record<string, unknown>;
  blocks: Block[];
}

/**
 * The inlines an inline draws inside itself: those of Emph to SmallCaps and
 * of Link, Quoted, Span and Cite; null for the others (a picture draws only
 * its alternative text, a note its number).
 */
export function inlineChildren(inline: Inline): Inline[] | null {
  switch (inline.t) {
    case "Emph":
    case "Strong":
    case "Strikeout":
    case "Superscript":
    case "Subscript":
    case "SmallCaps":
      return inline.c as Inline[];
    case "Link":
    case "Quoted":
    case "Span":
    case "Cite":
      return (inline.c as unknown[])[1] as Inline[];
    default:
      return null;
  }
}

/**
 * Calls `onInlines` and `onBlocks` with the inline and block lists a block
 * draws inside itself, in the order they are drawn, until a call returns
 * true. Returns true when one did.
 */
export function forEachChild(
  block: Block,
  onInlines: (inlines: Inline[]) => boolean | void,
  onBlocks: (blocks: Block[]) => boolean | void,
): boolean {
  const c = block.c as unknown[];
  const eachBlocks = (lists: readonly Block[][]) => lists.some((blocks) => onBlocks(blocks) === true);
  switch (block.t) {
    case "Plain":
    case "Para":
      return onInlines(block.c as Inline[]) === true;
    case "LineBlock":
      return (block.c as Inline[][]).some((line) => onInlines(line) === true);
    case "Header":
      return onInlines(c[2] as Inline[]) === true;
    case "BlockQuote":
      return onBlocks(block.c as Block[]) === true;
    case "Div":
      return onBlocks(c[1] as Block[]) === true;
    case "BulletList":
      return eachBlocks(block.c as Block[][]);
    case "OrderedList":
      return eachBlocks(c[1] as Block[][]);
    case "DefinitionList":
      return (block.c as [Inline[], Block[][]][]).some(
        ([term, definitions]) => onInlines(term) === true || eachBlocks(definitions),
      );
    case "Table": {
      const [caption, , , header, rows] = c as [Inline[], unknown, unknown, Block[][], Block[][][]];
      return onInlines(caption) === true || eachBlocks(header) || rows.some(eachBlocks);
    }
    default:
      return false;
  }
}
