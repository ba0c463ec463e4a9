// Screenshots of the preview (a feature sample and the pandoc manual, light
// and dark) and the measured drawing time of the manual repeated 10 times.
// The manual's parts skip when the corpus or the markdown-to-json tool
// (built with the project) is missing.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { featureSample } from "./fixtures/featureSample";
import { openApp, outDir, respond, useBrowserAndSite, type AppPage } from "./support";

const manualPath = join(process.env.VELTRO_CORPUS_DIR ?? "../../../shared/corpus", "markdown", "pandoc-manual.md");
const converter = process.env.MARKDOWN_TO_JSON ?? "";
const haveManual = existsSync(manualPath) && converter !== "" && existsSync(converter);

/** The document JSON the program sends for a Markdown text. */
function markdownToJson(markdown: string): string {
  return execFileSync(converter, ["-"], { input: markdown, maxBuffer: 1 << 30 }).toString("utf8").trim();
}

const shared = useBrowserAndSite();

async function show(page: Page, astJson: string, fileName: string) {
  await respond(page, "open_file", { result: { ast_json: astJson, file_name: fileName, file_path: `/home/ann/${fileName}` } });
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.locator(".ast-content").waitFor();
  await page.locator(".loading-overlay").waitFor({ state: "detached" });
  await page.evaluate(() => document.fonts.ready);
}

async function screenshot(app: AppPage, name: string, scrollTo?: string) {
  if (scrollTo) {
    await app.page.evaluate((selector) => {
      const target = document.querySelector(selector);
      const box = document.querySelector(".document-preview-container");
      if (target && box) {
        box.scrollTop += target.getBoundingClientRect().top - 80;
      }
    }, scrollTo);
  }
  await app.page.screenshot({ path: join(outDir, `${name}.png`) });
}

describe("screenshots", () => {
  for (const scheme of ["light", "dark"] as const) {
    it(`feature sample, ${scheme}`, async () => {
      const app = await openApp(shared.browser, shared.site.origin, { colorScheme: scheme });
      try {
        await show(app.page, JSON.stringify(featureSample), "Feature sample.md");
        await screenshot(app, `feature-sample-${scheme}-1`);
        await screenshot(app, `feature-sample-${scheme}-2`, ".ast-content h3");
        await screenshot(app, `feature-sample-${scheme}-3`, ".ast-content h5");
        expect(app.errors).toEqual([]);
      } finally {
        await app.context.close();
      }
    });

    it.skipIf(!haveManual)(`pandoc manual, ${scheme}`, async () => {
      const app = await openApp(shared.browser, shared.site.origin, { colorScheme: scheme });
      try {
        await show(app.page, markdownToJson(readFileSync(manualPath, "utf8")), "pandoc-manual.md");
        await screenshot(app, `pandoc-manual-${scheme}-1`);
        await screenshot(app, `pandoc-manual-${scheme}-2`, ".ast-content ul");
        expect(app.errors).toEqual([]);
      } finally {
        await app.context.close();
      }
    });
  }

  it("dialogs over the page", async () => {
    const app = await openApp(shared.browser, shared.site.origin, { colorScheme: "dark" });
    try {
      await show(app.page, JSON.stringify(featureSample), "Feature sample.md");
      await app.page.getByRole("button", { name: "Settings", exact: true }).click();
      await app.page.locator(".settings-dialog").waitFor();
      await app.page.waitForTimeout(300);
      await screenshot(app, "settings-dialog");
      await app.page.keyboard.press("Escape");
      await respond(app.page, "open_file", { error: { message: "Unsupported file type: txt", category: "unknown" } });
      await app.page.getByRole("button", { name: "Open", exact: true }).click();
      await app.page.locator(".error-dialog").waitFor();
      await app.page.waitForTimeout(300);
      await screenshot(app, "error-dialog");
    } finally {
      await app.context.close();
    }
  });
});

describe("drawing time", () => {
  it.skipIf(!haveManual)("draws the pandoc manual repeated 10 times and records the time", async () => {
    const manual = readFileSync(manualPath, "utf8");
    const astJson = markdownToJson(Array.from({ length: 10 }, () => manual).join("\n\n"));
    const runs: number[] = [];
    let elements = 0;
    // Each run in a fresh page: from the click on Open (the reply's JSON
    // parsed, the tree drawn, laid out and painted) to the first frame after
    // the document is shown.
    for (let run = 0; run < 3; run++) {
      const app = await openApp(shared.browser, shared.site.origin);
      try {
        await respond(app.page, "open_file", {
          result: { ast_json: astJson, file_name: "pandoc-manual-x10.md", file_path: "/corpus/pandoc-manual-x10.md" },
        });
        runs.push(
          await app.page.evaluate(async () => {
            const open = [...document.querySelectorAll("button")].find((b) => b.textContent === "Open") as HTMLButtonElement;
            const start = performance.now();
            open.click();
            await new Promise<void>((done) => {
              const check = () => {
                if (document.querySelector(".ast-content") && !document.querySelector(".loading-overlay")) {
                  void (document.querySelector(".document-preview-container") as HTMLElement).scrollHeight;
                  requestAnimationFrame(() => setTimeout(done, 0));
                } else {
                  setTimeout(check, 0);
                }
              };
              check();
            });
            return performance.now() - start;
          }),
        );
        elements = await app.page.evaluate(() => document.querySelectorAll(".ast-content *").length);
        expect(app.errors).toEqual([]);
      } finally {
        await app.context.close();
      }
    }
    const medianMs = Math.round([...runs].sort((a, b) => a - b)[1]);
    const stats = { jsonBytes: astJson.length, elements, runsMs: runs.map((ms) => Math.round(ms)), medianMs };
    writeFileSync(join(outDir, "drawing-time.json"), `${JSON.stringify(stats, null, 2)}\n`);
    // A measurement, not a check: the time depends on the machine's load.
    console.log(`pandoc manual x10: ${JSON.stringify(stats)}`);
    expect(elements).toBeGreaterThan(0);
  });
});
