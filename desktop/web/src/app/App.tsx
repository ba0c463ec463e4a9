// The page's frame: the toolbar and its five actions, the program's events,
// the preview and the dialogs. The shown document lives here, as the JSON
// text the program sent, and goes back whole with every save.
// Its file is named by the handle the program gave (the page never rebuilds
// a path).
import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { beginSave, invoke, listen, readClipboard } from "../bridge";
import { AboutDialog } from "../dialogs/AboutDialog";
import { ErrorDialog } from "../dialogs/ErrorDialog";
import { SettingsDialog } from "../dialogs/SettingsDialog";
import { DocumentPreview } from "../preview/DocumentPreview";
import { showDocument, type ShownDocument } from "../preview/shown";
import { normalizeError, type ErrorValue } from "./errors";
import { ClipboardIcon, DiskIcon, DocumentIcon, FolderIcon, GearIcon } from "./icons";
import { fileExtensionFor } from "./paths";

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

/**
 * The shown document of a result; the rest of a long one is asked for when
 * it is first wanted: once the first part is painted (lazy.ts), or by a save.
 */
function shownDocumentOf(result: DocumentResult): ShownDocument {
  const token = result.rest;
  const rest =
    typeof token === "string"
      ? () => invoke<DocumentResult>("document_rest", { token }).then((part) => part.ast_json)
      : undefined;
  return showDocument(result.ast_json, result.pictures, result.blocks, rest);
}

/** A file as the program names it: shown name and path, and its handle. */
interface FileNames {
  file_name: string;
  file_path: string;
  file_handle: string;
}

interface OpenResult extends FileNames, DocumentResult {}

interface Shown {
  doc: ShownDocument | null;
  /** Counts the documents shown: a new one is shown from its top. */
  serial: number;
  inputSize: number;
  fileName: string;
  filePath: string;
  fileHandle: string;
}

const nothingShown: Shown = { doc: null, serial: 0, inputSize: 0, fileName: "", filePath: "", fileHandle: "" };

interface ToolButtonProps {
  label: string;
  title?: string;
  icon: ReactNode;
  onClick: () => void;
  disabled?: boolean;
}

/** A secondary toolbar button: a narrow window shows only its icon, its title stays. */
function ToolButton({ label, title = label, icon, onClick, disabled = false }: ToolButtonProps) {
  return (
    <button type="button" className="btn btn-secondary" onClick={onClick} disabled={disabled} title={title}>
      {icon}
      <span className="btn-label">{label}</span>
    </button>
  );
}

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
    setShown((current) => ({
      doc,
      serial: current.serial + 1,
      inputSize: result.ast_json.length,
      fileName: result.file_name,
      filePath: result.file_path,
      fileHandle: result.file_handle ?? "",
    }));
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
      adopt({ ...result, file_name: "Pasted Content", file_path: "", file_handle: "" });
    });

  const save = (command: "save_markdown" | "save_docx") => {
    const { doc, fileName, fileHandle } = shownRef.current;
    if (!doc) {
      return;
    }
    const markdown = command === "save_markdown";
    const fallback = markdown ? "Failed to save Markdown." : "Failed to save Word document.";
    // From the click until the command is handed over (a big document takes
    // a while to serialise), closing the window waits for this save.
    const handedOver = beginSave();
    return run(fallback, markdown ? "Failed to save Markdown:" : "Failed to save Word document:", async () => {
      let reply: Promise<FileNames | null>;
      try {
        // The document goes back whole as the program sent it, with the pictures it names.
        await doc.whole();
        const args: Record<string, unknown> = { astJson: doc.json, suggestedName: fileName || null };
        if (Object.keys(doc.pictureTable).length > 0) {
          args.pictures = doc.pictureTable;
        }
        if (!markdown) {
          // Relative pictures and bibliography files lie beside the shown file.
          args.sourceFile = fileHandle || null;
        }
        reply = invoke<FileNames | null>(command, args);
      } finally {
        handedOver();
      }
      const saved = await reply;
      if (saved) {
        setShown((current) => ({
          ...current,
          fileName: saved.file_name,
          filePath: saved.file_path,
          fileHandle: saved.file_handle,
        }));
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
      // The payload is the handle of the file to open.
      listen("open-file", (payload) => {
        if (typeof payload === "string") {
          void openPath(payload);
        }
      }),
      // Loaded again (the page's process ended): what was shown before.
      listen("show-document", (payload) => {
        const result = payload as Partial<OpenResult> | null;
        if (result && typeof result.ast_json === "string") {
          adopt({
            ast_json: result.ast_json,
            pictures: result.pictures,
            file_name: String(result.file_name ?? ""),
            file_path: String(result.file_path ?? ""),
            file_handle: String(result.file_handle ?? ""),
          });
        }
      }),
    ];
    invoke("frontend_ready").catch((failure) => console.error("frontend_ready failed:", failure));
    return () => {
      document.removeEventListener("contextmenu", stopContextMenu);
      unlisten.forEach((stop) => stop());
    };
  }, [openPath, adopt]);

  const { doc, serial, inputSize, fileName, filePath } = shown;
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
          <ToolButton
            label="Paste Markdown"
            title="Paste Markdown from clipboard"
            icon={<ClipboardIcon />}
            onClick={paste}
            disabled={busy}
          />
          <ToolButton
            label="Save as Markdown"
            icon={<DiskIcon />}
            onClick={() => save("save_markdown")}
            disabled={busy || !doc}
          />
          <ToolButton label="Save as DOCX" icon={<DocumentIcon />} onClick={() => save("save_docx")} disabled={busy || !doc} />
          <div className="toolbar-separator" />
          <ToolButton label="Settings" icon={<GearIcon />} onClick={() => setSettingsOpen(true)} />
        </div>
      </header>
      <main className="content">
        {busy && (
          <div className="loading-overlay">
            <div className="loading-spinner" />
          </div>
        )}
        <DocumentPreview
          key={serial}
          document={doc}
          fileExtension={fileExtensionFor(fileName, filePath)}
          inputSizeBytes={inputSize || undefined}
        />
      </main>
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <SettingsDialog isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} onError={setError} />
      <ErrorDialog error={error} onClose={() => setError(null)} />
    </div>
  );
}
