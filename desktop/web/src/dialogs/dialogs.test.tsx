import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ErrorValue } from "../app/errors";
import { defaultSettings, installFakeProgram, type FakeProgram } from "../testing/fakeProgram";
import { AboutDialog } from "./AboutDialog";
import { errorMessages } from "./choices";
import { ErrorDialog, errorReportLink } from "./ErrorDialog";
import { SettingsDialog } from "./SettingsDialog";

let program: FakeProgram;

beforeEach(() => {
  program = installFakeProgram();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const escape = () => act(() => void fireEvent.keyDown(document, { key: "Escape" }));
const radio = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const checkbox = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

/** A dialog with an Open button and the error dialog, as App hosts them. */
function Host({ dialog }: { dialog: "settings" | "about" }) {
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<ErrorValue | null>(null);
  return (
    <>
      <button onClick={() => setOpen(true)}>open dialog</button>
      {dialog === "settings" ? (
        <SettingsDialog isOpen={open} onClose={() => setOpen(false)} onError={setError} />
      ) : (
        <AboutDialog isOpen={open} onClose={() => setOpen(false)} />
      )}
      <ErrorDialog error={error} onClose={() => setError(null)} />
    </>
  );
}

async function openHost() {
  await act(async () => void fireEvent.click(screen.getByText("open dialog")));
}

describe("SettingsDialog", () => {
  it("shows the stored settings and saves settings first, then the telemetry switch", async () => {
    program.settings = { ...defaultSettings, media_path: "img", citation_style: "ieee" };
    render(<Host dialog="settings" />);
    await openHost();
    expect(radio("Keep paragraphs on single line").checked).toBe(true);
    expect(radio("No empty line between list items").checked).toBe(true);
    expect(radio("Standard indentation (4 spaces)").checked).toBe(true);
    expect(radio("Format with backticks (```)").checked).toBe(true);
    expect(checkbox("Preserve HTML content").checked).toBe(false);
    expect((screen.getByLabelText("Subdirectory for images") as HTMLInputElement).value).toBe("img");
    expect((screen.getByLabelText("Citation style") as HTMLSelectElement).value).toBe("ieee");
    expect(checkbox("Help improve Penloft").checked).toBe(true);
    expect(screen.getByText("Version 4.8.3")).toBeTruthy();

    fireEvent.click(radio("Insert soft breaks at 80 characters"));
    fireEvent.click(radio("Separate list items by empty line"));
    fireEvent.click(radio("Compact indentation (2 spaces)"));
    fireEvent.click(radio("Format with tildes (~~~)"));
    fireEvent.click(checkbox("Preserve HTML content"));
    fireEvent.change(screen.getByLabelText("Subdirectory for images"), { target: { value: "pictures" } });
    fireEvent.change(screen.getByLabelText("Citation style"), { target: { value: "" } });
    fireEvent.click(checkbox("Help improve Penloft"));
    await act(async () => void fireEvent.click(screen.getByText("Save")));

    const saved = {
      wrap_paragraphs: "Enabled",
      lists_style: "Loose",
      indent_style: "Compact",
      code_blocks_style: "Tildes",
      preserve_html: "Enabled",
      media_path: "pictures",
      citation_style: "",
    };
    const writes = program.calls.filter((call) => call.cmd.startsWith("save_settings") || call.cmd === "set_telemetry_enabled");
    expect(writes).toEqual([
      { cmd: "save_settings", args: { settings: saved } },
      { cmd: "set_telemetry_enabled", args: { enabled: false } },
    ]);
    expect(screen.queryByText("Settings")).toBeNull();
  });

  it("offers the citation styles in their order", async () => {
    render(<Host dialog="settings" />);
    await openHost();
    const options = [...(screen.getByLabelText("Citation style") as HTMLSelectElement).options].map((o) => `${o.value}=${o.text}`);
    expect(options).toEqual([
      "=None",
      "apa=APA (7th edition)",
      "ieee=IEEE",
      "modern-language-association=MLA (9th edition)",
      "vancouver=Vancouver",
      "harvard-cite-them-right=Harvard",
      "american-chemical-society=ACS",
      "american-medical-association=AMA",
      "iso-690-author-date=ISO 690 (author-date)",
    ]);
  });

  it("marks a stored citation style it does not offer until another is chosen", async () => {
    program.settings = { ...defaultSettings, citation_style: "chicago-author-date" };
    render(<Host dialog="settings" />);
    await openHost();
    const select = screen.getByLabelText("Citation style") as HTMLSelectElement;
    expect(select.value).toBe("chicago-author-date");
    expect(select.selectedOptions[0].text).toBe("chicago-author-date (not offered)");
    expect(screen.getByRole("note").textContent).toBe(
      "Penloft does not offer this style: saving as DOCX fails until another is chosen.",
    );
    fireEvent.change(select, { target: { value: "apa" } });
    expect(screen.queryByRole("note")).toBeNull();
  });

  it("keeps a stored value that matches no choice unless the user picks one", async () => {
    program.settings = { ...defaultSettings, wrap_paragraphs: "enabled" };
    render(<Host dialog="settings" />);
    await openHost();
    expect(radio("Keep paragraphs on single line").checked).toBe(false);
    expect(radio("Insert soft breaks at 80 characters").checked).toBe(false);
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    expect(program.settings.wrap_paragraphs).toBe("enabled");
  });

  it("reloads on every opening, so a cancelled edit is replaced by the stored value", async () => {
    render(<Host dialog="settings" />);
    await openHost();
    fireEvent.change(screen.getByLabelText("Subdirectory for images"), { target: { value: "edited" } });
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByText("Paragraphs")).toBeNull();
    program.settings = { ...defaultSettings, media_path: "stored" };
    await openHost();
    await waitFor(() => expect((screen.getByLabelText("Subdirectory for images") as HTMLInputElement).value).toBe("stored"));
    expect(program.callsOf("get_settings")).toHaveLength(2);
    expect(program.callsOf("save_settings")).toEqual([]);
  });

  it("closes without saving on Escape and on a backdrop click", async () => {
    const { container } = render(<Host dialog="settings" />);
    await openHost();
    escape();
    expect(screen.queryByText("Paragraphs")).toBeNull();
    await openHost();
    fireEvent.click(screen.getByText("Paragraphs"));
    expect(screen.getByText("Paragraphs")).toBeTruthy();
    fireEvent.click(container.querySelector(".settings-dialog-backdrop") as Element);
    expect(screen.queryByText("Paragraphs")).toBeNull();
    expect(program.callsOf("save_settings")).toEqual([]);
  });

  it.each([
    ["save_settings", "Failed to write registry value: denied", []],
    ["set_telemetry_enabled", "no telemetry", [{ enabled: true }]],
  ])("when %s fails: the program's error dialog, no script alert; stay open with the edits", async (cmd, failure, telemetryCalls) => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    program.respond(cmd, { error: failure });
    render(<Host dialog="settings" />);
    await openHost();
    fireEvent.change(screen.getByLabelText("Subdirectory for images"), { target: { value: "kept" } });
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    expect(alert).not.toHaveBeenCalled();
    expect(screen.getByRole("alertdialog").querySelector(".error-dialog-text")?.textContent).toBe(
      `Failed to save settings: ${failure}`,
    );
    await act(async () => void fireEvent.click(screen.getByText("OK")));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect((screen.getByLabelText("Subdirectory for images") as HTMLInputElement).value).toBe("kept");
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(false);
    expect(program.callsOf("set_telemetry_enabled")).toEqual(telemetryCalls);
  });

  it("shows 'Saving...' while saving", async () => {
    let finish: (value: unknown) => void = () => {};
    program.respond("save_settings", () => new Promise((resolve) => (finish = resolve)));
    render(<Host dialog="settings" />);
    await openHost();
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    expect((screen.getByText("Saving...") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish(null));
    expect(screen.queryByText("Saving...")).toBeNull();
  });

  it("shows nothing when the settings cannot be loaded and loads again at the next opening", async () => {
    program.respond("get_settings", { error: "broken" });
    program.version = null;
    render(<Host dialog="settings" />);
    await openHost();
    expect(document.querySelector(".settings-dialog-backdrop")).toBeNull();
    program.respond("get_settings", () => ({ ...defaultSettings }));
    await openHost();
    await screen.findByText("Paragraphs");
    expect(program.callsOf("get_settings")).toHaveLength(2);
    expect(screen.queryByText(/^Version/)).toBeNull();
  });
});

describe("AboutDialog", () => {
  it("shows the program, then the acknowledgments; Escape goes back, then closes", async () => {
    render(<Host dialog="about" />);
    await openHost();
    expect(screen.getByText("About Penloft")).toBeTruthy();
    expect((screen.getByAltText("Penloft") as HTMLImageElement).getAttribute("src")).toBe("/icon.png");
    expect(screen.getByText("Version 4.8.3")).toBeTruthy();
    expect(screen.getByText("Markdown and Word document converter")).toBeTruthy();
    fireEvent.click(screen.getByText("View Open Source Acknowledgments"));
    expect(screen.getByText("Acknowledgments")).toBeTruthy();
    expect(document.querySelector("pre.acknowledgments-text")?.textContent).toBe(program.acknowledgments);
    escape();
    expect(screen.getByText("About Penloft")).toBeTruthy();
    escape();
    expect(screen.queryByText("About Penloft")).toBeNull();
  });

  it("shows a load failure in place of the text and does not retry it", async () => {
    program.acknowledgments = null;
    render(<Host dialog="about" />);
    await openHost();
    fireEvent.click(screen.getByText("View Open Source Acknowledgments"));
    expect(document.querySelector(".acknowledgments-error")?.textContent).toMatch(/^Failed to read acknowledgments: /);
    fireEvent.click(screen.getByText("Back"));
    fireEvent.click(screen.getByText("Close"));
    await openHost();
    expect(program.callsOf("get_acknowledgments")).toHaveLength(1);
  });

  it("shows Loading... until the text arrives, and no version line when it is unknown", async () => {
    program.version = null;
    program.respond("get_acknowledgments", () => new Promise(() => {}));
    render(<Host dialog="about" />);
    await openHost();
    expect(screen.queryByText(/^Version/)).toBeNull();
    fireEvent.click(screen.getByText("View Open Source Acknowledgments"));
    expect(screen.getByText("Loading...")).toBeTruthy();
  });
});

describe("ErrorDialog", () => {
  it.each(Object.entries(errorMessages))("category %s shows only its friendly text", (category, text) => {
    render(<ErrorDialog error={{ message: "raw detail", category }} onClose={() => {}} />);
    expect(screen.getByRole("alertdialog").textContent).toBe(`Penloft${text}OK`);
  });

  it("shows the message of another category, with OK focused", () => {
    render(<ErrorDialog error={{ message: "Something went wrong.", category: "unknown" }} onClose={() => {}} />);
    expect(document.querySelector(".error-dialog-text")?.textContent).toBe("Something went wrong.");
    expect(document.querySelector(".error-dialog-reason")).toBeNull();
    expect(document.activeElement?.textContent).toBe("OK");
  });

  it("shows what failed under a message that does not say it", () => {
    const reason = "Unknown citation style: chicago-author-date";
    render(<ErrorDialog error={{ message: "Something went wrong.", category: "unknown", reason }} onClose={() => {}} />);
    expect(screen.getByRole("alertdialog").textContent).toBe(`PenloftSomething went wrong.${reason}OK`);
  });

  it.each([
    ["OK", () => fireEvent.click(screen.getByText("OK"))],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["a backdrop click", () => fireEvent.click(document.querySelector(".error-dialog-backdrop") as Element)],
  ])("closes with %s", (_, close) => {
    const onClose = vi.fn();
    render(<ErrorDialog error={{ message: "x", category: "unknown" }} onClose={onClose} />);
    close();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("offers Report Error for a failure without friendly text when a report page is configured", async () => {
    vi.stubEnv("VITE_ERROR_REPORT_URL", "https://support.example/report");
    const { rerender } = render(<ErrorDialog error={{ message: "Bad & odd", category: "unknown" }} onClose={() => {}} />);
    await act(async () => void fireEvent.click(screen.getByText("Report Error")));
    expect(program.callsOf("shell:open_url")).toEqual([{ url: "https://support.example/report?message=Bad+%26+odd&version=desktop" }]);
    rerender(<ErrorDialog error={{ message: "x", category: "file-locked" }} onClose={() => {}} />);
    expect(screen.queryByText("Report Error")).toBeNull();
  });

  it("leaves Report Error out when no report page is configured", () => {
    vi.stubEnv("VITE_ERROR_REPORT_URL", "");
    render(<ErrorDialog error={{ message: "x", category: "unknown" }} onClose={() => {}} />);
    expect(screen.queryByText("Report Error")).toBeNull();
  });

  it("appends the query to a page address that has one", () => {
    expect(errorReportLink("https://s.example/r?lang=en", "a b")).toBe("https://s.example/r?lang=en&message=a+b&version=desktop");
  });
});

describe("dialogs together", () => {
  it("Escape closes only the dialog opened last", async () => {
    const onSettingsClose = vi.fn();
    const onErrorClose = vi.fn();
    render(
      <>
        <SettingsDialog isOpen onClose={onSettingsClose} onError={() => {}} />
        <ErrorDialog error={{ message: "x", category: "unknown" }} onClose={onErrorClose} />
      </>,
    );
    await screen.findByText("Paragraphs");
    escape();
    expect([onErrorClose.mock.calls.length, onSettingsClose.mock.calls.length]).toEqual([1, 0]);
  });
});
