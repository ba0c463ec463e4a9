import { describe, expect, it } from "vitest";
import { baseName, fileExtensionFor } from "./paths";

describe("baseName", () => {
  it.each([
    ["/home/ann/notes.md", "notes.md"],
    ["C:\\Users\\ann\\Report.docx", "Report.docx"],
    ["C:\\mixed/dir\\a.md", "a.md"],
    ["dir\\sub/b.md", "b.md"],
    ["plain.md", "plain.md"],
    ["/home/ann/", ""],
    ["", ""],
  ])("%s -> %s", (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });
});

describe("fileExtensionFor", () => {
  it.each([
    ["", "", null],
    ["Pasted Content", "", "paste"],
    ["Report.DOCX", "C:\\docs\\Report.DOCX", "docx"],
    ["notes.md", "/home/ann/notes.md", "md"],
    ["archive.tar.GZ", "/x/archive.tar.GZ", "gz"],
    ["README", "/repo/README", null],
    ["odd.", "/repo/odd.", null],
    ["x", "/some.dir/README", null],
    ["name shown", "/home/ann/.md", "md"],
  ])("(%s, %s) -> %s", (name, path, expected) => {
    expect(fileExtensionFor(name, path)).toBe(expected);
  });
});
