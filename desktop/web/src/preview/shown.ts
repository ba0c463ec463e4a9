// The shown document as the page holds it: the JSON text the program sent,
// sent back as it is with every save, and parsed only a few top-level blocks
// at a time for drawing; and the pictures it names by reference. A long
// document comes in two parts: the first with the open, the rest after.
import type { Block } from "./pandoc";

/**
 * A picture by the reference the document names it with: its data: URI, or
 * null for a picture the program left out (its pictures together were too
 * large to show).
 */
export type Pictures = ReadonlyMap<string, string | null>;

/** The most a document's pictures may take together for the program to send them, as the user reads it. */
export const picturesLimit = "256 MiB";

export interface ShownDocument {
  /** The document JSON, exactly as the program sent it: its first part until `whole` resolves. */
  json: string;
  /** Resolves once `json` holds the whole document; the first call asks for the rest. */
  readonly whole: () => Promise<void>;
  /** Where each top-level block lies in `json`: start and end of block i at 2i and 2i + 1. */
  readonly blocks: Uint32Array;
  readonly pictures: Pictures;
  /** The pictures as the program sent them, for the saves. */
  readonly pictureTable: Readonly<Record<string, string | null>>;
}

/** The pictures of a document that names none by reference. */
export const noPictures: Pictures = new Map();

/** The pictures of an open's reply: string and null members only. */
function picturesOf(table: unknown): Record<string, string | null> {
  const out: Record<string, string | null> = {};
  if (table && typeof table === "object") {
    for (const [reference, uri] of Object.entries(table)) {
      if (typeof uri === "string" || uri === null) {
        out[reference] = uri;
      }
    }
  }
  return out;
}

/** The block places the program sent: pairs of numbers that lie in the text, in order. */
function placesOf(places: unknown, length: number): Uint32Array | null {
  if (!Array.isArray(places) || places.length % 2 !== 0) {
    return null;
  }
  const out = Uint32Array.from(places as number[]);
  for (let i = 0; i < out.length; i++) {
    if (out[i] !== places[i] || out[i] > length || (i > 0 && out[i] < out[i - 1])) {
      return null;
    }
  }
  return out;
}

/**
 * The document of a JSON text, with the places of its blocks as the program
 * sent them (found in the text when it sent none) and its pictures; with
 * `rest`, the text is the document's first part and `rest` asks for the
 * others, once. Throws when the text (the places, for a first part) is not
 * a document.
 */
export function showDocument(
  json: string,
  table?: unknown,
  places?: unknown,
  rest?: () => Promise<string>,
): ShownDocument {
  const pictureTable = picturesOf(table);
  const entries = Object.entries(pictureTable);
  const blocks = rest ? placesOf(places, Number.MAX_SAFE_INTEGER) : (placesOf(places, json.length) ?? blockRanges(json));
  if (!blocks) {
    throw malformed();
  }
  let whole: Promise<void> | undefined;
  const doc: ShownDocument = {
    json,
    whole: () => {
      if (!whole) {
        whole = rest ? rest().then((text) => void (doc.json = json + text)) : Promise.resolve();
        // A rest that never comes is reported where it is waited for.
        whole.catch(() => {});
      }
      return whole;
    },
    blocks,
    pictures: entries.length > 0 ? new Map(entries) : noPictures,
    pictureTable,
  };
  return doc;
}

/** True when the text at hand holds top-level blocks `from` to `to` (exclusive). */
export function holdsBlocks(doc: ShownDocument, to: number): boolean {
  return to === 0 || doc.blocks[2 * to - 1] <= doc.json.length;
}

/** True when the text of blocks `from` to `to` may hold a note: a note always has this text, a string holding it has its quotes escaped. */
export function mayHoldNotes(doc: ShownDocument, from: number, to: number): boolean {
  if (to <= from) {
    return false;
  }
  const at = doc.json.indexOf('"t":"Note"', doc.blocks[2 * from]);
  return at >= 0 && at < doc.blocks[2 * to - 1];
}

/** The number of pictures the program left out. */
export function picturesLeftOut(doc: ShownDocument): number {
  let count = 0;
  for (const uri of doc.pictures.values()) {
    count += uri === null ? 1 : 0;
  }
  return count;
}

const QUOTE = 34;
const BACKSLASH = 92;
const COMMA = 44;
const COLON = 58;
const OPEN_OBJECT = 123;
const CLOSE_OBJECT = 125;
const OPEN_ARRAY = 91;
const CLOSE_ARRAY = 93;

function malformed(): Error {
  return new Error("The document is not valid JSON of a document tree.");
}

/**
 * The places of the top-level blocks: the objects of the "blocks" array of
 * the top-level object. Strings are skipped whole; only brackets outside
 * them are looked at.
 */
export function blockRanges(json: string): Uint32Array {
  const ranges: number[] = [];
  let depth = 0;
  let expectKey = false; // the next string at depth 1 is a member name
  let key = "";
  let inBlocks = false;
  let foundBlocks = false;
  let blockStart = 0;
  const length = json.length;
  for (let i = 0; i < length; i++) {
    const c = json.charCodeAt(i);
    if (c === QUOTE) {
      let end = i;
      for (;;) {
        end = json.indexOf('"', end + 1);
        if (end < 0) {
          throw malformed();
        }
        let slashes = 0;
        while (json.charCodeAt(end - 1 - slashes) === BACKSLASH) {
          slashes++;
        }
        if (slashes % 2 === 0) {
          break;
        }
      }
      if (depth === 1 && expectKey) {
        key = end - i < 16 ? json.slice(i + 1, end) : "";
        expectKey = false;
      }
      i = end;
    } else if (c === OPEN_OBJECT || c === OPEN_ARRAY) {
      if (depth === 0 && c !== OPEN_OBJECT) {
        throw malformed();
      }
      if (depth === 1 && c === OPEN_ARRAY && key === "blocks" && !foundBlocks) {
        inBlocks = true;
        foundBlocks = true;
      } else if (inBlocks && depth === 2 && c === OPEN_OBJECT) {
        blockStart = i;
      }
      depth++;
      expectKey = depth === 1;
    } else if (c === CLOSE_OBJECT || c === CLOSE_ARRAY) {
      depth--;
      if (depth < 0) {
        throw malformed();
      }
      if (inBlocks && depth === 2 && c === CLOSE_OBJECT) {
        ranges.push(blockStart, i + 1);
      } else if (inBlocks && depth === 1) {
        inBlocks = false;
      }
    } else if (c === COMMA) {
      expectKey = depth === 1;
    } else if (c === COLON && depth === 1) {
      expectKey = false;
    }
  }
  if (depth !== 0 || !foundBlocks) {
    throw malformed();
  }
  return Uint32Array.from(ranges);
}

/** Top-level blocks `from` to `to` (exclusive) of the document. */
export function parseBlocks(doc: ShownDocument, from: number, to: number): Block[] {
  if (to <= from) {
    return [];
  }
  const text = doc.json.slice(doc.blocks[2 * from], doc.blocks[2 * to - 1]);
  const blocks = JSON.parse(`[${text}]`) as unknown;
  if (!Array.isArray(blocks) || blocks.length !== to - from) {
    throw malformed();
  }
  return blocks as Block[];
}

/** The number of top-level blocks. */
export function blockCount(doc: ShownDocument): number {
  return doc.blocks.length / 2;
}
