import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeProgram, type FakeProgram } from "../testing/fakeProgram";
import { doc, header, para, str, words } from "../testing/tree";
import { blockRanges } from "../preview/shown";
import { App } from "./App";

let program: FakeProgram;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  program = installFakeProgram();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

const opened = doc(header(1, str("Opened")), para(...words("some text")));
const openedJson = JSON.stringify(opened);
const pasted = doc(para(str("pasted")));

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const click = async (name: string) => {
  await act(async () => {
    fireEvent.click(button(name));
  });
};
const errorText = () => document.querySelector(".error-dialog-text")?.textContent;
const fileName = () => document.querySelector(".file-name")?.textContent;
const opening = (name: string, path: string, handle = "penloft-file:1") => ({
  ast_json: openedJson,
  file_name: name,
  file_path: path,
  file_handle: handle,
});
const savedAs = (name: string, path: string, handle: string) => ({ file_name: name, file_path: path, file_handle: handle });

async function startApp() {
  render(<App />);
  await waitFor(() => expect(program.callsOf("frontend_ready")).toHaveLength(1));
}

describe("start-up and events", () => {
  it("calls frontend_ready once the open-file listener is in place and opens the queued file by its handle", async () => {
    program.respond("frontend_ready", () => {
      program.emit("open-file", "penloft-file:1");
      return null;
    });
    program.respond("open_file_path", { result: opening("queued.md", "/home/ann/queued.md") });
    await startApp();
    await waitFor(() => expect(fileName()).toBe("queued.md"));
    expect(program.callsOf("open_file_path")).toEqual([{ path: "penloft-file:1" }]);
    expect(screen.getByRole("heading", { name: "Opened" })).toBeTruthy();
  });

  it("shows again what the program says the page showed before it was loaded again", async () => {
    program.respond("frontend_ready", () => {
      program.emit("show-document", opening("notes\\v2.md", "/home/ann/notes\\v2.md", "penloft-file:4"));
      return null;
    });
    await startApp();
    await waitFor(() => expect(fileName()).toBe("notes\\v2.md"));
    expect(screen.getByRole("heading", { name: "Opened" })).toBeTruthy();
    await click("Save as DOCX");
    expect(program.callsOf("save_docx")[0].sourceFile).toBe("penloft-file:4");
  });

  it("opens the About and Settings dialogs on their events", async () => {
    await startApp();
    act(() => void program.emit("show-about"));
    expect(await screen.findByText("About Penloft")).toBeTruthy();
    act(() => void program.emit("show-settings"));
    expect(await screen.findByText("Paragraphs")).toBeTruthy();
  });

  it("suppresses the page's context menu", async () => {
    await startApp();
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});

describe("toolbar", () => {
  it("disables the saves without a document, and everything but Settings while busy", async () => {
    let finish: (value: unknown) => void = () => {};
    program.respond("open_file", () => new Promise((resolve) => (finish = resolve)));
    await startApp();
    expect([button("Save as Markdown").disabled, button("Save as DOCX").disabled]).toEqual([true, true]);
    await click("Open");
    expect(document.querySelector(".loading-overlay .loading-spinner")).not.toBeNull();
    expect(["Open", "Paste Markdown", "Save as Markdown", "Save as DOCX", "Settings"].map((name) => button(name).disabled)).toEqual([
      true,
      true,
      true,
      true,
      false,
    ]);
    await act(async () => finish(opening("a.md", "/a.md")));
    expect(document.querySelector(".loading-overlay")).toBeNull();
    expect([button("Open").disabled, button("Save as Markdown").disabled]).toEqual([false, false]);
  });

  it("keeps everything as it was when the open dialog is cancelled", async () => {
    await startApp();
    await click("Open");
    expect(fileName()).toBeUndefined();
    expect(screen.getByText("No document loaded")).toBeTruthy();
    expect(errorText()).toBeUndefined();
  });
});

describe("paste", () => {
  it.each([
    ["an empty clipboard", ""],
    ["spaces and line breaks", "  \n\t\r\n "],
    ["a clipboard without text", null],
  ])("with %s shows 'Clipboard is empty.' and converts nothing", async (_, clipboard) => {
    program.clipboard = clipboard;
    await startApp();
    await click("Paste Markdown");
    expect(errorText()).toBe("Clipboard is empty.");
    expect(program.callsOf("parse_markdown")).toEqual([]);
    expect(document.querySelector(".error-dialog-footer")?.textContent).toBe("OK");
  });

  it("shows the converted text as Pasted Content", async () => {
    program.clipboard = "pasted";
    program.respond("parse_markdown", { result: { ast_json: JSON.stringify(pasted) } });
    await startApp();
    await click("Paste Markdown");
    expect(program.callsOf("parse_markdown")).toEqual([{ markdown: "pasted" }]);
    expect(fileName()).toBe("Pasted Content");
    expect(screen.getByText("pasted")).toBeTruthy();
  });
});

describe("saves", () => {
  it("after a paste: proposes the pasted name, names no source file, then adopts the saved file", async () => {
    program.clipboard = "pasted";
    program.respond("parse_markdown", { result: { ast_json: JSON.stringify(pasted) } });
    await startApp();
    await click("Paste Markdown");

    program.respond("save_docx", { result: savedAs("Pasted Content.docx", "/home/ann/out/Pasted Content.docx", "penloft-file:2") });
    await click("Save as DOCX");
    expect(program.callsOf("save_docx")).toEqual([
      { astJson: JSON.stringify(pasted), sourceFile: null, suggestedName: "Pasted Content" },
    ]);
    expect(fileName()).toBe("Pasted Content.docx");

    program.respond("save_markdown", { result: savedAs("notes\\v2.md", "/home/ann/notes\\v2.md", "penloft-file:3") });
    await click("Save as Markdown");
    expect(program.callsOf("save_markdown")).toEqual([{ astJson: JSON.stringify(pasted), suggestedName: "Pasted Content.docx" }]);
    expect(fileName()).toBe("notes\\v2.md");

    // The next DOCX save names the saved file by its handle; the page never rebuilds its folder.
    await click("Save as DOCX");
    expect(program.callsOf("save_docx")[1]).toEqual({
      astJson: JSON.stringify(pasted),
      sourceFile: "penloft-file:3",
      suggestedName: "notes\\v2.md",
    });
  });

  it("sends the tree exactly as the page holds it and keeps the name when the dialog is cancelled", async () => {
    program.respond("open_file", { result: opening("a.md", "/docs/a.md", "penloft-file:7") });
    await startApp();
    await click("Open");
    await click("Save as DOCX");
    expect(program.callsOf("save_docx")).toEqual([{ astJson: openedJson, sourceFile: "penloft-file:7", suggestedName: "a.md" }]);
    expect(fileName()).toBe("a.md");
  });

  it("asks for the rest of a long document once it is shown, and saves it whole with its pictures", async () => {
    const pictures = { "ab.png": "data:image/png;base64,AAAA", "big.png": null };
    const cut = openedJson.indexOf(',{"t":"Para"');
    program.respond("open_file", {
      result: {
        ast_json: openedJson.slice(0, cut),
        blocks: [...blockRanges(openedJson)],
        pictures,
        rest: "rest-1",
        file_name: "a.md",
        file_path: "/docs/a.md",
        file_handle: "penloft-file:7",
      },
    });
    program.respond("document_rest", { result: { ast_json: openedJson.slice(cut) } });
    await startApp();
    await click("Open");
    expect(await screen.findByRole("heading", { name: "Opened" })).toBeTruthy();
    await waitFor(() => expect(program.callsOf("document_rest")).toEqual([{ token: "rest-1" }]));
    await click("Save as Markdown");
    expect(program.callsOf("save_markdown")).toEqual([{ astJson: openedJson, suggestedName: "a.md", pictures }]);
  });
});

describe("failures", () => {
  const open = async () => click("Open");
  const paste = async () => {
    program.clipboard = "text";
    await click("Paste Markdown");
  };
  const withDocument = async (save: string) => {
    program.respond("open_file", { result: opening("a.md", "/a.md") });
    await click("Open");
    await click(save);
  };

  it.each([
    ["open", "open_file", open, "Failed to open file.", "Failed to open file:"],
    ["paste", "parse_markdown", paste, "Failed to paste markdown.", "Failed to paste markdown:"],
    ["save as Markdown", "save_markdown", () => withDocument("Save as Markdown"), "Failed to save Markdown.", "Failed to save Markdown:"],
    ["save as DOCX", "save_docx", () => withDocument("Save as DOCX"), "Failed to save Word document.", "Failed to save Word document:"],
  ])("%s: a rejection without value shows the fallback text and logs", async (_, cmd, action, fallback, consoleText) => {
    await startApp();
    program.respond(cmd, { error: null });
    await action();
    expect(errorText()).toBe(fallback);
    expect(consoleError).toHaveBeenCalledWith(consoleText, null);
  });

  it.each([
    ["a command error with a friendly category", { message: "Failed to read file: busy", category: "file-locked" }, "The file is in use by another program. Close it and try again.", undefined],
    ["a command error of category unknown", { message: "Unsupported file type: txt", category: "unknown" }, "Unsupported file type: txt", undefined],
    [
      "a failure with what failed under it",
      { message: "Something went wrong.", category: "unknown", reason: "Unknown citation style: chicago-author-date" },
      "Something went wrong.",
      "Unknown citation style: chicago-author-date",
    ],
    ["a bare text", "Command open_file not found", "Command open_file not found", undefined],
  ])("shows %s", async (_, value, text, reason) => {
    await startApp();
    program.respond("open_file", { error: value });
    await open();
    expect(errorText()).toBe(text);
    expect(document.querySelector(".error-dialog-reason")?.textContent).toBe(reason);
  });

  it("leaves the shown document alone and clears the error when the dialog closes", async () => {
    await startApp();
    program.respond("open_file", { result: opening("a.md", "/a.md") });
    await open();
    program.respond("open_file", { error: { message: "gone", category: "file-not-found" } });
    await open();
    expect(fileName()).toBe("a.md");
    expect(screen.getByRole("heading", { name: "Opened" })).toBeTruthy();
    await click("OK");
    expect(errorText()).toBeUndefined();
  });

  it("shows a failed clipboard read like a failed command", async () => {
    await startApp();
    program.respond("shell:read_clipboard", { error: "clipboard unavailable" });
    await click("Paste Markdown");
    expect(errorText()).toBe("clipboard unavailable");
    expect(program.callsOf("parse_markdown")).toEqual([]);
  });
});
