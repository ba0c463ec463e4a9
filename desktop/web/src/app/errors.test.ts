import { describe, expect, it } from "vitest";
import { normalizeError } from "./errors";

describe("normalizeError", () => {
  const fallback = "Failed to open file.";
  it.each([
    ["a command error", { message: "Unsupported file type: txt", category: "unknown" }, "Unsupported file type: txt", "unknown"],
    ["its category", { message: "Locked", category: "file-locked" }, "Locked", "file-locked"],
    ["a message that is not text", { message: 42, category: "file-locked" }, fallback, "file-locked"],
    ["a category that is not text", { message: "Oops", category: null }, "Oops", "unknown"],
    ["a bare text", "Command open_file not found", "Command open_file not found", "unknown"],
    ["an Error", new Error("boom"), "Error: boom", "unknown"],
    ["an object without category", { message: "half" }, "[object Object]", "unknown"],
    ["a number", 7, "7", "unknown"],
    ["nothing", undefined, fallback, "unknown"],
    ["null", null, fallback, "unknown"],
    ["false", false, fallback, "unknown"],
    ["zero", 0, fallback, "unknown"],
    ["the empty text", "", fallback, "unknown"],
  ])("%s", (_, value, message, category) => {
    expect(normalizeError(value, fallback)).toEqual({ message, category });
  });

  it("keeps the reason a failure gives", () => {
    const reason = "Unknown citation style: chicago-author-date";
    expect(normalizeError({ message: "Something went wrong.", category: "unknown", reason }, fallback)).toEqual({
      message: "Something went wrong.",
      category: "unknown",
      reason,
    });
    expect(normalizeError({ message: "x", category: "unknown", reason: 5 }, fallback)).toEqual({ message: "x", category: "unknown" });
  });
});
