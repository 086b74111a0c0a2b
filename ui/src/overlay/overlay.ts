// Overlay mode: the indicator window shown while dictating.

import './overlay.css';

import { invoke, listen, onOwnWindowMoved, type BridgeEvent } from '../bridge';
import { ARGS, COMMANDS, EVENTS, type EventName } from '../protocol';
import { OPACITY_SAVE_DELAY_MS } from '../shared/constants';
import { OverlayController, writeStorage, type OverlayApp, type OverlayState } from './controller';
import { silenceSeconds, silenceState } from './label';
import { parseStoredPosition, wheelOpacity } from './layout';
import { buildOverlay } from './markup';
import type { UpdateState } from './update-rules';

const POSITION_KEY = 'overlay_pos';
const MOVE_SETTLE_MS = 300;

function on<T>(event: EventName, handler: (payload: T) => void): void {
  listen<T>(event, (e: BridgeEvent<T>) => handler(e.payload)).catch(() => undefined);
}

function restorePosition(): void {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(POSITION_KEY);
  } catch {
    return;
  }
  const position = parseStoredPosition(stored);
  // The program keeps the window on a screen, so an off-screen value is sent as it is.
  if (position) invoke(COMMANDS.OVERLAY_SET_POSITION, { [ARGS.X]: position.x, [ARGS.Y]: position.y }).catch(() => undefined);
}

function storeOverlayPosition(): void {
  invoke<unknown>(COMMANDS.OVERLAY_GET_POSITION)
    .then((answer) => {
      if (Array.isArray(answer) && answer.length === 2 && answer.every((v) => typeof v === 'number')) {
        writeStorage(POSITION_KEY, JSON.stringify(answer));
      }
    })
    .catch(() => undefined);
}

// The window never takes the keyboard focus, and the page must not either: a press anywhere
// keeps the focus where it is (clicks still arrive), so dictated text goes to the user's app.
function keepFocusAway(): void {
  document.addEventListener('mousedown', (e) => e.preventDefault(), { capture: true });
}

export function initOverlayPage(): void {
  const el = buildOverlay(document.body);
  const overlay = new OverlayController(el);
  keepFocusAway();

  restorePosition();

  el.pill.addEventListener('mousedown', (e) => {
    e.preventDefault();
    el.pill.dataset.grabbing = '1';
    invoke(COMMANDS.OVERLAY_DRAG_START).catch(() => delete el.pill.dataset.grabbing);
  });
  el.openSettings.addEventListener('mousedown', (e) => e.stopPropagation());
  document.addEventListener('mouseup', () => {
    delete el.pill.dataset.grabbing;
    storeOverlayPosition();
  });
  let moveTimer: number | undefined;
  onOwnWindowMoved(() => {
    window.clearTimeout(moveTimer);
    moveTimer = window.setTimeout(storeOverlayPosition, MOVE_SETTLE_MS);
  }).catch(() => undefined);

  on<number>(EVENTS.AUDIO_LEVEL, (level) => overlay.applyLevel(level));

  invoke<OverlayState | null>(COMMANDS.GET_OVERLAY_STATE)
    .then((state) => overlay.applyOverlayState(state))
    .catch(() => undefined);
  on<OverlayState>(EVENTS.OVERLAY_STATE, (state) => {
    overlay.applyOverlayState(state);
    overlay.refreshNotices();
  });
  on<OverlayApp>(EVENTS.OVERLAY_APP, (app) => overlay.applyOverlayApp(app));
  on<{ show_indicator?: unknown; indicator_opacity?: unknown }>(EVENTS.SETTINGS_CHANGED, (settings) => {
    overlay.applyOverlayOpacity(settings?.indicator_opacity);
    if (settings?.show_indicator === false) overlay.hideWindow();
  });
  on<{ text?: unknown; action?: unknown }>(EVENTS.OVERLAY_NOTICE, (notice) =>
    overlay.showNoticeBubble(notice?.text, notice?.action),
  );
  invoke<{ text?: unknown; action?: unknown } | null>(COMMANDS.GET_OVERLAY_NOTICE)
    .then((notice) => {
      if (notice) overlay.showNoticeBubble(notice.text, notice.action);
    })
    .catch(() => undefined);
  on<{ state?: unknown; seconds_left?: unknown }>(EVENTS.OVERLAY_SILENCE, (silence) =>
    overlay.applySilence(silenceState(silence?.state), silenceSeconds(silence?.seconds_left)),
  );

  el.notice.addEventListener('click', () => overlay.clickNoticeBubble());
  el.updTab.addEventListener('click', () => overlay.clickUpdateTab());
  el.ntcTab.addEventListener('click', () => overlay.clickNoticeTab());
  el.updLater.addEventListener('click', () => overlay.clickLater());
  el.updInstall.addEventListener('click', () => overlay.clickInstall());
  el.ntcSite.addEventListener('click', () => overlay.clickNoticeSite());
  el.ntcAck.addEventListener('click', () => overlay.clickNoticeAck());
  on<UpdateState>(EVENTS.UPDATE_STATE, (state) => overlay.applyUpdateState(state));
  invoke<UpdateState | null>(COMMANDS.GET_UPDATE_STATE)
    .then((state) => {
      if (state) overlay.applyUpdateState(state);
    })
    .catch(() => undefined);

  on<unknown>(EVENTS.NOTICES_UPDATE, (list) => overlay.applyNoticeList(list));
  overlay.refreshNotices();

  el.openSettings.addEventListener('click', () => invoke(COMMANDS.OPEN_SETTINGS).catch(() => undefined));
  let saveTimer: number | undefined;
  el.root.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault();
      const next = wheelOpacity(overlay.opacity, e.deltaY);
      if (next === overlay.opacity) return;
      overlay.applyOverlayOpacity(next);
      window.clearTimeout(saveTimer);
      saveTimer = window.setTimeout(
        () => invoke(COMMANDS.SET_INDICATOR_OPACITY, { [ARGS.PERCENT]: overlay.opacity }).catch(() => undefined),
        OPACITY_SAVE_DELAY_MS,
      );
    },
    { passive: false },
  );
}
