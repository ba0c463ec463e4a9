/*
 * The one way between this page and the desktop program.
 *
 * Page -> program. The program registers a WebKit script message handler
 * named "ipc" with replies. The page posts one text per call:
 *
 *   window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args }))
 *
 * `cmd` is a command name and `args` its argument object ({} when it takes
 * none). postMessage returns a promise:
 *   - success: the program replies with a JSON *text*
 *     (webkit_script_message_reply_return_value with jsc_value_new_string);
 *     the page parses it, so `null` arrives as the text "null" and a string
 *     result as a quoted JSON string. A result that hands a document to the
 *     page (open_file, open_file_path, parse_markdown) is an array of two
 *     texts instead: the JSON text of the result object, and the document's
 *     JSON text (ASCII only, characters beyond as \u escapes), never escaped
 *     into the first, which a document of tens of megabytes would make slow
 *     to parse; the page gets the result object with the document text as
 *     its `ast_json`;
 *   - failure: the program replies with
 *     webkit_script_message_reply_return_error_message(text), which rejects
 *     with an Error whose message is that text; the text is the JSON of the
 *     failure value (a {"message","category"} object for the open, paste and
 *     save commands, a JSON string for the others). The page parses it and
 *     rejects with the value; a text that is not JSON is taken as a plain
 *     string. An unknown command fails with "Command {} not found".
 * Texts travel both ways so that key order survives.
 *
 * Besides the program's commands the shell answers three services of its own:
 *   "shell:read_clipboard"  {}       -> the clipboard text, or null
 *   "shell:app_version"     {}       -> the program's version, "4.8.3"
 *   "shell:open_url"        { url }  -> null; opens http, https and mailto
 *                                       addresses with the system's handler and
 *                                       refuses every other scheme
 *
 * Program -> page. Events are delivered by calling the dispatcher this module
 * installs on window:
 *
 *   window.__penloft.emit(name, payload)  // returns true when a listener took it
 *
 * with `payload` as data (for "open-file" a string, the handle of the file to
 * open, which open_file_path takes as its `path`; for "show-document" the
 * object an open resolves with, the document the page showed before it was
 * loaded again; null for "show-settings" and "show-about"). The shell calls
 * it with webkit_web_view_call_async_javascript_function, the body
 *   return window.__penloft ? window.__penloft.emit(name, JSON.parse(payload)) : false;
 * and the arguments name and payload (a JSON text), so no script is built
 * from data. The program queues events until the page calls frontend_ready.
 *
 * Before the window closes, the shell calls
 *
 *   await window.__penloft.savesSent()
 *
 * which settles once every save the user asked for has been handed to the
 * program (see beginSave), so that the program finishes it before it ends.
 */

export type EventHandler = (payload: unknown) => void;

interface IpcHandler {
  postMessage(message: string): Promise<unknown>;
}

interface PenloftDispatcher {
  emit(name: string, payload: unknown): boolean;
  savesSent(): Promise<void>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    __penloft?: PenloftDispatcher;
  }
}

function ipcHandler(): IpcHandler {
  const handler = window.webkit?.messageHandlers?.ipc;
  if (!handler) {
    throw new Error("The desktop program's bridge is not available.");
  }
  return handler;
}

function parseReplyText(text: unknown): unknown {
  if (typeof text !== "string") {
    return text;
  }
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** Calls a command of the program; rejects with the program's failure value. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const message = JSON.stringify({ cmd, args });
  let reply: unknown;
  try {
    reply = await ipcHandler().postMessage(message);
  } catch (error) {
    throw error instanceof Error ? parseReplyText(error.message) : error;
  }
  if (Array.isArray(reply) && reply.length === 2 && typeof reply[1] === "string") {
    const result = parseReplyText(reply[0]);
    return { ...(typeof result === "object" ? result : {}), ast_json: reply[1] } as T;
  }
  return parseReplyText(reply) as T;
}

const listeners = new Map<string, Set<EventHandler>>();

let savesBeingSent = 0;
let whenSavesSent: Array<() => void> = [];

/**
 * Marks a save the user asked for until the returned function is called,
 * once its command has been invoked: the window waits for it before it
 * closes.
 */
export function beginSave(): () => void {
  savesBeingSent += 1;
  let ended = false;
  return () => {
    if (ended) {
      return;
    }
    ended = true;
    savesBeingSent -= 1;
    if (savesBeingSent === 0) {
      const waiting = whenSavesSent;
      whenSavesSent = [];
      waiting.forEach((resolve) => resolve());
    }
  };
}

function dispatcher(): PenloftDispatcher {
  return {
    emit(name: string, payload: unknown): boolean {
      const handlers = listeners.get(name);
      if (!handlers || handlers.size === 0) {
        return false;
      }
      for (const handler of [...handlers]) {
        handler(payload);
      }
      return true;
    },
    savesSent(): Promise<void> {
      return savesBeingSent === 0 ? Promise.resolve() : new Promise((resolve) => whenSavesSent.push(resolve));
    },
  };
}

if (typeof window !== "undefined") {
  window.__penloft = dispatcher();
}

/** Listens to a program event; returns the function that stops listening. */
export function listen(name: string, handler: EventHandler): () => void {
  let handlers = listeners.get(name);
  if (!handlers) {
    handlers = new Set();
    listeners.set(name, handlers);
  }
  handlers.add(handler);
  return () => {
    handlers.delete(handler);
  };
}

/** The clipboard's text, or null when it holds none. */
export async function readClipboard(): Promise<string | null> {
  const text = await invoke<unknown>("shell:read_clipboard");
  return typeof text === "string" ? text : null;
}

/** The program's version text. */
export async function appVersion(): Promise<string> {
  const version = await invoke<unknown>("shell:app_version");
  return typeof version === "string" ? version : "";
}

/** Hands an address to the system's handler (the program checks its scheme). */
export function openUrl(url: string): Promise<void> {
  return invoke<void>("shell:open_url", { url });
}

// The schemes the program opens (it refuses every other one).
const openableSchemes = new Set(["http:", "https:", "mailto:"]);

/**
 * Hands clicked links that ask for a new browsing context to the system's
 * handler: a primary-button click without Meta or Alt that the page did not
 * handle itself, on an anchor with an address and either target "_blank" or
 * Ctrl or Shift held, whose scheme is http, https or mailto. Other links get
 * the web view's default treatment (which opens nothing). Returns the
 * function that removes it.
 */
export function installLinkOpener(target: Window = window): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) {
      return;
    }
    const anchor = event
      .composedPath()
      .find((node): node is HTMLAnchorElement => node instanceof HTMLAnchorElement && node.hasAttribute("href"));
    if (!anchor || !(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) {
      return;
    }
    let scheme: string;
    try {
      scheme = new URL(anchor.href).protocol;
    } catch {
      return;
    }
    if (!openableSchemes.has(scheme)) {
      return;
    }
    event.preventDefault();
    openUrl(anchor.href).catch((error) => console.error("Failed to open link:", error));
  };
  target.addEventListener("click", onClick);
  return () => target.removeEventListener("click", onClick);
}
