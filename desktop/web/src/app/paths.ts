// Path helpers of the toolbar. Paths are only shown: the program names the
// shown document's file by a handle, so the page never rebuilds a path.

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/** The text after the last slash or backslash (the whole text when there is none). */
export function baseName(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

/** The shown document's extension for telemetry: "paste" for pasted text. */
export function fileExtensionFor(fileName: string, filePath: string): string | null {
  if (fileName === "" && filePath === "") {
    return null;
  }
  if (filePath === "") {
    return "paste";
  }
  const name = baseName(filePath);
  const dot = name.lastIndexOf(".");
  if (dot < 0 || dot === name.length - 1) {
    return null;
  }
  return name.slice(dot + 1).toLowerCase();
}
