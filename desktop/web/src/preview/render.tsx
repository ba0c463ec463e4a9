// The document tree drawn as page elements, block by block and inline by
// inline. Drawing only reads the tree; a node without its expected contents
// makes it throw, which the preview's error boundary catches.
import type { ReactNode } from "react";
import { dirOf, isRtlBlocks, isRtlInlines } from "./direction";
import { MathView } from "./math";
import type { Attr, Block, Inline, PandocDocument, Target } from "./pandoc";
import { DocumentImage } from "./picture";

export interface Footnote {
  id: number;
  content: Block[];
}

/** The state of one drawing: collected notes and the running element key. */
export interface RenderContext {
  footnotes: Footnote[];
  footnoteCounter: number;
  nextKey: number;
}

export function newRenderContext(): RenderContext {
  return { footnotes: [], footnoteCounter: 0, nextKey: 0 };
}

function key(ctx: RenderContext): string {
  return `ast-${ctx.nextKey++}`;
}

function classNames(attr: Attr): string | undefined {
  return attr[1].length > 0 ? attr[1].join(" ") : undefined;
}

const taskMarks: Record<string, boolean> = { "\u2612": true, "\u2610": false };

// ---- inlines ---------------------------------------------------------------

/**
 * Draws an inline list. Runs of plain text (Str, Space, SoftBreak) become one
 * text node, which keeps long documents light.
 */
export function renderInlines(inlines: readonly Inline[], ctx: RenderContext): ReactNode[] {
  const out: ReactNode[] = [];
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
      out.push(text);
      text = "";
    }
    out.push(drawn);
  }
  if (text !== "") {
    out.push(text);
  }
  return out;
}

export function renderInline(inline: Inline, ctx: RenderContext): ReactNode {
  const c = inline.c as unknown[];
  switch (inline.t) {
    case "Str":
      return inline.c as string;
    case "Space":
    case "SoftBreak":
      return " ";
    case "LineBreak":
      return <br key={key(ctx)} />;
    case "Emph":
      return <em key={key(ctx)}>{renderInlines(inline.c as Inline[], ctx)}</em>;
    case "Strong":
      return <strong key={key(ctx)}>{renderInlines(inline.c as Inline[], ctx)}</strong>;
    case "Strikeout":
      return <del key={key(ctx)}>{renderInlines(inline.c as Inline[], ctx)}</del>;
    case "Superscript":
      return <sup key={key(ctx)}>{renderInlines(inline.c as Inline[], ctx)}</sup>;
    case "Subscript":
      return <sub key={key(ctx)}>{renderInlines(inline.c as Inline[], ctx)}</sub>;
    case "SmallCaps":
      return (
        <span key={key(ctx)} className="small-caps">
          {renderInlines(inline.c as Inline[], ctx)}
        </span>
      );
    case "Code": {
      const [attr, text] = c as [Attr, string];
      return (
        <code key={key(ctx)} className={classNames(attr)}>
          {text}
        </code>
      );
    }
    case "Math": {
      const [kind, tex] = c as [{ t: string }, string];
      return <MathView key={key(ctx)} tex={tex} display={kind.t === "DisplayMath"} />;
    }
    case "Link": {
      const [, content, [url, title]] = c as [Attr, Inline[], Target];
      return (
        <a key={key(ctx)} href={url} title={title || undefined} target="_blank" rel="noopener noreferrer">
          {renderInlines(content, ctx)}
        </a>
      );
    }
    case "Image": {
      const [, content, [url, title]] = c as [Attr, Inline[], Target];
      return <DocumentImage key={key(ctx)} url={url} title={title} alt={altText(content)} />;
    }
    case "Quoted": {
      const [kind, content] = c as [{ t: string }, Inline[]];
      const mark = kind.t === "SingleQuote" ? "'" : '"';
      return (
        <span key={key(ctx)}>
          {mark}
          {renderInlines(content, ctx)}
          {mark}
        </span>
      );
    }
    case "Note": {
      const id = ++ctx.footnoteCounter;
      ctx.footnotes.push({ id, content: inline.c as Block[] });
      return (
        <sup key={key(ctx)} className="footnote-ref">
          {id}
        </sup>
      );
    }
    case "Span": {
      const [attr, content] = c as [Attr, Inline[]];
      return (
        <span key={key(ctx)} className={classNames(attr)}>
          {renderInlines(content, ctx)}
        </span>
      );
    }
    case "RawInline": {
      const [format, text] = c as [string, string];
      return (
        <span key={key(ctx)} className={format === "html" ? "raw-html-inline" : undefined}>
          {text}
        </span>
      );
    }
    case "Cite":
      return <span key={key(ctx)}>{renderInlines(c[1] as Inline[], ctx)}</span>;
    default:
      return null;
  }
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

export function renderBlocks(blocks: readonly Block[], ctx: RenderContext): ReactNode[] {
  const out: ReactNode[] = [];
  for (const block of blocks) {
    const drawn = renderBlock(block, ctx);
    if (drawn !== null) {
      out.push(drawn);
    }
  }
  return out;
}

const headings = ["h1", "h2", "h3", "h4", "h5", "h6"] as const;

export function renderBlock(block: Block, ctx: RenderContext): ReactNode {
  const c = block.c as unknown[];
  switch (block.t) {
    case "Plain": {
      const inlines = block.c as Inline[];
      return (
        <span key={key(ctx)} className="plain" dir={dirOf(isRtlInlines(inlines))}>
          {renderInlines(inlines, ctx)}
        </span>
      );
    }
    case "Para": {
      const inlines = block.c as Inline[];
      return (
        <p key={key(ctx)} dir={dirOf(isRtlInlines(inlines))}>
          {renderInlines(inlines, ctx)}
        </p>
      );
    }
    case "LineBlock":
      return (
        <div key={key(ctx)} className="line-block">
          {(block.c as Inline[][]).map((line, i) => (
            <div key={i} className="line" dir={dirOf(isRtlInlines(line))}>
              {renderInlines(line, ctx)}
            </div>
          ))}
        </div>
      );
    case "Header": {
      const [level, , inlines] = c as [number, Attr, Inline[]];
      const Heading = headings[Math.min(6, Math.max(1, Math.trunc(level) || 1)) - 1];
      return (
        <Heading key={key(ctx)} dir={dirOf(isRtlInlines(inlines))}>
          {renderInlines(inlines, ctx)}
        </Heading>
      );
    }
    case "CodeBlock": {
      const [attr, text] = c as [Attr, string];
      const pre = (
        <pre key={key(ctx)} className={classNames(attr)}>
          <code>{text}</code>
        </pre>
      );
      const language = attr[1][0];
      if (!language) {
        return pre;
      }
      return (
        <div key={key(ctx)} className="code-block-wrapper">
          <div className="code-language">{language}</div>
          {pre}
        </div>
      );
    }
    case "RawBlock": {
      const [format, text] = c as [string, string];
      if (format === "html") {
        return (
          <div key={key(ctx)} className="raw-html-block">
            {text}
          </div>
        );
      }
      if (format === "yaml") {
        return (
          <div key={key(ctx)} className="yaml-metadata">
            ---
            <br />
            {text}
            <br />
            ---
          </div>
        );
      }
      return (
        <pre key={key(ctx)}>
          <code>{text}</code>
        </pre>
      );
    }
    case "BlockQuote": {
      const blocks = block.c as Block[];
      return (
        <blockquote key={key(ctx)} dir={dirOf(isRtlBlocks(blocks))}>
          {renderBlocks(blocks, ctx)}
        </blockquote>
      );
    }
    case "BulletList": {
      const items = block.c as Block[][];
      return (
        <ul key={key(ctx)} dir={dirOf(items.some(isRtlBlocks))}>
          {items.map((item, i) => renderListItem(item, i, true, ctx))}
        </ul>
      );
    }
    case "OrderedList": {
      const [[start], items] = c as [[number], Block[][]];
      return (
        <ol key={key(ctx)} start={start > 1 ? start : undefined} dir={dirOf(items.some(isRtlBlocks))}>
          {items.map((item, i) => renderListItem(item, i, false, ctx))}
        </ol>
      );
    }
    case "DefinitionList":
      return (
        <dl key={key(ctx)}>
          {(block.c as [Inline[], Block[][]][]).map(([term, definitions], i) => (
            <div key={i}>
              <dt dir={dirOf(isRtlInlines(term))}>{renderInlines(term, ctx)}</dt>
              {definitions.map((definition, j) => (
                <dd key={j} dir={dirOf(isRtlBlocks(definition))}>
                  {renderBlocks(definition, ctx)}
                </dd>
              ))}
            </div>
          ))}
        </dl>
      );
    case "HorizontalRule":
      return <hr key={key(ctx)} />;
    case "Table":
      return renderTable(c, ctx);
    case "Div": {
      const [attr, blocks] = c as [Attr, Block[]];
      return (
        <div key={key(ctx)} className={classNames(attr)}>
          {renderBlocks(blocks, ctx)}
        </div>
      );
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
function renderListItem(item: Block[], index: number, bullet: boolean, ctx: RenderContext): ReactNode {
  const dir = dirOf(isRtlBlocks(item));
  const first = item[0];
  const firstInline = first && (first.t === "Para" || first.t === "Plain") ? (first.c as Inline[])[0] : undefined;
  const ticked = firstInline?.t === "Str" ? taskMarks[firstInline.c as string] : undefined;
  if (ticked === undefined) {
    return (
      <li key={index} dir={dir}>
        {renderBlocks(item, ctx)}
      </li>
    );
  }
  const inlines = first.c as Inline[];
  const rest = inlines[1]?.t === "Space" ? inlines.slice(2) : inlines.slice(1);
  const blocks = [{ t: first.t, c: rest }, ...item.slice(1)];
  return (
    <li key={index} className={bullet ? "task-item task-bullet" : "task-item"} dir={dir}>
      <input type="checkbox" checked={ticked} disabled readOnly />
      {renderBlocks(blocks, ctx)}
    </li>
  );
}

const alignments: Record<string, "left" | "right" | "center"> = {
  AlignLeft: "left",
  AlignRight: "right",
  AlignCenter: "center",
};

function renderTable(c: unknown[], ctx: RenderContext): ReactNode {
  const [caption, aligns, , header, rows] = c as [Inline[], { t: string }[], unknown, Block[][], Block[][][]];
  const styleOf = (column: number) => {
    const align = alignments[aligns[column]?.t ?? ""];
    return align ? { textAlign: align } : undefined;
  };
  return (
    <table key={key(ctx)}>
      {caption.length > 0 && <caption>{renderInlines(caption, ctx)}</caption>}
      {header.some((cell) => cell.length > 0) && (
        <thead>
          <tr>
            {header.map((cell, i) => (
              <th key={i} style={styleOf(i)} dir={dirOf(isRtlBlocks(cell))}>
                {renderBlocks(cell, ctx)}
              </th>
            ))}
          </tr>
        </thead>
      )}
      <tbody>
        {rows.map((row, r) => (
          <tr key={r}>
            {row.map((cell, i) => (
              <td key={i} style={styleOf(i)} dir={dirOf(isRtlBlocks(cell))}>
                {renderBlocks(cell, ctx)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// ---- notes and documents -----------------------------------------------------

/**
 * The notes section, in the order of their numbers. Notes met while the
 * section is drawn (notes inside notes) take the next numbers and are listed
 * after the others.
 */
export function renderFootnotes(ctx: RenderContext): ReactNode {
  if (ctx.footnotes.length === 0) {
    return null;
  }
  const items: ReactNode[] = [];
  for (let i = 0; i < ctx.footnotes.length; i++) {
    const note = ctx.footnotes[i];
    items.push(
      <div key={note.id} className="footnote-item">
        <span className="footnote-number">{note.id}.</span>
        <div className="footnote-text">{renderBlocks(note.content, ctx)}</div>
      </div>,
    );
  }
  return (
    <div key={key(ctx)} className="footnotes-section">
      {items}
    </div>
  );
}

/** Top-level blocks per group in a long document. */
export const blockGroupSize = 64;

/**
 * The whole document: its blocks, then the notes section. A long document's
 * blocks are drawn in groups of class "block-group", which the browser lays
 * out and paints only when they come near the view.
 */
export function renderDocument(doc: PandocDocument): ReactNode[] {
  const ctx = newRenderContext();
  const drawn = renderBlocks(doc.blocks, ctx);
  const notes = renderFootnotes(ctx);
  if (notes !== null) {
    drawn.push(notes);
  }
  if (drawn.length <= 2 * blockGroupSize) {
    return drawn;
  }
  const groups: ReactNode[] = [];
  for (let start = 0; start < drawn.length; start += blockGroupSize) {
    groups.push(
      <div key={`group-${start}`} className="block-group">
        {drawn.slice(start, start + blockGroupSize)}
      </div>,
    );
  }
  return groups;
}
