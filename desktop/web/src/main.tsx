import "katex/dist/katex.min.css";
import "./styles/app.css";
import "./styles/document.css";
import "./styles/dialogs.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { installLinkOpener } from "./bridge";

installLinkOpener(window);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
