// A long document drawn as the user scrolls: its top-level blocks come in
// groups of at most `blockGroupSize` blocks and about `groupTextLength`
// characters of text (formulas and tables take long to draw and lay out,
// and the first group holds up the first paint), each parsed from the
// document's text and drawn only when it nears the view, and given back
// (kept at its height) when the view has moved far from it. The first group
// is drawn at once. Notes keep their numbers whatever order the groups are
// drawn in: the notes of the groups before are counted without drawing them.
import type { Block } from "./pandoc";
import { blockGroupSize, collectNotes, newRenderContext, renderBlocks, type Footnote } from "./render";
import { blockCount, holdsBlocks, mayHoldNotes, parseBlocks, type ShownDocument } from "./shown";

/** How far beyond the view groups are drawn, and how far they stay drawn. */
export const drawMargin = "150% 0px";
export const keepMargin = "800% 0px";

/** The height of a group not drawn yet, per character of its text, until one is measured. */
const defaultHeightPerCharacter = 0.12;

/** A group ends once its text reaches this length. */
export const groupTextLength = 8192;

/** The groups of a document and the notes they draw: everything drawing needs but the page. */
export class BlockGroups {
  readonly count: number;
  /** The first block of each group, and the number of blocks. */
  private readonly starts: number[] = [0];
  /** The notes each group draws, once known. */
  private readonly notes: (Block[][] | undefined)[];

  constructor(readonly doc: ShownDocument) {
    const blocks = blockCount(doc);
    for (let block = 0; block < blocks; block++) {
      const start = this.starts[this.starts.length - 1];
      const length = doc.blocks[2 * block + 1] - doc.blocks[2 * start];
      if (block + 1 - start >= blockGroupSize || length >= groupTextLength) {
        this.starts.push(block + 1);
      }
    }
    if (this.starts[this.starts.length - 1] !== blocks) {
      this.starts.push(blocks);
    }
    this.count = this.starts.length - 1;
    this.notes = new Array<Block[][] | undefined>(this.count);
  }

  /** The first and the end top-level block of a group. */
  span(group: number): [number, number] {
    return [this.starts[group], this.starts[group + 1]];
  }

  /** The length of a group's text. */
  textLength(group: number): number {
    const [from, to] = this.span(group);
    return this.doc.blocks[2 * to - 1] - this.doc.blocks[2 * from];
  }

  blocksOf(group: number): Block[] {
    return parseBlocks(this.doc, ...this.span(group));
  }

  /** True when the document's text at hand holds the group. */
  holds(group: number): boolean {
    return holdsBlocks(this.doc, this.span(group)[1]);
  }

  private notesOf(group: number): Block[][] {
    let notes = this.notes[group];
    if (!notes) {
      notes = [];
      if (mayHoldNotes(this.doc, ...this.span(group))) {
        collectNotes(this.blocksOf(group), notes);
      }
      this.notes[group] = notes;
    }
    return notes;
  }

  /** The number of notes the groups before `group` draw. */
  notesBefore(group: number): number {
    let count = 0;
    for (let g = 0; g < group; g++) {
      count += this.notesOf(g).length;
    }
    return count;
  }

  /** Every note the document's blocks draw, numbered in order. */
  allNotes(): Footnote[] {
    const out: Footnote[] = [];
    for (let g = 0; g < this.count; g++) {
      for (const content of this.notesOf(g)) {
        out.push({ id: out.length + 1, content });
      }
    }
    return out;
  }

  /** The group's blocks drawn, the notes section after the last group; the text must hold the group. */
  draw(group: number): HTMLElement[] {
    const ctx = newRenderContext(this.doc.pictures, this.notesBefore(group));
    return renderBlocks(this.blocksOf(group), ctx, group === this.count - 1 ? this.allNotes() : undefined);
  }
}

/**
 * Shows a long document in `target` (inside the scrolling `root`): one
 * element of class "block-group" per group, the first drawn, the others
 * kept at an estimated height until they near the view. Returns the
 * function that stops drawing. A failure while drawing goes to `fail`.
 */
export function showLongDocument(
  target: HTMLElement,
  root: HTMLElement | null,
  groups: BlockGroups,
  fail: (error: unknown) => void,
): () => void {
  const elements: HTMLElement[] = [];
  for (let group = 0; group < groups.count; group++) {
    const element = document.createElement("div");
    element.className = "block-group pending";
    element.dataset.group = String(group);
    elements.push(element);
  }
  // A group is drawn when it is not pending.
  const isDrawn = (group: number) => !elements[group].classList.contains("pending");
  const near = new Set<number>();
  // Draws a group, once the text at hand holds it.
  const draw = (group: number) => {
    if (!groups.holds(group)) {
      return;
    }
    const element = elements[group];
    element.replaceChildren(...groups.draw(group));
    element.style.height = "";
    element.classList.remove("pending");
  };

  const [first, ...others] = elements;
  target.replaceChildren(first);
  try {
    draw(0);
  } catch (error) {
    fail(error);
    return () => {};
  }
  const measured = first.getBoundingClientRect().height;
  const perCharacter = measured > 0 ? measured / Math.max(1, groups.textLength(0)) : defaultHeightPerCharacter;
  for (let group = 1; group < groups.count; group++) {
    elements[group].style.height = `${Math.max(16, Math.round(groups.textLength(group) * perCharacter))}px`;
  }
  target.append(...others);

  const drawAbove = (group: number) => {
    const element = elements[group];
    const before = element.getBoundingClientRect();
    const above = root !== null && before.bottom <= root.getBoundingClientRect().top;
    draw(group);
    // A group drawn above the view keeps the view where it was.
    const grown = element.getBoundingClientRect().height - before.height;
    if (above && root && grown !== 0) {
      root.scrollTop += grown;
    }
  };
  // The groups near the view that the first part of the text did not hold,
  // once the rest is here. It is asked for after the first group is painted:
  // taking in a long text holds up the page.
  let stopped = false;
  const drawNear = () => {
    try {
      for (const group of [0, ...[...near].sort((a, b) => a - b)]) {
        if (!stopped && !isDrawn(group)) {
          drawAbove(group);
        }
      }
    } catch (error) {
      fail(error);
    }
  };
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (!stopped) {
        groups.doc.whole().then(drawNear, (error) => !stopped && fail(error));
      }
    }),
  );
  if (typeof IntersectionObserver === "undefined") {
    return () => {
      stopped = true;
    };
  }
  const nearing = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        const group = Number((entry.target as HTMLElement).dataset.group);
        if (!entry.isIntersecting) {
          near.delete(group);
          continue;
        }
        near.add(group);
        if (isDrawn(group)) {
          continue;
        }
        try {
          drawAbove(group);
        } catch (error) {
          fail(error);
          return;
        }
      }
    },
    { root, rootMargin: drawMargin },
  );
  const far = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        const group = Number((entry.target as HTMLElement).dataset.group);
        if (entry.isIntersecting || !isDrawn(group)) {
          continue;
        }
        const element = elements[group];
        element.style.height = `${element.getBoundingClientRect().height}px`;
        element.replaceChildren();
        element.classList.add("pending");
      }
    },
    { root, rootMargin: keepMargin },
  );
  for (const element of elements) {
    nearing.observe(element);
    far.observe(element);
  }
  return () => {
    stopped = true;
    nearing.disconnect();
    far.disconnect();
  };
}
