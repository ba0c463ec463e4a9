window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "from_frame", args: { origin: String(location.origin) } }));
