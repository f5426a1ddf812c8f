// The shell's one script in the page, run at document start in the program's own origin only.
// It gives the page `window.__QO_SHELL__`: invoke a command or shell operation by name with one
// argument object; register callbacks that events are delivered to. The shell answers every
// invoke with an envelope ({ok: true, value} or {ok: false, error}) so that a rejection carries the
// JSON value itself (an error object or a text), which a plain message error could not.
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (window.__QO_SHELL__ || !handlers || !handlers.qoInvoke || !handlers.qoReady) return;

  var callbacks = new Map();
  var nextCallback = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve) {
      resolve(handlers.qoInvoke.postMessage({ cmd: String(cmd), args: args == null ? {} : args }));
    }).then(function (answer) {
      if (answer && answer.ok === true) return answer.value === undefined ? null : answer.value;
      throw answer && "error" in answer ? answer.error : "no answer from the shell";
    });
  }

  function transformCallback(callback) {
    var id = nextCallback++;
    callbacks.set(id, callback);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Called by the shell with one event and the [event id, callback id] pairs that listen to it.
  function deliver(event, payload, targets) {
    for (var i = 0; i < targets.length; i++) {
      var callback = callbacks.get(targets[i][1]);
      if (typeof callback !== "function") continue;
      try {
        callback({ event: event, id: targets[i][0], payload: payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, "__QO_SHELL__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      _deliver: deliver,
    }),
    writable: false,
    configurable: false,
  });

  // Native dialogs: alert shows a message box without waiting; confirm is not granted and rejects.
  window.alert = function (message) {
    invoke("plugin:dialog|message", { message: message === undefined ? "" : String(message) })
      .catch(function () {});
  };
  window.confirm = function (message) {
    return invoke("plugin:dialog|confirm", { message: message === undefined ? "" : String(message) });
  };

  // A primary click on a link to a web, mail or phone address that would open a new window (or
  // with Ctrl or Shift held) goes to the system's handler instead, unless the page handled it.
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var link = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!link) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (_) {
      return;
    }
    if (!/^(https?|mailto|tel):$/.test(url.protocol)) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });

  handlers.qoReady.postMessage(null);
})();
