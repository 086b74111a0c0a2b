#!/usr/bin/env bash
# The overlay page's cost while dictating: CPU of the browser's page (renderer) and GPU
# processes while the built page, in overlay mode, receives 20 s of audio_level events at the
# program's rate (one every 80 ms, a moving level), measured in Debian's chromium on the test
# desktop. A stand-in for the program's web view process until the program can be driven the
# same way; the target is under 3 % of one core. Prints the figures; asserts nothing.
#
#   bench/overlay_cpu.sh [seconds]      (runs itself on a private test desktop)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
if [ -z "${VEKORA_BENCH_INSIDE:-}" ]; then
  VEKORA_BENCH_INSIDE=1 exec ./scripts/with-test-desktop.sh "$0" "$seconds"
fi

cd ui
[ -f dist/index.html ] || npm run build >/dev/null
port=4179
# Started directly, so the trap ends the server itself and not only a wrapper.
./node_modules/.bin/vite preview --host 127.0.0.1 --port "$port" --strictPort >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$port/index.html" >/dev/null && break
  sleep 0.1
done

BENCH_PORT=$port BENCH_SECONDS=$seconds node --input-type=module -e '
import { chromium } from "playwright-core";
import { readFileSync, readdirSync } from "node:fs";

const ticksPerSecond = 100;
const server = await chromium.launchServer({ executablePath: "/usr/bin/chromium", headless: false,
  args: ["--no-sandbox", "--no-first-run", "--disable-background-networking", "--disable-component-update"] });
const browser = await chromium.connect(server.wsEndpoint());
const root = server.process().pid;

function stat(pid) {
  return readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /, "").split(" ");
}
// Only the processes of this browser: other browsers may run on the same machine.
function ownProcesses() {
  const parent = new Map();
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try { parent.set(Number(pid), Number(stat(pid)[1])); } catch {}
  }
  const own = new Set([root]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const [pid, ppid] of parent) if (own.has(ppid) && !own.has(pid)) { own.add(pid); grown = true; }
  }
  return own;
}
// utime + stime of the processes of this browser with the given --type.
function ticks(type) {
  let total = 0;
  for (const pid of ownProcesses()) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(`--type=${type}`)) continue;
      const fields = stat(pid);
      total += Number(fields[11]) + Number(fields[12]);
    } catch {}
  }
  return total;
}

const page = await browser.newPage({ viewport: { width: 320, height: 72 } });
await page.addInitScript(() => {
  const listeners = new Map();
  window.__VEKORA__ = {
    invoke: (command) => Promise.resolve(command === "get_overlay_state" ? { app_name: "메모장", app_icon: null, opacity: 100 } : null),
    listen: (event, fn) => { listeners.set(event, [...(listeners.get(event) ?? []), fn]); return Promise.resolve(() => {}); },
    unlisten() {},
    emit: () => Promise.resolve(null),
    app: { version: () => Promise.resolve("0") },
    window: { hide: () => Promise.resolve(null), setSize: () => Promise.resolve(null), onMoved: () => Promise.resolve(() => {}) },
  };
  window.__level__ = (level) => { for (const fn of listeners.get("audio_level") ?? []) fn({ event: "audio_level", payload: level }); };
});
await page.goto(`http://127.0.0.1:${process.env.BENCH_PORT}/index.html?overlay=1`);
await page.waitForTimeout(2000);
const seconds = Number(process.env.BENCH_SECONDS);
const before = { renderer: ticks("renderer"), gpu: ticks("gpu-process") };
// The events are sent from inside the page so the driver adds no cost of its own to the renderer.
await page.evaluate((seconds) => new Promise((done) => {
  let n = 0;
  const timer = setInterval(() => {
    window.__level__(Math.abs(Math.sin(n / 6)) * 0.3 + Math.random() * 0.05);
    if (++n >= seconds * 1000 / 80) { clearInterval(timer); done(); }
  }, 80);
}), seconds);
const used = { renderer: ticks("renderer") - before.renderer, gpu: ticks("gpu-process") - before.gpu };
for (const [name, t] of Object.entries(used)) {
  console.log(`${name}: ${(t / ticksPerSecond).toFixed(2)} s CPU in ${seconds} s = ${((100 * t) / ticksPerSecond / seconds).toFixed(1)} % of one core`);
}
await browser.close();
await server.close();
'
