// The overlay's fixed markup. Only constant texts and glyphs live here; everything that comes
// from the program or the server is set later through textContent.

const GEAR = `<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 1 1-4 0v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-.06A1.65 1.65 0 0 0 4.68 15a1.65 1.65 0 0 0-1.51-1H3a2 2 0 1 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06A1.65 1.65 0 0 0 9 4.68a1.65 1.65 0 0 0 1-1.51V3a2 2 0 1 1 4 0v.09a1.65 1.65 0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06A1.65 1.65 0 0 0 19.4 9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 1 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z"/></svg>`;

const WINDOW_GLYPH = `<svg viewBox="0 0 12 12" width="12" height="12" fill="none" stroke="currentColor" stroke-width="1.2" aria-hidden="true"><rect x="1.5" y="2" width="9" height="8" rx="1.5"/><path d="M1.5 4.5h9"/></svg>`;

const GRIP = `<svg viewBox="0 0 8 14" width="8" height="14" fill="currentColor" aria-hidden="true"><circle cx="2" cy="2.5" r="1.1"/><circle cx="6" cy="2.5" r="1.1"/><circle cx="2" cy="7" r="1.1"/><circle cx="6" cy="7" r="1.1"/><circle cx="2" cy="11.5" r="1.1"/><circle cx="6" cy="11.5" r="1.1"/></svg>`;

const BANG = `<svg viewBox="0 0 12 12" width="12" height="12" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" aria-hidden="true"><path d="M6 2.5v4.5"/><path d="M6 9.5v.01"/></svg>`;

const UPDATE_INDICATOR = `<span class="ind" aria-hidden="true">
  <span class="ind-dot"><span class="ind-ping"></span></span>
  <svg class="ind-ring" viewBox="0 0 12 12" width="12" height="12"><circle class="ind-ring-track" cx="6" cy="6" r="4.6"/><circle class="ind-ring-fill" cx="6" cy="6" r="4.6"/></svg>
  <svg class="ind-check" viewBox="0 0 12 12" width="12" height="12" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M2.5 6.3l2.3 2.3 4.7-5"/></svg>
  <span class="ind-spin"></span>
</span>`;

const MARKUP = `<div id="overlay_root">
  <div id="pill">
    <img id="app_icon" alt="" hidden draggable="false">
    <span id="app_icon_fallback" hidden>${WINDOW_GLYPH}</span>
    <span id="waveform" aria-hidden="true"><i></i><i></i><i></i><i></i><i></i></span>
    <p id="app_name">받아쓰는 중</p>
    <span class="pill-tools">
      <button id="btn_open_settings" type="button" tabindex="-1" title="설정 열기" aria-label="설정 열기">${GEAR}</button>
      <span class="pill-grip" aria-hidden="true">${GRIP}</span>
    </span>
  </div>
  <div id="upd_tabrow" hidden>
    <button id="upd_tab" class="ov-tab" type="button" tabindex="-1" hidden aria-expanded="false">${UPDATE_INDICATOR}<span id="upd_ver"></span><span class="upd-tab-more">새 버전 · 눌러서 보기</span></button>
    <button id="ntc_tab" class="ov-tab" type="button" tabindex="-1" hidden aria-expanded="false">공지<span class="ntc-dot" aria-hidden="true"></span></button>
  </div>
  <div id="upd_pop">
    <div id="upd_pop_in">
      <section id="upd_card" class="ov-card" hidden>
        <div class="card-hero"><h2 id="upd_title" class="card-title">새 버전</h2><span id="upd_chip" class="card-chip">NEW</span></div>
        <div class="card-body">
          <p id="upd_meta" class="card-meta" hidden></p>
          <ul id="upd_notes" class="card-notes"></ul>
          <p id="upd_error" class="card-error" role="alert" hidden></p>
          <div id="upd_prog" class="card-prog">
            <div id="upd_progress" class="card-prog-track" role="progressbar" aria-label="내려받는 중" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0"><div id="upd_bar" class="card-prog-bar"></div></div>
            <div class="card-prog-text"><span>내려받는 중</span><span><span id="upd_pct">0</span>%</span></div>
          </div>
          <div class="card-actions">
            <button id="upd_later" class="btn-secondary" type="button" tabindex="-1">나중에</button>
            <button id="upd_install" class="btn-primary" type="button" tabindex="-1">지금 설치하고 다시 시작</button>
          </div>
        </div>
      </section>
      <section id="ntc_card" class="ov-card" hidden>
        <div class="card-hero"><h2 id="ntc_title" class="card-title"></h2><span class="card-chip">공지</span></div>
        <div class="card-body">
          <p id="ntc_date" class="card-meta"></p>
          <p id="ntc_body" class="card-text"></p>
          <div class="card-actions">
            <button id="ntc_site" class="btn-secondary" type="button" tabindex="-1" hidden>사이트에서 보기</button>
            <button id="ntc_ack" class="btn-primary" type="button" tabindex="-1">확인</button>
          </div>
        </div>
      </section>
    </div>
  </div>
  <div id="notice" hidden>
    <span class="notice-mark">${BANG}</span>
    <span id="notice_text">알림</span>
    <span id="notice_hint" hidden>설정 열기</span>
  </div>
</div>`;

export interface OverlayElements {
  root: HTMLElement;
  pill: HTMLElement;
  appIcon: HTMLImageElement;
  appIconFallback: HTMLElement;
  bars: HTMLElement[];
  appName: HTMLElement;
  openSettings: HTMLButtonElement;
  tabRow: HTMLElement;
  updTab: HTMLButtonElement;
  updVer: HTMLElement;
  ntcTab: HTMLButtonElement;
  pop: HTMLElement;
  updCard: HTMLElement;
  updTitle: HTMLElement;
  updChip: HTMLElement;
  updMeta: HTMLElement;
  updNotes: HTMLElement;
  updError: HTMLElement;
  updProgress: HTMLElement;
  updBar: HTMLElement;
  updPct: HTMLElement;
  updLater: HTMLButtonElement;
  updInstall: HTMLButtonElement;
  ntcCard: HTMLElement;
  ntcTitle: HTMLElement;
  ntcDate: HTMLElement;
  ntcBody: HTMLElement;
  ntcSite: HTMLButtonElement;
  ntcAck: HTMLButtonElement;
  notice: HTMLElement;
  noticeText: HTMLElement;
  noticeHint: HTMLElement;
}

export function buildOverlay(body: HTMLElement): OverlayElements {
  body.innerHTML = MARKUP;
  body.classList.add('overlay-mode');
  const byId = <T extends HTMLElement = HTMLElement>(id: string) => body.querySelector<T>(`#${id}`) as T;
  return {
    root: byId('overlay_root'),
    pill: byId('pill'),
    appIcon: byId<HTMLImageElement>('app_icon'),
    appIconFallback: byId('app_icon_fallback'),
    bars: Array.from(byId('waveform').children) as HTMLElement[],
    appName: byId('app_name'),
    openSettings: byId<HTMLButtonElement>('btn_open_settings'),
    tabRow: byId('upd_tabrow'),
    updTab: byId<HTMLButtonElement>('upd_tab'),
    updVer: byId('upd_ver'),
    ntcTab: byId<HTMLButtonElement>('ntc_tab'),
    pop: byId('upd_pop'),
    updCard: byId('upd_card'),
    updTitle: byId('upd_title'),
    updChip: byId('upd_chip'),
    updMeta: byId('upd_meta'),
    updNotes: byId('upd_notes'),
    updError: byId('upd_error'),
    updProgress: byId('upd_progress'),
    updBar: byId('upd_bar'),
    updPct: byId('upd_pct'),
    updLater: byId<HTMLButtonElement>('upd_later'),
    updInstall: byId<HTMLButtonElement>('upd_install'),
    ntcCard: byId('ntc_card'),
    ntcTitle: byId('ntc_title'),
    ntcDate: byId('ntc_date'),
    ntcBody: byId('ntc_body'),
    ntcSite: byId<HTMLButtonElement>('ntc_site'),
    ntcAck: byId<HTMLButtonElement>('ntc_ack'),
    notice: byId('notice'),
    noticeText: byId('notice_text'),
    noticeHint: byId('notice_hint'),
  };
}
