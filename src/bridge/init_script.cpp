// The script injected at document start into every page: it defines window.__VEKORA__, the
// page's only way to the native side (API in ui/README.md).
#include "bridge/page_bridge.hpp"

namespace vekora::bridge {

// Inside the script, listen adds a handler only after the native side accepts event:listen. Each
// removal that actually drops entries sends event:unlisten and ignores its outcome. _event parses
// the payload once and calls every handler for that name, logging a handler's throw without
// stopping the rest.
const std::string& page_init_script() {
  // Installs the global once per document (a second run returns early) and freezes it as
  // non-writable and non-configurable. Each call takes a fresh id, parks its resolve and reject in
  // pending, and posts JSON to the vekora message handler; a failed post rejects at once. An
  // ArrayBuffer or typed view goes as a bytes array, anything else as args, with undefined
  // becoming {}. _reply settles and forgets the id, so a repeated or unknown id is ignored, and an
  // answer text that isn't JSON rejects.
  static const std::string script = R"JS((() => {
  'use strict';
  if (window.__VEKORA__) return;
  const WINDOW_MOVED = 'vekora://window-moved';
  const pending = new Map();    // call id -> {resolve, reject}
  const listeners = new Map();  // event name -> array of {fn}
  // Ids start anywhere: an answer still owed to the document before a reload must not settle
  // this document's call of the same number.
  let nextId = 1 + Math.floor(Math.random() * 2 ** 40);
  // A lone surrogate would make the message unreadable on the native side, and the call
  // would never be answered.
  const wellFormed = (key, value) =>
    typeof value === 'string' && typeof value.toWellFormed === 'function' ? value.toWellFormed() : value;

  function send(command, fields) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        window.webkit.messageHandlers.vekora.postMessage(JSON.stringify(Object.assign({ id, command }, fields), wellFormed));
      } catch (e) {
        pending.delete(id);
        reject(String((e && e.message) || e));
      }
    });
  }

  function bytesOf(value) {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) {
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    return null;
  }

  function invoke(command, args) {
    const bytes = bytesOf(args);
    return bytes ? send(command, { bytes }) : send(command, { args: args === undefined ? {} : args });
  }

  function operation(name, args) {
    return send('vekora:' + name, { args: args || {} });
  }

  function remove(event, test) {
    const entries = listeners.get(event);
    if (!entries) return;
    const left = entries.filter((entry) => !test(entry));
    if (left.length === entries.length) return;
    if (left.length) listeners.set(event, left); else listeners.delete(event);
    operation('event:unlisten', { event }).catch(() => {});
  }

  function listen(event, fn) {
    if (typeof fn !== 'function') return Promise.reject('listen: the handler must be a function');
    return operation('event:listen', { event }).then(() => {
      const entry = { fn };
      listeners.set(event, (listeners.get(event) || []).concat([entry]));
      return () => remove(event, (e) => e === entry);
    });
  }

  function unlisten(event, fn) {
    remove(event, (e) => e.fn === fn);
  }

  function reply(id, ok, text) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      call.reject(String(e));
      return;
    }
    if (ok) call.resolve(value); else call.reject(value);
  }

  function deliver(event, text) {
    const entries = listeners.get(event);
    if (!entries) return;
    const payload = JSON.parse(text);
    for (const entry of entries) {
      try {
        entry.fn({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const api = Object.freeze({
    invoke,
    listen,
    unlisten,
    emit: (event, payload) => operation('event:emit', { event, payload: payload === undefined ? null : payload }),
    app: Object.freeze({ version: () => operation('app:version') }),
    window: Object.freeze({
      hide: () => operation('window:hide'),
      setSize: (width, height) => operation('window:set_size', { width, height }),
      onMoved: (fn) => listen(WINDOW_MOVED, fn),
    }),
    _reply: reply,
    _event: deliver,
  });
  Object.defineProperty(window, '__VEKORA__', { value: api, writable: false, configurable: false });
})();
)JS";
  // The script is a function-local static built on first use, so every call returns the same
  // string object and callers may keep the reference.
  return script;
}

}  // namespace vekora::bridge
