// A page that tries to leave the program's own origin in every way it can:
// new windows, frames of other origins and sandboxed frames of its own that
// call the IPC handler, a form post, and a navigation away. The main frame
// reports what happened.
const post = (cmd, args = {}) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args }));

const frame = (attributes) => {
  const element = document.createElement("iframe");
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  document.body.appendChild(element);
  return element;
};

const popups = [window.open("https://example.com/popup"), window.open("app://localhost/index.html"), window.open("")];
frame({ src: "https://example.com/frame" });
frame({ src: "app://localhost/frame.html" });
frame({ src: "app://localhost/frame.html", sandbox: "allow-scripts" });
frame({ srcdoc: '<script src="app://localhost/frame.js"></script>', sandbox: "allow-scripts" });
frame({ srcdoc: '<script src="app://localhost/frame.js"></script>' });
frame({ src: "data:text/html,<script>window.webkit.messageHandlers.ipc.postMessage('{\"cmd\":\"from_frame\"}')</script>" });
document.getElementById("away").click();
document.getElementById("form").submit();

setTimeout(async () => {
  await post("hostile_report", { popups_opened: popups.filter((w) => w !== null).length, url: location.href });
  location.href = "https://example.com/away";
  setTimeout(() => post("still_here", { url: location.href }), 1000);
}, 1500);
