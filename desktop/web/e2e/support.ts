// Browser-test support: a static server for the built page with the content
// security policy the desktop shell sets, a server standing for "the web"
// that counts the requests it gets, Debian's chromium through playwright-core,
// and pages with the stand-in program of src/testing/fakeProgram.ts.
import { mkdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { transformWithEsbuild } from "vite";
import { afterAll, beforeAll } from "vitest";

export const distDir = resolve(process.env.PENLOFT_WEB_DIST ?? "dist");
export const outDir = resolve(process.env.PENLOFT_WEB_OUT ?? "browser-out");
mkdirSync(outDir, { recursive: true });

/** The policy the shell serves the page with. */
export const contentSecurityPolicy = "default-src 'self'; img-src 'self' data:";

const mimeTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
};

export interface Served {
  origin: string;
  close(): Promise<void>;
}

async function listen(server: Server): Promise<string> {
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}

function closer(server: Server) {
  return () => new Promise<void>((done) => server.close(() => done()));
}

/** Serves dist/; the page is sent with the shell's policy unless `?nocsp` asks otherwise. */
export async function serveDist(): Promise<Served> {
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? "/", "http://localhost");
    const path = url.pathname === "/" ? "/index.html" : url.pathname;
    const file = normalize(join(distDir, path));
    if (!file.startsWith(distDir)) {
      response.writeHead(403).end();
      return;
    }
    let body: Buffer;
    try {
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers: Record<string, string> = {
      "Content-Type": mimeTypes[extname(file)] ?? "application/octet-stream",
      "Cache-Control": "no-store",
    };
    if (extname(file) === ".html" && !url.searchParams.has("nocsp")) {
      headers["Content-Security-Policy"] = contentSecurityPolicy;
    }
    response.writeHead(200, headers).end(body);
  });
  server.keepAliveTimeout = 0;
  const origin = await listen(server);
  return { origin, close: closer(server) };
}

/** A server standing for the web: answers everything with a tiny picture and counts. */
export async function serveRemote(): Promise<Served & { hits: string[] }> {
  const hits: string[] = [];
  const server = createServer((request, response) => {
    hits.push(request.url ?? "");
    response.writeHead(200, { "Content-Type": "image/png" }).end();
  });
  const origin = await listen(server);
  return { origin, hits, close: closer(server) };
}

export async function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** The built page and a browser for the tests of one file, started once. */
export function useBrowserAndSite(): { browser: Browser; site: Served } {
  const shared = {} as { browser: Browser; site: Served };
  beforeAll(async () => {
    shared.site = await serveDist();
    shared.browser = await launchChromium();
  });
  afterAll(async () => {
    await shared.browser?.close();
    await shared.site?.close();
  });
  return shared;
}

let fakeScript: Promise<string> | undefined;

/** The stand-in program as a script that runs before the page's own. */
function fakeProgramScript(): Promise<string> {
  fakeScript ??= (async () => {
    const source = readFileSync(resolve("src/testing/fakeProgram.ts"), "utf8");
    const { code } = await transformWithEsbuild(source, "fakeProgram.ts", {
      format: "iife",
      globalName: "PenloftFakeProgram",
      target: "es2022",
    });
    return `${code}
window.__fakeProgram = PenloftFakeProgram.installFakeProgram(window);
window.__cspViolations = [];
document.addEventListener("securitypolicyviolation", (e) => window.__cspViolations.push(e.violatedDirective + " " + e.blockedURI));`;
  })();
  return fakeScript;
}

export interface AppPage {
  page: Page;
  context: BrowserContext;
  /** Every URL the page asked for. */
  requests: string[];
  /** Console errors and page errors. */
  errors: string[];
}

export async function openApp(
  browser: Browser,
  origin: string,
  options: { colorScheme?: "light" | "dark"; csp?: boolean; width?: number; height?: number } = {},
): Promise<AppPage> {
  const context = await browser.newContext({
    colorScheme: options.colorScheme ?? "light",
    viewport: { width: options.width ?? 1280, height: options.height ?? 900 },
  });
  const page = await context.newPage();
  const requests: string[] = [];
  const errors: string[] = [];
  page.on("request", (request) => requests.push(request.url()));
  page.on("console", (message) => {
    if (message.type() === "error") {
      errors.push(message.text());
    }
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.addInitScript({ content: await fakeProgramScript() });
  await page.goto(`${origin}/index.html${options.csp === false ? "?nocsp" : ""}`);
  await page.waitForFunction(() =>
    (window as unknown as { __fakeProgram: { calls: { cmd: string }[] } }).__fakeProgram.calls.some(
      (call) => call.cmd === "frontend_ready",
    ),
  );
  return { page, context, requests, errors };
}

type FakeWindow = Window & {
  __fakeProgram: import("../src/testing/fakeProgram").FakeProgram;
  __cspViolations: string[];
};

/** Sets the stand-in program's answer to a command. */
export async function respond(page: Page, cmd: string, reply: { result: unknown } | { error: unknown }) {
  await page.evaluate(([c, r]) => (window as unknown as FakeWindow).__fakeProgram.respond(c as string, r as never), [cmd, reply] as const);
}

/** The arguments of every call of a command so far. */
export async function callsOf(page: Page, cmd: string): Promise<Record<string, unknown>[]> {
  return page.evaluate((c) => (window as unknown as FakeWindow).__fakeProgram.callsOf(c), cmd);
}

export async function fake<T>(page: Page, read: string): Promise<T> {
  return page.evaluate((r) => {
    const program = (window as unknown as FakeWindow).__fakeProgram as unknown as Record<string, unknown>;
    return program[r] as never;
  }, read);
}

export async function setFake(page: Page, field: string, value: unknown) {
  await page.evaluate(([f, v]) => {
    ((window as unknown as FakeWindow).__fakeProgram as unknown as Record<string, unknown>)[f as string] = v;
  }, [field, value] as const);
}

export async function emit(page: Page, name: string, payload: unknown = null): Promise<boolean> {
  return page.evaluate(([n, p]) => (window as unknown as FakeWindow).__fakeProgram.emit(n as string, p), [name, payload] as const);
}

export async function cspViolations(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as FakeWindow).__cspViolations);
}

/** An open result for a document, its file named by `handle`. */
export function openResult(doc: unknown, filePath: string, handle = "penloft-file:1") {
  return { ast_json: JSON.stringify(doc), file_name: filePath.split("/").pop(), file_path: filePath, file_handle: handle };
}

/** A save's result: the file written and its handle. */
export function savedFile(filePath: string, handle: string) {
  return { file_name: filePath.split("/").pop(), file_path: filePath, file_handle: handle };
}
