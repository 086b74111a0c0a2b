// The overlay's state and how it reaches the screen: capsule, notice bubble, tabs and cards.

import { invoke, setOwnWindowSize } from '../bridge';
import { ARGS, COMMANDS } from '../protocol';
import { NOTICE_ACTION_MS, NOTICE_MS, SITE_ROOT_URL } from '../shared/constants';
import { clampOpacity } from '../shared/opacity';
import { appLabel, DEFAULT_APP_LABEL, pillLabel, type SilenceState } from './label';
import { OVERLAY_MIN_HEIGHT, OVERLAY_WIDTH, paintedHeight, type PaintedParts } from './layout';
import type { OverlayElements } from './markup';
import { barScales } from './meter';
import {
  cutBody,
  firstUnread,
  isUnread,
  lastSeenNoticeId,
  noticeDate,
  noticePosts,
  noticeToKeep,
  noticeToOpen,
  recentNotices,
  type NoticePost,
} from './notice-rules';
import { remember, updatePhase, updateTone, updateView, type Remembered, type UpdatePhase, type UpdateState, type UpdateTone } from './update-rules';

type Card = 'none' | 'update' | 'notice';

const LAST_SEEN_KEY = 'notice_last_seen_id';
const COLLAPSE_MS = 620;
// Sizes that change by themselves (a download's progress, a longer notice) refit the window at
// most this often.
const REFIT_MS = 420;
const SIMULATED_STEP_MS = 220;
const SIMULATED_STEP_PERCENT = 7;
const INSTALL_FAILED_TEXT = '업데이트를 설치하지 못했어요. 잠시 후 다시 시도해 주세요.';

export interface OverlayApp {
  app_name?: unknown;
  app_icon?: unknown;
}

export interface OverlayState extends OverlayApp {
  opacity?: unknown;
}

// The overlay reports nothing to the user: a failed call just leaves things as they were.
function quietly(call: Promise<unknown>): void {
  call.catch(() => undefined);
}

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage may be unavailable; the value then lives only until the page ends.
  }
}

export class OverlayController {
  private silence: SilenceState = 'active';
  private silenceSeconds = -1;
  private appText = DEFAULT_APP_LABEL;
  opacity = 100;
  private bubbleShown = false;
  private bubbleAction: string | undefined;
  private bubbleTimer: number | undefined;
  private update: UpdatePhase = 'idle';
  private urgent = false;
  private remembered: Remembered = { version: '', notes: [], sizeMb: undefined };
  private tone: UpdateTone = 'new';
  private open: Card = 'none';
  private collapseTimer: number | undefined;
  // The program creates the window at this height; undefined after a resize that failed.
  private windowHeight: number | undefined = OVERLAY_MIN_HEIGHT;
  private lastFitAt = -Infinity;
  private fitTimer: number | undefined;
  private simulation: number | undefined;
  private posts: NoticePost[] = [];
  private shownNoticeId: number | undefined;
  private readonly barScales: number[] = [];

  constructor(private readonly el: OverlayElements) {
    // Whatever changes the size of a painted part refits the window: a card opened or closed, a
    // bubble shown or gone, a download's progress block, a longer text.
    const observer = new ResizeObserver(() => this.scheduleFit());
    for (const part of [el.pill, el.tabRow, el.notice, el.updCard, el.ntcCard]) observer.observe(part);
  }

  // --- capsule -------------------------------------------------------------------------------

  applyLevel(level: unknown): void {
    const scales = barScales(typeof level === 'number' ? level : 0);
    // Levels arrive every 80 ms even in silence; an unchanged bar costs no style work.
    this.el.bars.forEach((bar, k) => {
      if (this.barScales[k] === scales[k]) return;
      this.barScales[k] = scales[k];
      bar.style.transform = `scaleY(${scales[k]})`;
    });
  }

  applyOverlayState(state: OverlayState | null | undefined): void {
    if (state === null || typeof state !== 'object') return;
    this.silence = 'active';
    this.silenceSeconds = -1;
    this.applyOverlayOpacity(state.opacity);
    this.applyOverlayApp(state);
  }

  applyOverlayApp(app: OverlayApp | null | undefined): void {
    this.dismissNoticeBubble();
    this.appText = appLabel(app?.app_name);
    this.renderPillLabel();
    const icon = app?.app_icon;
    if (typeof icon === 'string' && icon !== '') {
      this.el.appIcon.src = icon;
      this.el.appIcon.hidden = false;
      this.el.appIconFallback.hidden = true;
    } else {
      this.el.appIcon.removeAttribute('src');
      this.el.appIcon.hidden = true;
      this.el.appIconFallback.hidden = false;
    }
  }

  applySilence(state: SilenceState, seconds: number): void {
    this.silence = state;
    this.silenceSeconds = seconds;
    this.renderPillLabel();
  }

  private renderPillLabel(): void {
    this.el.appName.textContent = pillLabel(this.silence, this.silenceSeconds, this.appText);
  }

  applyOverlayOpacity(value: unknown): void {
    this.opacity = clampOpacity(value);
    this.el.root.style.setProperty('--overlay-opacity', String(this.opacity / 100));
  }

  // --- notice bubble -------------------------------------------------------------------------

  showNoticeBubble(text: unknown, action: unknown): void {
    this.bubbleAction = typeof action === 'string' && action !== '' ? action : undefined;
    const opensSettings = this.bubbleAction === 'open_settings';
    this.el.notice.toggleAttribute('data-clickable', this.bubbleAction !== undefined);
    this.el.notice.title = opensSettings ? '설정 열기' : '';
    this.el.noticeHint.hidden = !opensSettings;
    this.el.noticeText.textContent = typeof text === 'string' ? text : '';
    this.el.pill.hidden = true;
    this.el.notice.hidden = false;
    this.bubbleShown = true;
    this.refreshTabs();
    this.fitWindow();
    window.clearTimeout(this.bubbleTimer);
    this.bubbleTimer = window.setTimeout(
      () => {
        this.bubbleTimer = undefined;
        this.bubbleAction = undefined;
        this.hideNoticeBubble();
        this.hideWindow();
      },
      this.bubbleAction === undefined ? NOTICE_MS : NOTICE_ACTION_MS,
    );
  }

  clickNoticeBubble(): void {
    const action = this.bubbleAction;
    this.bubbleAction = undefined;
    this.dismissNoticeBubble();
    if (action === 'open_settings') quietly(invoke(COMMANDS.OPEN_SETTINGS));
    this.hideWindow();
  }

  private dismissNoticeBubble(): void {
    window.clearTimeout(this.bubbleTimer);
    this.bubbleTimer = undefined;
    this.hideNoticeBubble();
  }

  private hideNoticeBubble(): void {
    this.el.notice.hidden = true;
    this.el.pill.hidden = false;
    this.bubbleShown = false;
    this.refreshTabs();
    this.fitWindow();
  }

  hideWindow(): void {
    quietly(invoke(COMMANDS.OVERLAY_SET_VISIBLE, { [ARGS.VISIBLE]: false }));
  }

  // --- tabs and popover ----------------------------------------------------------------------

  private recent(): NoticePost[] {
    return recentNotices(this.posts, Date.now());
  }

  private lastSeen(): number {
    return lastSeenNoticeId(readStorage(LAST_SEEN_KEY));
  }

  private refreshTabs(): void {
    const recent = this.recent();
    const showUpdate = this.update !== 'idle' && !this.bubbleShown;
    const showNotice = recent.length > 0 && !this.bubbleShown;
    this.el.updTab.hidden = !showUpdate;
    this.el.ntcTab.hidden = !showNotice;
    this.el.ntcTab.dataset.unread = showNotice && firstUnread(recent, this.lastSeen()) ? '1' : '';
    this.el.tabRow.hidden = !showUpdate && !showNotice;
    if ((this.open === 'update' && !showUpdate) || (this.open === 'notice' && !showNotice)) this.closePopover();
  }

  private paintedParts(): PaintedParts {
    if (this.bubbleShown) return { bubble: this.el.notice.offsetHeight, tabRow: 0 };
    const tabRow = this.el.tabRow.hidden ? 0 : this.el.tabRow.offsetHeight;
    const capsule = this.el.pill.offsetHeight || undefined;
    if (this.open === 'none') return { capsule, tabRow };
    const card = this.open === 'update' ? this.el.updCard : this.el.ntcCard;
    return { capsule, tabRow, card: card.offsetHeight };
  }

  // The window takes the height of what is painted; a closing card still slides up inside it,
  // so it only shrinks once the slide is over.
  private fitWindow(): void {
    window.clearTimeout(this.fitTimer);
    this.fitTimer = undefined;
    this.lastFitAt = Date.now();
    let height = paintedHeight(this.paintedParts());
    if (this.collapseTimer !== undefined && this.windowHeight !== undefined) height = Math.max(height, this.windowHeight);
    if (height === this.windowHeight) return;
    this.windowHeight = height;
    setOwnWindowSize(OVERLAY_WIDTH, height).catch(() => {
      if (this.windowHeight === height) this.windowHeight = undefined;
    });
  }

  // At once, unless the window was fitted less than REFIT_MS ago: then when that time is up, so
  // a card that keeps growing is refitted while it grows.
  private scheduleFit(): void {
    if (this.fitTimer !== undefined) return;
    const wait = this.lastFitAt + REFIT_MS - Date.now();
    if (wait <= 0) this.fitWindow();
    else this.fitTimer = window.setTimeout(() => this.fitWindow(), wait);
  }

  private openPopover(card: Exclude<Card, 'none'>): void {
    if (card === 'update' && this.update === 'idle') return;
    if (card === 'notice' && this.recent().length === 0) return;
    window.clearTimeout(this.collapseTimer);
    this.collapseTimer = undefined;
    this.open = card;
    this.el.updCard.hidden = card !== 'update';
    this.el.ntcCard.hidden = card !== 'notice';
    this.el.root.dataset.updtone = card === 'notice' ? 'notice' : this.tone;
    this.fitWindow();
    window.requestAnimationFrame(() => {
      if (this.open !== 'none') this.el.root.dataset.updopen = '1';
    });
    this.el.updTab.setAttribute('aria-expanded', String(card === 'update'));
    this.el.ntcTab.setAttribute('aria-expanded', String(card === 'notice'));
  }

  private closePopover(): void {
    if (this.open === 'none') return;
    this.open = 'none';
    delete this.el.root.dataset.updopen;
    this.el.updTab.setAttribute('aria-expanded', 'false');
    this.el.ntcTab.setAttribute('aria-expanded', 'false');
    window.clearTimeout(this.collapseTimer);
    this.collapseTimer = window.setTimeout(() => {
      this.collapseTimer = undefined;
      this.fitWindow();
    }, COLLAPSE_MS);
  }

  clickUpdateTab(): void {
    if (this.open === 'update') {
      if (!this.urgent) this.closePopover();
      return;
    }
    this.openPopover('update');
  }

  clickNoticeTab(): void {
    if (this.open === 'notice') {
      this.closePopover();
      return;
    }
    const post = noticeToOpen(this.recent(), this.lastSeen());
    if (post) this.renderNoticeCard(post);
    this.openPopover('notice');
  }

  clickLater(): void {
    if (this.open === 'update') this.closePopover();
  }

  // --- update card ---------------------------------------------------------------------------

  applyUpdateState(state: UpdateState | null | undefined): void {
    const current = state ?? {};
    this.update = updatePhase(current);
    this.urgent = current.urgent === true;
    this.tone = updateTone(this.update, this.urgent);
    this.el.root.dataset.update = this.update;
    this.el.updTab.dataset.tone = this.tone;
    this.el.updError.hidden = true;
    if (this.update === 'idle') {
      if (this.open === 'update') this.closePopover();
      else this.el.updCard.hidden = true;
      this.refreshTabs();
      this.fitWindow();
      return;
    }
    this.renderUpdateCard(current);
    this.refreshTabs();
    if (this.urgent && (this.update === 'available' || this.update === 'ready') && this.open !== 'notice') {
      this.openPopover('update');
    }
    if (this.open === 'update') this.el.root.dataset.updtone = this.tone;
  }

  private renderUpdateCard(state: UpdateState): void {
    this.remembered = remember(this.remembered, state);
    const view = updateView(state, this.remembered);
    this.el.updVer.textContent = view.version;
    this.el.updTitle.textContent = view.title;
    this.el.updChip.textContent = view.chip;
    this.el.updMeta.textContent = view.meta;
    this.el.updMeta.hidden = view.meta === '';
    this.el.updNotes.replaceChildren(
      ...view.notes.map((note) => {
        const item = document.createElement('li');
        item.textContent = note;
        return item;
      }),
    );
    this.el.updBar.style.width = `${view.percent}%`;
    this.el.updProgress.setAttribute('aria-valuenow', String(Math.round(view.percent)));
    this.el.updPct.textContent = String(Math.round(view.percent));
    this.el.root.style.setProperty('--p', String(view.percent));
    this.el.updLater.hidden = view.laterHidden;
    this.el.updInstall.disabled = view.installDisabled;
    this.el.updInstall.textContent = view.installLabel;
  }

  clickInstall(): void {
    if (this.update === 'ready') {
      invoke(COMMANDS.UPDATE_RESTART).catch(() => this.applyUpdateState({ state: 'idle' }));
      return;
    }
    this.el.updError.hidden = true;
    invoke(COMMANDS.UPDATE_INSTALL).catch(() => this.installFailed());
  }

  // The settings page's version-badge demo shows updates the program does not know of; their
  // install fails for want of one, and the card walks through a pretend download instead. A real
  // update that failed is said so, with the install button ready for another try.
  private installFailed(): void {
    invoke<UpdateState | null>(COMMANDS.GET_UPDATE_STATE)
      .catch(() => undefined)
      .then((known) => {
        if (known === null) {
          this.simulateDownload();
          return;
        }
        this.applyUpdateState({ state: 'available', urgent: this.urgent });
        this.el.updError.textContent = INSTALL_FAILED_TEXT;
        this.el.updError.hidden = false;
      });
  }

  private simulateDownload(): void {
    window.clearInterval(this.simulation);
    let percent = 0;
    this.applyUpdateState({ state: 'downloading', percent });
    this.openPopover('update');
    this.simulation = window.setInterval(() => {
      percent += SIMULATED_STEP_PERCENT;
      if (percent >= 100) {
        window.clearInterval(this.simulation);
        this.simulation = undefined;
        this.applyUpdateState({ state: 'ready' });
        return;
      }
      this.applyUpdateState({ state: 'downloading', percent });
    }, SIMULATED_STEP_MS);
  }

  // --- notice card ---------------------------------------------------------------------------

  applyNoticeList(list: unknown): void {
    const posts = noticePosts(list);
    if (posts) this.posts = posts;
    if (this.open === 'notice') {
      const post = noticeToKeep(this.recent(), this.shownNoticeId, this.lastSeen());
      if (post) {
        this.renderNoticeCard(post);
        this.fitWindow();
      } else {
        this.closePopover();
      }
    }
    this.refreshTabs();
  }

  refreshNotices(): void {
    invoke(COMMANDS.GET_NOTICES)
      .then((list) => {
        if (list !== null && list !== undefined) this.applyNoticeList(list);
      })
      .catch(() => undefined);
  }

  private renderNoticeCard(post: NoticePost): void {
    this.shownNoticeId = post.id;
    this.el.ntcTitle.textContent = typeof post.title === 'string' ? post.title : '';
    this.el.ntcDate.textContent = noticeDate(post);
    const body = cutBody(post.body);
    this.el.ntcBody.textContent = body.text;
    this.el.ntcSite.hidden = !body.cut;
    this.el.ntcAck.textContent = isUnread(post, this.lastSeen()) ? '확인' : '닫기';
  }

  clickNoticeSite(): void {
    if (this.shownNoticeId === undefined) return;
    const url = `${SITE_ROOT_URL}notice/${this.shownNoticeId}?utm_source=app&utm_medium=indicator`;
    quietly(invoke(COMMANDS.OPEN_EXTERNAL, { [ARGS.URL]: url }));
  }

  // Acknowledging stores the shown id even when it is lower than the stored one: the user went
  // back to an older notice, and the newer ones count as unread again.
  clickNoticeAck(): void {
    const id = this.shownNoticeId;
    if (id === undefined) {
      this.closePopover();
      return;
    }
    const wasUnread = id > this.lastSeen();
    writeStorage(LAST_SEEN_KEY, String(id));
    const next = wasUnread ? firstUnread(this.recent(), id) : undefined;
    if (next) {
      this.renderNoticeCard(next);
      this.fitWindow();
    } else {
      this.closePopover();
    }
    this.refreshTabs();
  }
}
