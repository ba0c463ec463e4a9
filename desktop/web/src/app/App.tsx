// The page's frame: the toolbar and its five actions, the program's events,
// the preview and the dialogs. The shown document lives here, as the object
// form of the JSON the program sent, and goes back whole with every save.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { invoke, listen, readClipboard } from "../bridge";
import { AboutDialog } from "../dialogs/AboutDialog";
import { ErrorDialog } from "../dialogs/ErrorDialog";
import { SettingsDialog } from "../dialogs/SettingsDialog";
import { DocumentPreview } from "../preview/DocumentPreview";
import { showDocument, type ShownDocument } from "../preview/shown";
import { normalizeError, type ErrorValue } from "./errors";
import { ClipboardIcon, DiskIcon, DocumentIcon, FolderIcon, GearIcon } from "./icons";
import { baseName, dirName, fileExtensionFor } from "./paths";

/**
 * A document the program hands over: its JSON text (the first part of a
 * long one, whose rest comes by the token `rest`), where its blocks lie,
 * its pictures.
 */
interface DocumentResult {
  ast_json: string;
  blocks?: unknown;
  pictures?: unknown;
  rest?: string;
}

/** The shown document of a result; the rest of a long one is asked for once the first part is painted. */
function shownDocumentOf(result: DocumentResult): ShownDocument {
  const token = result.rest;
  const rest =
    typeof token === "string"
      ? new Promise<void>((painted) => requestAnimationFrame(() => setTimeout(painted))).then(() =>
          invoke<DocumentResult>("document_rest", { token }).then((part) => part.ast_json),
        )
      : undefined;
  return showDocument(result.ast_json, result.pictures, result.blocks, rest);
}

interface OpenResult extends DocumentResult {
  file_name: string;
  file_path: string;
}

interface Shown {
  doc: ShownDocument | null;
  inputSize: number;
  fileName: string;
  filePath: string;
}

const nothingShown: Shown = { doc: null, inputSize: 0, fileName: "", filePath: "" };

/** Thrown inside an action to show a message of the page's own. */
class ActionMessage {
  constructor(readonly value: ErrorValue) {}
}

export function App() {
  const [shown, setShown] = useState<Shown>(nothingShown);
  const [busy, setBusy] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [error, setError] = useState<ErrorValue | null>(null);
  const shownRef = useRef(shown);
  shownRef.current = shown;

  /** Runs one action: busy while it runs, every failure in the error dialog. */
  const run = useCallback(async (fallback: string, consoleText: string, action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (failure) {
      if (failure instanceof ActionMessage) {
        setError(failure.value);
      } else {
        console.error(consoleText, failure);
        setError(normalizeError(failure, fallback));
      }
    } finally {
      setBusy(false);
    }
  }, []);

  const adopt = useCallback((result: OpenResult) => {
    const doc = shownDocumentOf(result);
    setShown({ doc, inputSize: result.ast_json.length, fileName: result.file_name, filePath: result.file_path });
  }, []);

  const openFile = () =>
    run("Failed to open file.", "Failed to open file:", async () => {
      const result = await invoke<OpenResult | null>("open_file");
      if (result) {
        adopt(result);
      }
    });

  const openPath = useCallback(
    (path: string) =>
      run("Failed to open file.", "Failed to open file:", async () => {
        adopt(await invoke<OpenResult>("open_file_path", { path }));
      }),
    [run, adopt],
  );

  const paste = () =>
    run("Failed to paste markdown.", "Failed to paste markdown:", async () => {
      const markdown = await readClipboard();
      if (!markdown || markdown.trim() === "") {
        throw new ActionMessage({ message: "Clipboard is empty.", category: "unknown" });
      }
      const result = await invoke<DocumentResult>("parse_markdown", { markdown });
      const doc = shownDocumentOf(result);
      setShown({ doc, inputSize: result.ast_json.length, fileName: "Pasted Content", filePath: "" });
    });

  const save = (command: "save_markdown" | "save_docx") => {
    const { doc, fileName, filePath } = shownRef.current;
    if (!doc) {
      return;
    }
    const markdown = command === "save_markdown";
    const fallback = markdown ? "Failed to save Markdown." : "Failed to save Word document.";
    return run(fallback, markdown ? "Failed to save Markdown:" : "Failed to save Word document:", async () => {
      // The document goes back whole as the program sent it, with the pictures it names.
      await doc.whole;
      const args: Record<string, unknown> = { astJson: doc.json, suggestedName: fileName || null };
      if (Object.keys(doc.pictureTable).length > 0) {
        args.pictures = doc.pictureTable;
      }
      if (!markdown) {
        args.sourceDir = filePath ? dirName(filePath) : null;
      }
      const saved = await invoke<string | null>(command, args);
      if (saved !== null && saved !== undefined) {
        const path = String(saved);
        const name = baseName(path) || (markdown ? "document.md" : "document.docx");
        setShown((current) => ({ ...current, fileName: name, filePath: path }));
      }
    });
  };

  // Before the first paint rather than after it: the program starts on the
  // file it was given while the page draws itself.
  useLayoutEffect(() => {
    const stopContextMenu = (event: Event) => event.preventDefault();
    document.addEventListener("contextmenu", stopContextMenu);
    const unlisten = [
      listen("show-about", () => setAboutOpen(true)),
      listen("show-settings", () => setSettingsOpen(true)),
      listen("open-file", (payload) => {
        if (typeof payload === "string") {
          void openPath(payload);
        }
      }),
    ];
    invoke("frontend_ready").catch((failure) => console.error("frontend_ready failed:", failure));
    return () => {
      document.removeEventListener("contextmenu", stopContextMenu);
      unlisten.forEach((stop) => stop());
    };
  }, [openPath]);

  const { doc, inputSize, fileName, filePath } = shown;
  return (
    <div className="app">
      <header className="toolbar">
        <div className="toolbar-left">
          <span className="app-title">Penloft</span>
          {fileName && (
            <span className="file-name" title={filePath || fileName}>
              {fileName}
            </span>
          )}
        </div>
        <div className="toolbar-right">
          <button type="button" className="btn btn-primary" onClick={openFile} disabled={busy}>
            <FolderIcon />
            Open
          </button>
          <button
            type="button"
            className="btn btn-secondary"
            onClick={paste}
            disabled={busy}
            title="Paste Markdown from clipboard"
          >
            <ClipboardIcon />
            Paste Markdown
          </button>
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => save("save_markdown")}
            disabled={busy || !doc}
          >
            <DiskIcon />
            Save as Markdown
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => save("save_docx")} disabled={busy || !doc}>
            <DocumentIcon />
            Save as DOCX
          </button>
          <div className="toolbar-separator" />
          <button type="button" className="btn btn-secondary" onClick={() => setSettingsOpen(true)} title="Settings">
            <GearIcon />
            Settings
          </button>
        </div>
      </header>
      <main className="content">
        {busy && (
          <div className="loading-overlay">
            <div className="loading-spinner" />
          </div>
        )}
        <DocumentPreview
          document={doc}
          fileExtension={fileExtensionFor(fileName, filePath)}
          inputSizeBytes={inputSize || undefined}
        />
      </main>
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <SettingsDialog isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} />
      <ErrorDialog error={error} onClose={() => setError(null)} />
    </div>
  );
}
