// The shown document as a page of paper, with an error boundary that turns a
// drawing failure into a notice (and one telemetry report) so that the user
// can still save the document, and a notice of pictures left out.
import { Component, memo, useLayoutEffect, useMemo, useRef, useState, type ErrorInfo, type ReactNode } from "react";
import { invoke } from "../bridge";
import { BlockGroups, groupTextLength, showLongDocument } from "./lazy";
import { blockGroupSize, renderDocument } from "./render";
import { blockCount, holdsBlocks, parseBlocks, picturesLeftOut, picturesLimit, type ShownDocument } from "./shown";

interface ContentProps {
  document: ShownDocument | null;
}

/** How a document is drawn: whole, or a group of blocks at a time. */
type Drawing = { whole: HTMLElement[] } | { groups: BlockGroups };

function drawingOf(doc: ShownDocument): Drawing {
  const blocks = blockCount(doc);
  const short = blocks <= 2 * blockGroupSize + 1 && doc.json.length <= blockGroupSize * groupTextLength;
  if (short && holdsBlocks(doc, blocks)) {
    return { whole: renderDocument({ blocks: parseBlocks(doc, 0, blocks) }, doc.pictures) };
  }
  return { groups: new BlockGroups(doc) };
}

/**
 * The drawn document, worked out once per document object and put into the
 * content element when it is shown; other page updates leave it alone. A
 * short document is drawn whole; a long one a group of blocks at a time as
 * the user scrolls (lazy.ts), the first group before the first paint.
 */
export function DocumentContent({ document: doc }: ContentProps) {
  const drawing = useMemo(() => (doc ? drawingOf(doc) : null), [doc]);
  const content = useRef<HTMLDivElement>(null);
  const [, setFailure] = useState<unknown>(null);
  useLayoutEffect(() => {
    const target = content.current;
    if (!drawing || !target) {
      return;
    }
    if ("whole" in drawing) {
      target.replaceChildren(...drawing.whole);
      return;
    }
    // A failure outside React's own drawing reaches the error boundary too.
    const fail = (error: unknown) =>
      setFailure(() => {
        throw error;
      });
    return showLongDocument(target, target.closest<HTMLElement>(".document-preview-container"), drawing.groups, fail);
  }, [drawing]);
  if (!drawing) {
    return (
      <div key="empty" className="empty-state">
        <p>No document loaded</p>
        <p className="hint">Open a Markdown or Word document to preview</p>
      </div>
    );
  }
  return <div key="content" ref={content} className="ast-content" />;
}

/** Tells the user of the pictures the program left out, if any. */
function PictureNotice({ document: doc }: ContentProps) {
  const count = doc ? picturesLeftOut(doc) : 0;
  if (count === 0) {
    return null;
  }
  return (
    <div className="preview-notice" role="status">
      {count === 1 ? "1 picture is not shown" : `${count} pictures are not shown`}
      {`: together this document's pictures pass ${picturesLimit}, more than the preview holds.`}
    </div>
  );
}

interface BoundaryProps {
  resetKey: unknown;
  fileExtension: string | null;
  inputSizeBytes?: number;
  children: ReactNode;
}

interface BoundaryState {
  hasError: boolean;
  lastResetKey: unknown;
}

export class PreviewErrorBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { hasError: false, lastResetKey: undefined };

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    if (props.resetKey !== state.lastResetKey) {
      return { hasError: false, lastResetKey: props.resetKey };
    }
    return null;
  }

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { hasError: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const failure = error as { message?: unknown; stack?: unknown } | null;
    const message = typeof failure?.message === "string" ? failure.message : String(error);
    const stack = typeof failure?.stack === "string" && failure.stack ? failure.stack : info.componentStack || "";
    invoke("track_render_failed", {
      error: message,
      stack,
      fileExtension: this.props.fileExtension ?? null,
      inputSizeBytes: this.props.inputSizeBytes ?? null,
    }).catch(() => {});
  }

  render() {
    if (this.state.hasError) {
      return (
        <div className="render-error">
          <div className="render-error-title">Couldn't display preview</div>
          <div className="render-error-hint">You can still save the document as Markdown or Word.</div>
        </div>
      );
    }
    return this.props.children;
  }
}

interface PreviewProps {
  document: ShownDocument | null;
  fileExtension: string | null;
  inputSizeBytes?: number;
}

/** Redrawn only when its inputs change, so dialogs and the busy overlay leave the page alone. */
export const DocumentPreview = memo(function DocumentPreview({ document: doc, fileExtension, inputSizeBytes }: PreviewProps) {
  return (
    // Focusable, so that a click in the page makes the keys scroll it even
    // when the blocks around the click are given back far from the view.
    <div className="document-preview-container" tabIndex={-1}>
      <PictureNotice document={doc} />
      <div className="document-paper">
        <PreviewErrorBoundary resetKey={doc} fileExtension={fileExtension} inputSizeBytes={inputSizeBytes}>
          <DocumentContent document={doc} />
        </PreviewErrorBoundary>
      </div>
    </div>
  );
});
