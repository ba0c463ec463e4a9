import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// KaTeX's style sheet names each font as woff2, woff and ttf; both web views
// that show this page (WebKitGTK, Chromium) read woff2, so the others are
// left out of the style sheet and so of the build.
function katexWoff2Only(): Plugin {
  return {
    name: "katex-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/katex(\.min)?\.css$/.test(id.split("?")[0])) {
        return null;
      }
      return code.replace(/,\s*url\([^)]*\.(?:woff|ttf)\)\s*format\("(?:woff|truetype)"\)/g, "");
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [katexWoff2Only()],
  build: {
    target: "es2022",
    // Fonts and pictures stay files: the page's content security policy
    // allows fonts from the page's own origin only.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    unstubEnvs: true,
    unstubGlobals: true,
    setupFiles: ["src/testing/setup.ts"],
    // A guard against a hang, not a speed limit: a loaded machine may take
    // several seconds for a dialog test that types and waits.
    testTimeout: 30_000,
  },
});
