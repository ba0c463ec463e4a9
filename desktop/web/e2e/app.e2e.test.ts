// The built page in chromium, talking to the stand-in program through the
// real bridge, served with the shell's content security policy.
import { afterEach, describe, expect, it } from "vitest";
import { doc, image, math, para, rawBlock, rawInline, str } from "../src/testing/tree";
import { featureSample, picture } from "./fixtures/featureSample";
import {
  callsOf,
  cspViolations,
  emit,
  fake,
  openApp,
  openResult,
  respond,
  savedFile,
  serveRemote,
  setFake,
  useBrowserAndSite,
  type AppPage,
} from "./support";

const shared = useBrowserAndSite();
let app: AppPage;

afterEach(async () => {
  await app?.context.close();
});

const errorText = () => app.page.locator(".error-dialog-text").textContent();
const fileName = () => app.page.locator(".file-name").textContent();
const clickButton = (name: string) => app.page.getByRole("button", { name, exact: true }).click();

async function closeError() {
  await clickButton("OK");
  await app.page.locator(".error-dialog").waitFor({ state: "detached" });
}

describe("the page", () => {
  it("starts empty, under the shell's content security policy, asking nothing of other origins", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await expect(app.page.title()).resolves.toBe("Penloft");
    await expect(app.page.locator(".empty-state").textContent()).resolves.toBe(
      "No document loadedOpen a Markdown or Word document to preview",
    );
    expect(app.requests.every((url) => url.startsWith(shared.site.origin))).toBe(true);
    expect(await cspViolations(app.page)).toEqual([]);
    expect(app.errors).toEqual([]);
  });

  it("opens a document picked in the dialog and one handed over by the program", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await respond(app.page, "open_file", { result: openResult(featureSample, "/home/ann/Feature sample.md") });
    await clickButton("Open");
    await app.page.locator("h1", { hasText: "Feature sample" }).waitFor();
    await expect(fileName()).resolves.toBe("Feature sample.md");

    await respond(app.page, "open_file_path", { result: openResult(doc(para(str("From argv"))), "/tmp/argv.md", "penloft-file:2") });
    expect(await emit(app.page, "open-file", "penloft-file:2")).toBe(true);
    await app.page.getByText("From argv").waitFor();
    expect(await callsOf(app.page, "open_file_path")).toEqual([{ path: "penloft-file:2" }]);
    await expect(fileName()).resolves.toBe("argv.md");
  });

  it("typesets math with KaTeX's own fonts under the policy", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await respond(app.page, "open_file", { result: openResult(featureSample, "/home/ann/sample.md") });
    await clickButton("Open");
    await app.page.locator(".math-display .katex-display").waitFor();
    await app.page.evaluate(() => document.fonts.ready);
    expect(await app.page.evaluate(() => document.fonts.check("20px KaTeX_Main"))).toBe(true);
    // KaTeX lays fractions out with styles set through the style object,
    // which the policy allows: the numerator sits above the denominator.
    const [top, bottom] = await app.page.evaluate(() =>
      [...document.querySelectorAll(".math-display .mfrac .vlist > span")].map((s) => s.getBoundingClientRect().top),
    );
    expect(top).not.toBe(bottom);
    await expect(app.page.locator(".katex-error").first().textContent()).resolves.toBe("\\frac{1}{");
    expect(await app.page.locator(".ast-content a[href='https://example.org']").count()).toBe(0);
    expect(await cspViolations(app.page)).toEqual([]);
  });
});

describe("paste", () => {
  it("says 'Clipboard is empty.' for an empty clipboard, then shows pasted Markdown", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await setFake(app.page, "clipboard", " \n ");
    await clickButton("Paste Markdown");
    await expect(errorText()).resolves.toBe("Clipboard is empty.");
    expect(await callsOf(app.page, "parse_markdown")).toEqual([]);
    await closeError();

    await setFake(app.page, "clipboard", "# Pasted");
    await respond(app.page, "parse_markdown", { result: { ast_json: JSON.stringify(doc(para(str("Pasted text")))) } });
    await clickButton("Paste Markdown");
    await app.page.getByText("Pasted text").waitFor();
    expect(await callsOf(app.page, "parse_markdown")).toEqual([{ markdown: "# Pasted" }]);
    await expect(fileName()).resolves.toBe("Pasted Content");
  });
});

describe("save", () => {
  it("saves as Markdown and as DOCX with the shown tree, and adopts the saved file", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    const pasted = doc(para(str("Pasted text")));
    await setFake(app.page, "clipboard", "Pasted text");
    await respond(app.page, "parse_markdown", { result: { ast_json: JSON.stringify(pasted) } });
    await clickButton("Paste Markdown");
    await app.page.getByText("Pasted text").waitFor();

    await respond(app.page, "save_markdown", { result: savedFile("/home/ann/out/Pasted Content.md", "penloft-file:5") });
    await clickButton("Save as Markdown");
    await app.page.locator(".file-name", { hasText: "Pasted Content.md" }).waitFor();
    expect(await callsOf(app.page, "save_markdown")).toEqual([{ astJson: JSON.stringify(pasted), suggestedName: "Pasted Content" }]);

    await respond(app.page, "save_docx", { result: savedFile("/home/ann/out/report.docx", "penloft-file:6") });
    await clickButton("Save as DOCX");
    await app.page.locator(".file-name", { hasText: "report.docx" }).waitFor();
    expect(await callsOf(app.page, "save_docx")).toEqual([
      { astJson: JSON.stringify(pasted), sourceFile: "penloft-file:5", suggestedName: "Pasted Content.md" },
    ]);
  });

  it("keeps the name when the save dialog is cancelled", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await respond(app.page, "open_file", { result: openResult(doc(para(str("x"))), "/docs/a.md") });
    await clickButton("Open");
    await app.page.locator(".file-name", { hasText: "a.md" }).waitFor();
    await clickButton("Save as DOCX");
    await app.page.locator(".loading-overlay").waitFor({ state: "detached" });
    await expect(fileName()).resolves.toBe("a.md");
    expect(await callsOf(app.page, "save_docx")).toEqual([
      { astJson: JSON.stringify(doc(para(str("x")))), sourceFile: "penloft-file:1", suggestedName: "a.md" },
    ]);
  });
});

describe("error dialog", () => {
  it("shows the text for each category, the message otherwise, and the fallback for an empty rejection", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    const cases: Array<[unknown, string]> = [
      [{ message: "m", category: "file-locked" }, "The file is in use by another program. Close it and try again."],
      [{ message: "m", category: "file-not-found" }, "The file could not be found. It may have been moved or deleted."],
      [{ message: "m", category: "permission-denied" }, "Penloft does not have permission to access the file."],
      [{ message: "m", category: "invalid-docx-format" }, "The Word document appears to be corrupted or is in an unsupported format."],
      [{ message: "m", category: "invalid-markdown-format" }, "The file does not appear to be a valid Markdown file."],
      [{ message: "Unsupported file type: txt", category: "unknown" }, "Unsupported file type: txt"],
      ["Command open_file not found", "Command open_file not found"],
      [null, "Failed to open file."],
    ];
    const seen: string[] = [];
    for (const [value] of cases) {
      await respond(app.page, "open_file", { error: value });
      await clickButton("Open");
      seen.push((await errorText()) ?? "");
      await expect(app.page.getByRole("alertdialog").locator("h2").textContent()).resolves.toBe("Penloft");
      await closeError();
    }
    expect(seen).toEqual(cases.map(([, text]) => text));
    await expect(app.page.locator(".empty-state").count()).resolves.toBe(1);
  });

  it("closes with Escape and with a click beside the box", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await respond(app.page, "open_file", { error: "nope" });
    await clickButton("Open");
    await app.page.keyboard.press("Escape");
    await app.page.locator(".error-dialog").waitFor({ state: "detached" });
    await clickButton("Open");
    await app.page.mouse.click(5, 450);
    await app.page.locator(".error-dialog").waitFor({ state: "detached" });
  });
});

describe("document content that must not act", () => {
  it("fetches no remote picture, not even through math", async () => {
    const remote = await serveRemote();
    try {
      // Served without the policy: only the page's own rule keeps the picture out.
      app = await openApp(shared.browser, shared.site.origin, { csp: false });
      const remoteDoc = doc(
        para(image(`${remote.origin}/logo.png`, [str("Logo")]), image(`${remote.origin}/untitled.png`, [])),
        para(math(`\\includegraphics{${remote.origin}/math.png}`)),
        para(image(picture, [str("Embedded")])),
      );
      await respond(app.page, "open_file", { result: openResult(remoteDoc, "/tmp/remote.md") });
      await clickButton("Open");
      await app.page.locator(".remote-image-placeholder").first().waitFor();
      await expect(app.page.locator(".remote-image-placeholder").allTextContents()).resolves.toEqual(["[Logo]", "[image]"]);
      await expect(app.page.locator(".remote-image-placeholder").first().getAttribute("title")).resolves.toBe(`${remote.origin}/logo.png`);
      await app.page.waitForFunction(() => (document.querySelector("img.document-image") as HTMLImageElement | null)?.complete);
      expect(await app.page.evaluate(() => (document.querySelector("img.document-image") as HTMLImageElement).naturalWidth)).toBe(240);
      await app.page.waitForTimeout(300);
      expect(remote.hits).toEqual([]);
      expect(app.requests.filter((url) => url.startsWith(remote.origin))).toEqual([]);
    } finally {
      await remote.close();
    }
  });

  it("shows raw HTML as text and runs none of it", async () => {
    app = await openApp(shared.browser, shared.site.origin, { csp: false });
    const source = '<img src="x" onerror="window.__ran = 1"><script>window.__ran = 2</script>';
    await respond(app.page, "open_file", {
      result: openResult(doc(rawBlock("html", source), para(rawInline("html", source))), "/tmp/raw.md"),
    });
    await clickButton("Open");
    await app.page.locator(".raw-html-block").waitFor();
    await expect(app.page.locator(".raw-html-block").textContent()).resolves.toBe(source);
    await expect(app.page.locator(".raw-html-inline").textContent()).resolves.toBe(source);
    await app.page.waitForTimeout(200);
    expect(await app.page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
    expect(await app.page.locator(".ast-content img, .ast-content script").count()).toBe(0);
  });

  it("hands web links to the program instead of following them", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await respond(app.page, "open_file", { result: openResult(featureSample, "/tmp/sample.md") });
    await clickButton("Open");
    await app.page.locator(".ast-content a", { hasText: "link" }).click();
    await expect.poll(() => callsOf(app.page, "shell:open_url")).toEqual([{ url: "https://example.org/" }]);
    expect(app.context.pages()).toHaveLength(1);
    expect(app.page.url()).toContain(shared.site.origin);
  });
});

describe("settings", () => {
  it("are loaded, saved and sent back at the next opening", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await clickButton("Settings");
    const dialog = app.page.locator(".settings-dialog");
    await dialog.waitFor();
    await expect(dialog.locator(".settings-version").textContent()).resolves.toBe("Version 4.8.3");
    await app.page.getByLabel("Insert soft breaks at 80 characters").check();
    await app.page.getByLabel("Separate list items by empty line").check();
    await app.page.getByLabel("Compact indentation (2 spaces)").check();
    await app.page.getByLabel("Format with tildes (~~~)").check();
    await app.page.getByLabel("Preserve HTML content").check();
    await app.page.getByLabel("Subdirectory for images").fill("images/shots");
    await app.page.getByLabel("Citation style").selectOption("apa");
    await app.page.getByLabel("Help improve Penloft").uncheck();
    await clickButton("Save");
    await dialog.waitFor({ state: "detached" });

    const saved = {
      wrap_paragraphs: "Enabled",
      lists_style: "Loose",
      indent_style: "Compact",
      code_blocks_style: "Tildes",
      preserve_html: "Enabled",
      media_path: "images/shots",
      citation_style: "apa",
    };
    expect(await callsOf(app.page, "save_settings")).toEqual([{ settings: saved }]);
    expect(await callsOf(app.page, "set_telemetry_enabled")).toEqual([{ enabled: false }]);
    expect(await fake(app.page, "settings")).toEqual(saved);

    expect(await emit(app.page, "show-settings")).toBe(true);
    await dialog.waitFor();
    await expect(app.page.getByLabel("Insert soft breaks at 80 characters").isChecked()).resolves.toBe(true);
    await expect(app.page.getByLabel("Subdirectory for images").inputValue()).resolves.toBe("images/shots");
    await expect(app.page.getByLabel("Citation style").inputValue()).resolves.toBe("apa");
    await expect(app.page.getByLabel("Help improve Penloft").isChecked()).resolves.toBe(false);
    expect(await callsOf(app.page, "get_settings")).toHaveLength(2);
  });

  it("shows a failed save in the program's error dialog, no script alert, and stays open", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await respond(app.page, "save_settings", { error: "Failed to write registry value: denied" });
    const alerts: string[] = [];
    app.page.on("dialog", (dialog) => {
      alerts.push(dialog.message());
      void dialog.dismiss();
    });
    await clickButton("Settings");
    await app.page.locator(".settings-dialog").waitFor();
    await clickButton("Save");
    await app.page.locator(".error-dialog").waitFor();
    await expect(errorText()).resolves.toBe("Failed to save settings: Failed to write registry value: denied");
    await closeError();
    await expect(app.page.locator(".settings-dialog").count()).resolves.toBe(1);
    expect(alerts).toEqual([]);
    expect(await callsOf(app.page, "set_telemetry_enabled")).toEqual([]);
  });
});

describe("about", () => {
  it("shows the program and its acknowledgments", async () => {
    app = await openApp(shared.browser, shared.site.origin);
    await emit(app.page, "show-about");
    const dialog = app.page.locator(".about-dialog");
    await dialog.waitFor();
    await expect(dialog.locator(".about-version").textContent()).resolves.toBe("Version 4.8.3");
    await app.page.waitForFunction(() => (document.querySelector(".about-icon") as HTMLImageElement).naturalWidth > 0);
    await clickButton("View Open Source Acknowledgments");
    await expect(dialog.locator(".acknowledgments-text").textContent()).resolves.toContain("KaTeX (MIT)");
    await app.page.keyboard.press("Escape");
    await dialog.locator(".about-name").waitFor();
    await app.page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });
});
