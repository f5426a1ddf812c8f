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

  // The bounds of one message, the same as the shell's (bridge.h): its JSON text at most 16 MiB,
  // its arrays and objects nested at most 64 levels deep, the message itself the first.
  var MAX_MESSAGE_BYTES = 16 * 1024 * 1024;
  var MAX_MESSAGE_DEPTH = 64;
  var TOO_LARGE = "invalid shell message: larger than 16 MiB";
  var TOO_DEEP = "invalid shell message: nested deeper than 64 levels";

  // The least the elements of an array (a value and a comma each) or of a typed array (written as
  // an object: a quoted index, a colon, a value and a comma each) add to the JSON text.
  function leastElementBytes(value) {
    if (Array.isArray(value)) return 2 * value.length;
    if (ArrayBuffer.isView(value) && typeof value.length === "number") return 5 * value.length;
    return 0;
  }

  // The message as JSON text. A message past a bound is refused (a text is thrown) as soon as that
  // shows, before the rest is written: a large array, a typed array or deep nesting is refused at
  // once instead of keeping the page busy. The count grows by the least each value adds to the
  // text, so it never passes the bound before the text would.
  function messageText(message) {
    var depths = new WeakMap();
    var bytes = 0;
    var root = true;
    function add(count) {
      bytes += count;
      if (bytes > MAX_MESSAGE_BYTES) throw TOO_LARGE;
    }
    var text;
    try {
      text = JSON.stringify(message, function (key, value) {
        var inArray = Array.isArray(this);
        var type = typeof value;
        // A member the text leaves out.
        if (!inArray && (value === undefined || type === "function" || type === "symbol")) {
          return value;
        }
        if (root) root = false;
        else add(inArray ? 1 : key.length + 4);
        if (type === "string") {
          add(value.length + 2);
        } else if (value === null || type !== "object") {
          add(1);
        } else {
          var depth = (depths.get(this) || 0) + 1;
          if (depth > MAX_MESSAGE_DEPTH) throw TOO_DEEP;
          depths.set(value, depth);
          if (bytes + leastElementBytes(value) > MAX_MESSAGE_BYTES) throw TOO_LARGE;
        }
        return value;
      });
    } catch (e) {
      throw typeof e === "string" ? e : "invalid shell message: " + (e && e.message ? e.message : e);
    }
    if (text.length > MAX_MESSAGE_BYTES) throw TOO_LARGE;
    return text;
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve) {
      var text = messageText({ cmd: String(cmd), args: args == null ? {} : args });
      resolve(handlers.qoInvoke.postMessage(text));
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

  // The shell runs the undo and redo keys as the view's editing commands while the focus is in a
  // field the user types in, and leaves them to the page elsewhere: it is told each change.
  var TEXT_INPUT_TYPES = /^(text|search|url|tel|email|password|number)$/;
  var editing = false;
  // A focused field taken out of the document (or moved in it) loses the focus without a focusout,
  // so while a field has the focus the page's changes to its tree are watched: once that field has
  // lost it, where the focus is now is reported.
  var editedField = null;
  var removals = new MutationObserver(function () {
    if (editedField && document.activeElement !== editedField) reportEditing(document.activeElement);
  });
  function isEditable(element) {
    if (!element || element.nodeType !== 1) return false;
    if (element.isContentEditable) return true;
    var tag = element.tagName;
    if (tag !== "TEXTAREA" && !(tag === "INPUT" && TEXT_INPUT_TYPES.test(element.type))) return false;
    return !element.readOnly && !element.disabled;
  }
  function reportEditing(element) {
    var now = isEditable(element);
    var field = now ? element : null;
    if (field !== editedField) {
      if (!editedField) removals.observe(document, { childList: true, subtree: true });
      else if (!field) removals.disconnect();
      editedField = field;
    }
    if (now === editing || !handlers.qoEditing) return;
    editing = now;
    handlers.qoEditing.postMessage(now);
  }
  window.addEventListener("focusin", function (e) { reportEditing(e.target); }, true);
  window.addEventListener("focusout", function (e) { reportEditing(e.relatedTarget); }, true);

  handlers.qoReady.postMessage(null);
})();
