import { render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeProgram, type FakeProgram } from "../testing/fakeProgram";
import { doc, para, shown, str } from "../testing/tree";
import { DocumentPreview } from "./DocumentPreview";
import type { PandocDocument } from "./pandoc";

let program: FakeProgram;

beforeEach(() => {
  program = installFakeProgram();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const broken = shown({ blocks: [{ t: "Para" }] } as unknown as PandocDocument);

describe("DocumentPreview", () => {
  it("shows the empty state without a document", () => {
    const { container } = render(<DocumentPreview document={null} fileExtension={null} />);
    expect(container.querySelector(".document-preview-container > .document-paper > .empty-state")).not.toBeNull();
    expect(screen.getByText("No document loaded")).toBeTruthy();
    expect(screen.getByText("Open a Markdown or Word document to preview").className).toBe("hint");
  });

  it("turns a drawing failure into a notice and one report", async () => {
    render(<DocumentPreview document={broken} fileExtension="md" inputSizeBytes={123} />);
    expect(screen.getByText("Couldn't display preview").className).toBe("render-error-title");
    expect(screen.getByText("You can still save the document as Markdown or Word.").className).toBe("render-error-hint");
    await vi.waitFor(() => expect(program.callsOf("track_render_failed")).toHaveLength(1));
    const [report] = program.callsOf("track_render_failed");
    expect(report).toMatchObject({ fileExtension: "md", inputSizeBytes: 123 });
    expect(report.error).toMatch(/./);
    expect(report.stack).toMatch(/./);
  });

  it("reports null extension and size when they are unknown, and ignores a failed report", async () => {
    program.respond("track_render_failed", { error: "offline" });
    render(<DocumentPreview document={broken} fileExtension={null} />);
    await vi.waitFor(() => expect(program.callsOf("track_render_failed")).toHaveLength(1));
    expect(program.callsOf("track_render_failed")[0]).toMatchObject({ fileExtension: null, inputSizeBytes: null });
    expect(screen.getByText("Couldn't display preview")).toBeTruthy();
  });

  it("draws the next document after a failure", () => {
    const { rerender } = render(<DocumentPreview document={broken} fileExtension="md" />);
    rerender(<DocumentPreview document={shown(doc(para(str("fine"))))} fileExtension="md" />);
    expect(screen.getByText("fine")).toBeTruthy();
    expect(screen.queryByText("Couldn't display preview")).toBeNull();
  });

  it.each<[string, Record<string, string | null>, string | null]>([
    ["no notice when every picture is held", { "a.png": "data:," }, null],
    [
      "one picture left out",
      { "a.png": null, "b.png": "data:," },
      "1 picture is not shown: together this document's pictures pass 256 MiB, more than the preview holds.",
    ],
    [
      "two pictures left out",
      { "a.png": null, "b.png": null },
      "2 pictures are not shown: together this document's pictures pass 256 MiB, more than the preview holds.",
    ],
  ])("tells of the pictures the program left out: %s", (_, pictures, notice) => {
    render(<DocumentPreview document={shown(doc(para(str("x"))), pictures)} fileExtension="docx" />);
    expect(screen.queryByRole("status")?.textContent ?? null).toBe(notice);
  });

  it("reuses the drawing while the same document object is shown", () => {
    const ast = shown(doc(para(str("same"))));
    const { container, rerender } = render(<DocumentPreview document={ast} fileExtension="md" />);
    const paragraph = container.querySelector("p");
    rerender(<DocumentPreview document={ast} fileExtension="docx" inputSizeBytes={5} />);
    expect(container.querySelector("p")).toBe(paragraph);
  });
});
