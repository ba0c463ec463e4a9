import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appVersion, beginSave, installLinkOpener, invoke, listen, openUrl, readClipboard } from "./bridge";

type Post = (message: string) => Promise<unknown>;

function nativeSide(post: Post) {
  const postMessage = vi.fn(post);
  window.webkit = { messageHandlers: { ipc: { postMessage } } };
  return postMessage;
}

afterEach(() => {
  delete window.webkit;
});

describe("invoke", () => {
  it("posts the command and its arguments as one JSON text and parses the reply text", async () => {
    const post = nativeSide(async () => '{"ast_json":"{}","file_name":"a.md","file_path":"/a.md"}');
    await expect(invoke("open_file_path", { path: "/a.md" })).resolves.toEqual({
      ast_json: "{}",
      file_name: "a.md",
      file_path: "/a.md",
    });
    expect(post).toHaveBeenCalledWith('{"cmd":"open_file_path","args":{"path":"/a.md"}}');
  });

  it("takes a document handed over beside the result as its ast_json", async () => {
    nativeSide(async () => ['{"file_name":"a.md","blocks":[11,23]}', '{"blocks":[{"t":"Null"}]}']);
    await expect(invoke("open_file_path", { path: "/a.md" })).resolves.toEqual({
      file_name: "a.md",
      blocks: [11, 23],
      ast_json: '{"blocks":[{"t":"Null"}]}',
    });
  });

  it("sends an empty argument object for commands without arguments", async () => {
    const post = nativeSide(async () => "null");
    await expect(invoke("frontend_ready")).resolves.toBeNull();
    expect(post).toHaveBeenCalledWith('{"cmd":"frontend_ready","args":{}}');
  });

  it.each([
    ["a command error object", '{"message":"Failed to read file: x","category":"file-not-found"}', { message: "Failed to read file: x", category: "file-not-found" }],
    ["a JSON string", '"Failed to create registry key: denied"', "Failed to create registry key: denied"],
    ["a text that is not JSON", "Command nope not found", "Command nope not found"],
  ])("rejects with the failure value of %s", async (_, text, value) => {
    nativeSide(async () => {
      throw new Error(text);
    });
    await expect(invoke("open_file")).rejects.toEqual(value);
  });

  it("rejects when the program's bridge is missing", async () => {
    await expect(invoke("open_file")).rejects.toBe("The desktop program's bridge is not available.");
  });
});

describe("shell services", () => {
  it("reads the clipboard, the version and opens addresses", async () => {
    const post = nativeSide(async (message) => {
      const { cmd } = JSON.parse(message);
      return cmd === "shell:read_clipboard" ? '"# Title"' : cmd === "shell:app_version" ? '"4.8.3"' : "null";
    });
    await expect(readClipboard()).resolves.toBe("# Title");
    await expect(appVersion()).resolves.toBe("4.8.3");
    await openUrl("https://example.org/");
    expect(post).toHaveBeenLastCalledWith('{"cmd":"shell:open_url","args":{"url":"https://example.org/"}}');
  });

  it("gives null for a clipboard without text", async () => {
    nativeSide(async () => "null");
    await expect(readClipboard()).resolves.toBeNull();
  });
});

describe("events", () => {
  it("the dispatcher on window delivers payloads to listeners until they stop", () => {
    const seen: unknown[] = [];
    const stop = listen("open-file", (payload) => seen.push(payload));
    expect(window.__penloft?.emit("open-file", "/tmp/a.md")).toBe(true);
    expect(window.__penloft?.emit("show-about", null)).toBe(false);
    stop();
    expect(window.__penloft?.emit("open-file", "/tmp/b.md")).toBe(false);
    expect(seen).toEqual(["/tmp/a.md"]);
  });
});

describe("saves being sent", () => {
  it("savesSent settles once every save begun has been handed over", async () => {
    await expect(window.__penloft?.savesSent()).resolves.toBeUndefined();
    const first = beginSave();
    const second = beginSave();
    let settled = false;
    void window.__penloft?.savesSent().then(() => (settled = true));
    first();
    first();  // ending twice counts once
    await Promise.resolve();
    expect(settled).toBe(false);
    second();
    await vi.waitFor(() => expect(settled).toBe(true));
  });
});

describe("link opener", () => {
  let remove: () => void;
  let post: ReturnType<typeof nativeSide>;
  let cancelledByOpener = false;
  const stopNavigation = (event: Event) => {
    cancelledByOpener = event.defaultPrevented;
    event.preventDefault();
  };

  beforeEach(() => {
    post = nativeSide(async () => "null");
    remove = installLinkOpener(window);
    // jsdom cannot navigate: stop the links the opener leaves alone.
    window.addEventListener("click", stopNavigation);
  });

  afterEach(() => {
    remove();
    window.removeEventListener("click", stopNavigation);
    document.body.replaceChildren();
  });

  function click(href: string | null, target: string, init: MouseEventInit = {}, prevent = false) {
    const anchor = document.createElement("a");
    if (href !== null) {
      anchor.setAttribute("href", href);
    }
    anchor.target = target;
    const inner = document.createElement("span");
    anchor.append(inner);
    document.body.append(anchor);
    if (prevent) {
      anchor.addEventListener("click", (event) => event.preventDefault());
    }
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
    inner.dispatchEvent(event);
  }

  const opened = () => post.mock.calls.map(([message]) => JSON.parse(message as string).args.url);

  it.each([
    ["https", "https://example.org/", "_blank", {}],
    ["http", "http://example.org/", "_blank", {}],
    ["mailto", "mailto:someone@example.org", "_blank", {}],
    ["a link without _blank, with Ctrl", "https://example.org/", "", { ctrlKey: true }],
    ["a link without _blank, with Shift", "https://example.org/", "", { shiftKey: true }],
  ])("hands %s to the system", (_, href, target, init) => {
    click(href, target, init);
    expect(opened()).toEqual([href]);
    expect(cancelledByOpener).toBe(true);
  });

  it.each([
    ["a tel: link (the program opens none)", "tel:+123", "_blank", {}, false],
    ["a javascript: link", "javascript:alert(1)", "_blank", {}, false],
    ["a file: link", "file:///etc/passwd", "_blank", {}, false],
    ["a link without _blank", "https://example.org/", "", {}, false],
    ["the middle button", "https://example.org/", "_blank", { button: 1 }, false],
    ["Alt held", "https://example.org/", "_blank", { altKey: true }, false],
    ["Meta held", "https://example.org/", "_blank", { metaKey: true }, false],
    ["a click the page handled", "https://example.org/", "_blank", {}, true],
  ])("leaves %s alone", (_, href, target, init, prevent) => {
    click(href, target, init, prevent);
    expect(opened()).toEqual([]);
    expect(cancelledByOpener).toBe(prevent);
  });

  it("leaves an anchor without address alone", () => {
    click(null, "_blank");
    expect(opened()).toEqual([]);
  });
});
