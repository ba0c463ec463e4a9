// The program's name, version and description, and the acknowledgments of
// the open-source software it contains (loaded once per page).
import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { backdropProps, useEscapeKey } from "./escape";
import { useAppVersion } from "./useAppVersion";

interface Props {
  isOpen: boolean;
  onClose: () => void;
}

export function AboutDialog({ isOpen, onClose }: Props) {
  const [acknowledgments, setAcknowledgments] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const version = useAppVersion(isOpen);

  const dismiss = () => (expanded ? setExpanded(false) : onClose());
  useEscapeKey(isOpen, dismiss);

  useEffect(() => {
    if (!isOpen || acknowledgments !== null || loadError !== null) {
      return;
    }
    let live = true;
    invoke<string>("get_acknowledgments")
      .then((text) => live && setAcknowledgments(String(text)))
      .catch((error) => live && setLoadError(String(error)));
    return () => {
      live = false;
    };
  }, [isOpen, acknowledgments, loadError]);

  if (!isOpen) {
    return null;
  }

  return (
    <div {...backdropProps("about-dialog-backdrop", dismiss)}>
      <div
        className={expanded ? "about-dialog expanded" : "about-dialog"}
        role="dialog"
        aria-modal="true"
        aria-labelledby="about-dialog-title"
      >
        <div className="about-dialog-header">
          <h2 id="about-dialog-title" className="about-dialog-title">
            {expanded ? "Acknowledgments" : "About Penloft"}
          </h2>
        </div>
        <div className="about-dialog-content">
          {expanded ? (
            <div className="acknowledgments-view">
              {loadError !== null ? (
                <div className="acknowledgments-error">{loadError}</div>
              ) : acknowledgments !== null ? (
                <pre className="acknowledgments-text">{acknowledgments}</pre>
              ) : (
                <div className="acknowledgments-loading">Loading...</div>
              )}
            </div>
          ) : (
            <div className="about-info">
              <img className="about-icon" src="/icon.png" alt="Penloft" />
              <div className="about-name">Penloft</div>
              {version && <div className="about-version">Version {version}</div>}
              <div className="about-description">Markdown and Word document converter</div>
              <button type="button" className="about-link-button" onClick={() => setExpanded(true)}>
                View Open Source Acknowledgments
              </button>
            </div>
          )}
        </div>
        <div className="about-dialog-footer">
          {expanded ? (
            <button type="button" className="dialog-btn dialog-btn-secondary" onClick={() => setExpanded(false)}>
              Back
            </button>
          ) : (
            <button type="button" className="dialog-btn dialog-btn-secondary" onClick={onClose}>
              Close
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
