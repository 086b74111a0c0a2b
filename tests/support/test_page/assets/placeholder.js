// Stand-in for the settings page and the overlay until the real page is built. It uses the
// bridge the way the real page does, so the program's tests can watch a page work:
// - settings mode: shows the app version, calls get_config and shows the answer (or the
//   error text) in #status, and shows the payload of every "settings_changed" in #event;
// - overlay mode ("overlay=1" in the query): shows a small indicator, fits the window to it,
//   calls get_overlay_state into #status and shows every "overlay_state" in #event.
const vekora = window.__VEKORA__;

function show(id, text) {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

function describe(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function initSettings() {
  vekora.app.version().then((v) => show('version', `베코라 ${v}`), () => {});
  vekora.listen('settings_changed', (e) => show('event', describe(e.payload))).then(() =>
    vekora.invoke('get_config').then(
      (config) => show('status', describe(config)),
      (error) => show('status', describe(error)),
    ),
  );
}

function initOverlay() {
  document.body.className = 'overlay';
  document.body.innerHTML =
    '<div id="indicator" class="indicator"><span class="dot"></span><span id="status"></span></div><p id="event"></p>';
  vekora.window.setSize(320, 72).catch(() => {});
  vekora.listen('overlay_state', (e) => show('event', describe(e.payload))).then(() =>
    vekora.invoke('get_overlay_state').then(
      (state) => show('status', describe(state)),
      (error) => show('status', describe(error)),
    ),
  );
}

if (window.location.search.includes('overlay=1')) {
  initOverlay();
} else if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', initSettings);
} else {
  initSettings();
}
