// The program's settings and the telemetry switch. Each opening loads them
// afresh; edits stay in the dialog until "Save".
import { useEffect, useRef, useState } from "react";
import type { ErrorValue } from "../app/errors";
import { invoke } from "../bridge";
import { citationStyles } from "./choices";
import { backdropProps, useEscapeKey } from "./escape";
import { useAppVersion } from "./useAppVersion";

export interface Settings {
  wrap_paragraphs: string;
  lists_style: string;
  indent_style: string;
  code_blocks_style: string;
  preserve_html: string;
  media_path: string;
  citation_style: string;
}

type Field = keyof Settings;

interface RadioGroup {
  title: string;
  name: string;
  field: Field;
  options: ReadonlyArray<{ label: string; value: string }>;
}

const radioGroups: readonly RadioGroup[] = [
  {
    title: "Paragraphs",
    name: "wrap",
    field: "wrap_paragraphs",
    options: [
      { label: "Keep paragraphs on single line", value: "Disabled" },
      { label: "Insert soft breaks at 80 characters", value: "Enabled" },
    ],
  },
  {
    title: "Lists",
    name: "lists",
    field: "lists_style",
    options: [
      { label: "Separate list items by empty line", value: "Loose" },
      { label: "No empty line between list items", value: "Tight" },
    ],
  },
  {
    title: "Indentation",
    name: "indent",
    field: "indent_style",
    options: [
      { label: "Standard indentation (4 spaces)", value: "Standard" },
      { label: "Compact indentation (2 spaces)", value: "Compact" },
    ],
  },
  {
    title: "Code Blocks",
    name: "code",
    field: "code_blocks_style",
    options: [
      { label: "Format with tildes (~~~)", value: "Tildes" },
      { label: "Format with backticks (```)", value: "Backticks" },
    ],
  },
];

interface Props {
  isOpen: boolean;
  onClose: () => void;
  /** Shows a failure in the program's error dialog (over this one). */
  onError: (error: ErrorValue) => void;
}

export function SettingsDialog({ isOpen, onClose, onError }: Props) {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [telemetryEnabled, setTelemetryEnabled] = useState(true);
  const [saving, setSaving] = useState(false);
  const version = useAppVersion(isOpen);
  useEscapeKey(isOpen && settings !== null, onClose);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (!isOpen) {
      return;
    }
    let live = true;
    // A failed load closes the dialog, which shows nothing without
    // settings, so that the next opening tries again.
    invoke<Settings>("get_settings")
      .then((loaded) => live && setSettings(loaded))
      .catch((error) => {
        console.error("Failed to load settings:", error);
        if (live) {
          closeRef.current();
        }
      });
    invoke<boolean>("get_telemetry_enabled")
      .then((enabled) => live && setTelemetryEnabled(enabled === true))
      .catch((error) => console.error("Failed to load the telemetry setting:", error));
    return () => {
      live = false;
    };
  }, [isOpen]);

  if (!isOpen || !settings) {
    return null;
  }

  const set = (field: Field, value: string) => setSettings({ ...settings, [field]: value });

  const save = async () => {
    setSaving(true);
    try {
      await invoke("save_settings", { settings });
      await invoke("set_telemetry_enabled", { enabled: telemetryEnabled });
      onClose();
    } catch (error) {
      console.error("Failed to save settings:", error);
      onError({ message: `Failed to save settings: ${String(error)}`, category: "unknown" });
    } finally {
      setSaving(false);
    }
  };

  const knownStyle = citationStyles.some((style) => style.value === settings.citation_style);

  return (
    <div {...backdropProps("settings-dialog-backdrop", onClose)}>
      <div className="settings-dialog" role="dialog" aria-modal="true" aria-labelledby="settings-dialog-title">
        <div className="settings-dialog-header">
          <h2 id="settings-dialog-title" className="settings-dialog-title">
            Settings
          </h2>
        </div>
        <div className="settings-dialog-content">
          {radioGroups.map((group) => (
            <fieldset key={group.name} className="settings-section">
              <legend className="settings-section-title">{group.title}</legend>
              <div className="radio-group">
                {group.options.map((option) => (
                  <label key={option.value} className="radio-label">
                    <input
                      type="radio"
                      name={group.name}
                      value={option.value}
                      checked={settings[group.field] === option.value}
                      onChange={() => set(group.field, option.value)}
                    />
                    {option.label}
                  </label>
                ))}
              </div>
            </fieldset>
          ))}
          <div className="settings-section">
            <label className="checkbox-label">
              <input
                type="checkbox"
                checked={settings.preserve_html === "Enabled"}
                onChange={(event) => set("preserve_html", event.target.checked ? "Enabled" : "Disabled")}
              />
              Preserve HTML content
            </label>
          </div>
          <div className="settings-section">
            <label className="settings-field-label" htmlFor="settings-media-path">
              Subdirectory for images
            </label>
            <input
              id="settings-media-path"
              className="settings-input"
              type="text"
              value={settings.media_path}
              onChange={(event) => set("media_path", event.target.value)}
            />
          </div>
          <div className="settings-section">
            <label className="settings-field-label" htmlFor="settings-citation-style">
              Citation style
            </label>
            <select
              id="settings-citation-style"
              className="settings-select"
              value={settings.citation_style}
              onChange={(event) => set("citation_style", event.target.value)}
            >
              {citationStyles.map((style) => (
                <option key={style.value} value={style.value}>
                  {style.label}
                </option>
              ))}
              {!knownStyle && (
                <option value={settings.citation_style}>{`${settings.citation_style} (not offered)`}</option>
              )}
            </select>
            {!knownStyle && (
              <p className="settings-field-warning" role="note">
                Penloft does not offer this style: saving as DOCX fails until another is chosen.
              </p>
            )}
          </div>
          <div className="settings-section">
            <label className="checkbox-label">
              <input
                type="checkbox"
                checked={telemetryEnabled}
                onChange={(event) => setTelemetryEnabled(event.target.checked)}
              />
              Help improve Penloft
            </label>
            <p className="telemetry-note">
              Send anonymous usage data to help us improve the app. No personal data or document content is collected.
            </p>
          </div>
        </div>
        <div className="settings-dialog-footer">
          <span className="settings-version">{version && `Version ${version}`}</span>
          <div className="settings-dialog-buttons">
            <button type="button" className="dialog-btn dialog-btn-secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="dialog-btn dialog-btn-primary" onClick={save} disabled={saving}>
              {saving ? "Saving..." : "Save"}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
