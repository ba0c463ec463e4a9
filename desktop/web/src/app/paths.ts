// Path helpers of the toolbar; paths come from the program and may use
// either separator.

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/** The text after the last slash or backslash (the whole text when there is none). */
export function baseName(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

/**
 * The text before the last separator; "." when there is none; the text up to
 * and including the separator for a file in the root folder or in the root
 * of a drive.
 */
export function dirName(path: string): string {
  const at = lastSeparator(path);
  if (at < 0) {
    return ".";
  }
  const folder = path.slice(0, at);
  if (folder === "" || folder.endsWith(":")) {
    return path.slice(0, at + 1);
  }
  return folder;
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
