// The shown document as a page of paper, with an error boundary that turns a
// drawing failure into a notice (and one telemetry report) so that the user
// can still save the document.
import { Component, memo, useLayoutEffect, useMemo, useRef, type ErrorInfo, type ReactNode } from "react";
import { invoke } from "../bridge";
import type { PandocDocument } from "./pandoc";
import { renderDocument } from "./render";

interface ContentProps {
  ast: PandocDocument | null;
}

/**
 * The drawn document, built once per document object and put into the
 * content element when it is shown; other page updates leave it alone. Of a
 * long document (drawn in block groups) the first group goes in at once and
 * the others right after that frame is painted: laying out the whole
 * document first kept its first screen from the user for as long again.
 */
export function DocumentContent({ ast }: ContentProps) {
  const drawn = useMemo(() => (ast ? renderDocument(ast) : null), [ast]);
  const content = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const target = content.current;
    if (!drawn || !target) {
      return;
    }
    const first = drawn[0]?.classList.contains("block-group") ? 1 : drawn.length;
    target.replaceChildren(...drawn.slice(0, first));
    if (first >= drawn.length) {
      return;
    }
    let timer: number | undefined;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => target.append(...drawn.slice(first)));
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [drawn]);
  if (!drawn) {
    return (
      <div key="empty" className="empty-state">
        <p>No document loaded</p>
        <p className="hint">Open a Markdown or Word document to preview</p>
      </div>
    );
  }
  return <div key="content" ref={content} className="ast-content" />;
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
  ast: PandocDocument | null;
  fileExtension: string | null;
  inputSizeBytes?: number;
}

/** Redrawn only when its inputs change, so dialogs and the busy overlay leave the page alone. */
export const DocumentPreview = memo(function DocumentPreview({ ast, fileExtension, inputSizeBytes }: PreviewProps) {
  return (
    <div className="document-preview-container">
      <div className="document-paper">
        <PreviewErrorBoundary resetKey={ast} fileExtension={fileExtension} inputSizeBytes={inputSizeBytes}>
          <DocumentContent ast={ast} />
        </PreviewErrorBoundary>
      </div>
    </div>
  );
});
