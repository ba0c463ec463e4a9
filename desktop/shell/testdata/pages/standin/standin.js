// A stand-in front end for the window's tests: it speaks the bridge's
// protocol, reports what it sees as IPC messages, and runs the command
// named in a "run" event.
const post = (cmd, args = {}) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args }));

window.__penloft = {
  emit(name, payload) {
    if (name === "run") {
      post(payload.cmd, payload.args).then(
        (value) => post("outcome", { cmd: payload.cmd, resolved: true, value }),
        (error) => post("outcome", { cmd: payload.cmd, resolved: false, value: error.message }),
      );
    } else {
      post("event_seen", { name, payload });
    }
    return true;
  },
};

const report = () => post("standin_loaded", {
  inline_ran: window.inlineRan === true,
  secure: window.isSecureContext,
  origin: location.origin,
  picture_width: document.getElementById("picture").naturalWidth,
  text_color: getComputedStyle(document.getElementById("text")).color,
});
if (document.readyState === "complete") report();
else window.addEventListener("load", report);
