import { expect, test, type Page } from '@playwright/test';

import { answer, fire, installFakeBridge, recorded, type FakeAnswers } from './fake-bridge';

const NOW = new Date('2026-12-15T12:00:00Z');
const DAY = 24 * 60 * 60 * 1000;
const daysAgo = (n: number) => new Date(NOW.getTime() - n * DAY).toISOString();

async function openOverlay(page: Page, answers: FakeAnswers = {}, storage: Record<string, string> = {}) {
  await installFakeBridge(page, answers);
  await page.addInitScript((items) => {
    for (const [k, v] of Object.entries(items)) window.localStorage.setItem(k, v);
  }, storage);
  // Time moves only when a test runs the clock; the minute before lets a slow start reach NOW.
  await page.clock.install({ time: new Date(NOW.getTime() - 60_000) });
  await page.clock.pauseAt(NOW);
  await page.goto('/index.html?overlay=1');
  await expect(page.locator('#overlay_root')).toBeAttached();
}

// A card opens on the next animation frame; until then it ignores the pointer.
async function clickTab(page: Page, selector: string) {
  await page.locator(selector).click();
  await page.clock.runFor(50);
}

async function callsOf(page: Page, command: string) {
  return (await recorded(page)).calls.filter((c) => c.command === command).map((c) => c.args);
}

async function windowSizes(page: Page) {
  return (await recorded(page)).window.filter((w) => w.op === 'setSize').map((w) => w.args);
}

test.describe('capsule', () => {
  test('shows the application, the level and the silence countdown', async ({ page }) => {
    await openOverlay(page, { get_overlay_state: { ok: { app_name: '  메모장  ', app_icon: null, opacity: 80 } } });
    await expect(page.locator('#app_name')).toHaveText('메모장');
    await expect(page.locator('#app_icon_fallback')).toBeVisible();
    await expect(page.locator('#app_icon')).toBeHidden();
    expect(await page.locator('#overlay_root').evaluate((e) => e.style.getPropertyValue('--overlay-opacity'))).toBe('0.8');

    await fire(page, 'audio_level', 0.25);
    const scales = await page.locator('#waveform i').evaluateAll((bars) => bars.map((b) => (b as HTMLElement).style.transform));
    expect(scales).toEqual(['scaleY(0.7)', 'scaleY(1)', 'scaleY(1)', 'scaleY(0.9)', 'scaleY(0.65)']);

    await fire(page, 'overlay_silence', { state: 'counting', seconds_left: 3 });
    await expect(page.locator('#app_name')).toHaveText('3초 후 대기');
    await fire(page, 'overlay_silence', { state: 'waiting', seconds_left: -1 });
    await expect(page.locator('#app_name')).toHaveText('음성 입력 대기 중');
    await fire(page, 'overlay_silence', { state: 'active' });
    await expect(page.locator('#app_name')).toHaveText('메모장');

    const icon = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><rect width="20" height="20" rx="4" fill="#2b6cb0"/></svg>');
    await fire(page, 'overlay_app', { app_name: '', app_icon: icon });
    await expect(page.locator('#app_name')).toHaveText('받아쓰는 중');
    await expect(page.locator('#app_icon')).toBeVisible();
    await expect(page.locator('#app_icon_fallback')).toBeHidden();
    await fire(page, 'overlay_app', { app_name: 'Visual Studio Code — 아주 긴 문서 이름이 붙은 창의 제목', app_icon: icon });
    await fire(page, 'audio_level', 0.12);
    await page.setViewportSize({ width: 320, height: 72 });
    await page.screenshot({ path: 'test-results/overlay-capsule.png' });
  });

  test('settings changes set the opacity and can hide the window', async ({ page }) => {
    await openOverlay(page);
    await fire(page, 'settings_changed', { show_indicator: true, indicator_opacity: 40 });
    expect(await page.locator('#overlay_root').evaluate((e) => e.style.getPropertyValue('--overlay-opacity'))).toBe('0.4');
    expect(await callsOf(page, 'overlay_set_visible')).toEqual([]);
    await fire(page, 'settings_changed', { show_indicator: false, indicator_opacity: 40 });
    expect(await callsOf(page, 'overlay_set_visible')).toEqual([{ visible: false }]);
  });

  test('ten wheel turns down end at 50 and save once; at 25 a turn down does nothing', async ({ page }) => {
    await openOverlay(page);
    for (let i = 0; i < 10; i++) {
      await page.locator('#pill').dispatchEvent('wheel', { deltaY: 100 });
      await page.clock.runFor(50);
    }
    expect(await callsOf(page, 'set_indicator_opacity')).toEqual([]);
    await page.clock.runFor(250);
    expect(await callsOf(page, 'set_indicator_opacity')).toEqual([{ percent: 50 }]);

    await fire(page, 'settings_changed', { show_indicator: true, indicator_opacity: 25 });
    await page.locator('#pill').dispatchEvent('wheel', { deltaY: 100 });
    await page.clock.runFor(1000);
    expect(await callsOf(page, 'set_indicator_opacity')).toEqual([{ percent: 50 }]);
    expect(await page.locator('#overlay_root').evaluate((e) => e.style.getPropertyValue('--overlay-opacity'))).toBe('0.25');
  });

  test('clicks, drags and wheel turns never take the keyboard focus', async ({ page }) => {
    await openOverlay(page, { get_update_state: { ok: { state: 'available', version: '1.4.0' } } });
    await page.locator('#btn_open_settings').click();
    await page.locator('#pill').click();
    await clickTab(page, '#upd_tab');
    await page.locator('#upd_later').click();
    await page.mouse.wheel(0, 100);
    expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
    expect(await callsOf(page, 'open_settings')).toHaveLength(1);
    // The gear button's press never starts a drag; the capsule's does.
    expect(await callsOf(page, 'overlay_drag_start')).toHaveLength(1);
  });
});

test.describe('position', () => {
  test('a stored [1500, -20] is sent as it is', async ({ page }) => {
    await openOverlay(page, {}, { overlay_pos: '[1500,-20]' });
    expect(await callsOf(page, 'overlay_set_position')).toEqual([{ x: 1500, y: -20 }]);
  });

  for (const stored of ['[1,2,3]', 'not json']) {
    test(`a stored ${stored} sends nothing`, async ({ page }) => {
      await openOverlay(page, {}, { overlay_pos: stored });
      expect(await callsOf(page, 'overlay_set_position')).toEqual([]);
    });
  }

  test('is stored after a drag and 300 ms after the last window move', async ({ page }) => {
    await openOverlay(page, { overlay_get_position: { ok: [40, 60] } });
    await page.locator('#app_name').hover();
    await page.mouse.down();
    await page.mouse.up();
    expect(await callsOf(page, 'overlay_drag_start')).toHaveLength(1);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('overlay_pos'))).toBe('[40,60]');

    await answer(page, 'overlay_get_position', { ok: [-6, 200] });
    const before = (await callsOf(page, 'overlay_get_position')).length;
    await fire(page, 'vekora://window-moved', { x: 1, y: 1 });
    await page.clock.runFor(200);
    await fire(page, 'vekora://window-moved', { x: 2, y: 2 });
    await page.clock.runFor(299);
    expect(await callsOf(page, 'overlay_get_position')).toHaveLength(before);
    await page.clock.runFor(1);
    expect(await callsOf(page, 'overlay_get_position')).toHaveLength(before + 1);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('overlay_pos'))).toBe('[-6,200]');
  });

  test('a failed drag start puts the grab cursor back', async ({ page }) => {
    await openOverlay(page, { overlay_drag_start: { err: 'no drag' } });
    await page.locator('#pill').dispatchEvent('mousedown', { button: 0 });
    await expect(page.locator('#pill')).not.toHaveAttribute('data-grabbing', /.*/);
  });
});

test.describe('notice bubble', () => {
  test('with "open_settings" it stays 8 s, shows the hint and hides the window', async ({ page }) => {
    await openOverlay(page);
    await fire(page, 'overlay_notice', { text: '로그인이 만료되었습니다. 다시 로그인해 주세요.', action: 'open_settings' });
    await expect(page.locator('#notice_text')).toHaveText('로그인이 만료되었습니다. 다시 로그인해 주세요.');
    await expect(page.locator('#notice_hint')).toBeVisible();
    await expect(page.locator('#pill')).toBeHidden();
    await page.setViewportSize({ width: 320, height: 72 });
    await page.screenshot({ path: 'test-results/overlay-notice.png' });
    await page.clock.runFor(7999);
    await expect(page.locator('#notice')).toBeVisible();
    expect(await callsOf(page, 'overlay_set_visible')).toEqual([]);
    await page.clock.runFor(1);
    await expect(page.locator('#notice')).toBeHidden();
    await expect(page.locator('#pill')).toBeVisible();
    expect(await callsOf(page, 'overlay_set_visible')).toEqual([{ visible: false }]);
  });

  test('without an action it stays 4 s; a new notice restarts the timer', async ({ page }) => {
    await openOverlay(page, { get_overlay_notice: { ok: { text: '마이크를 찾을 수 없습니다', action: '' } } });
    await expect(page.locator('#notice_text')).toHaveText('마이크를 찾을 수 없습니다');
    await expect(page.locator('#notice_hint')).toBeHidden();
    await page.clock.runFor(3000);
    await fire(page, 'overlay_notice', { text: '다시 연결하는 중', action: '' });
    await page.clock.runFor(3999);
    await expect(page.locator('#notice')).toBeVisible();
    await page.clock.runFor(1);
    await expect(page.locator('#notice')).toBeHidden();
    expect(await callsOf(page, 'overlay_set_visible')).toEqual([{ visible: false }]);
  });

  test('a click opens the settings and hides the window', async ({ page }) => {
    await openOverlay(page);
    await fire(page, 'overlay_notice', { text: '설정을 확인해 주세요', action: 'open_settings' });
    await page.locator('#notice').click();
    expect(await callsOf(page, 'open_settings')).toHaveLength(1);
    expect(await callsOf(page, 'overlay_set_visible')).toEqual([{ visible: false }]);
    await expect(page.locator('#notice')).toBeHidden();
    await page.clock.runFor(9000);
    expect(await callsOf(page, 'overlay_set_visible')).toHaveLength(1);
  });

  test('a new dictation removes the notice and shows the capsule', async ({ page }) => {
    await openOverlay(page);
    await fire(page, 'overlay_notice', { text: '연결이 끊겼습니다', action: '' });
    await fire(page, 'overlay_state', { app_name: '메모장', app_icon: null, opacity: 100 });
    await expect(page.locator('#notice')).toBeHidden();
    await expect(page.locator('#pill')).toBeVisible();
    await page.clock.runFor(5000);
    expect(await callsOf(page, 'overlay_set_visible')).toEqual([]);
  });
});

test.describe('update card', () => {
  test.use({ viewport: { width: 320, height: 420 } });

  test('an urgent "available" opens its card, hides "나중에" and cannot be closed by its tab', async ({ page }) => {
    await openOverlay(page);
    await fire(page, 'update_state', { state: 'available', version: '1.5.0', notes: ['한글 입력 속도 개선', '공지 카드 추가'], urgent: true, percent: 0, size_mb: 14 });
    await page.clock.runFor(50);
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-updopen', '1');
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-updtone', 'danger');
    await expect(page.locator('#upd_chip')).toHaveText('필수');
    await expect(page.locator('#upd_title')).toHaveText('새 버전 1.5.0');
    await expect(page.locator('#upd_meta')).toHaveText('14MB · 1분 안에 끝나요');
    await expect(page.locator('#upd_notes li')).toHaveText(['한글 입력 속도 개선', '공지 카드 추가']);
    await expect(page.locator('#upd_later')).toBeHidden();
    const [w, h] = (await windowSizes(page)).at(-1) as number[];
    expect(w).toBe(320);
    expect(h).toBeGreaterThan(150);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('#overlay_root').screenshot({ path: 'test-results/overlay-update-urgent.png' });

    await clickTab(page, '#upd_tab');
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-updopen', '1');

    await fire(page, 'update_state', { state: 'downloading', percent: 30 });
    await expect(page.locator('#upd_tab')).toHaveAttribute('data-tone', 'new');
    await expect(page.locator('#upd_title')).toHaveText('새 버전 1.5.0');
    await expect(page.locator('#upd_install')).toBeDisabled();
    await expect(page.locator('#upd_install')).toHaveText('내려받는 중…');
    await expect(page.locator('#upd_later')).toBeVisible();
    await page.locator('#overlay_root').screenshot({ path: 'test-results/overlay-update-downloading.png' });
    await page.locator('#upd_tab').click();
    await expect(page.locator('#overlay_root')).not.toHaveAttribute('data-updopen', /.*/);
    await page.clock.runFor(619);
    const sizes = (await windowSizes(page)).length;
    await page.clock.runFor(1);
    expect((await windowSizes(page)).slice(sizes)).toEqual([[320, 72]]);
  });

  test('a failed install says so and offers the install again', async ({ page }) => {
    await openOverlay(page, {
      get_update_state: { ok: { state: 'available', version: '1.5.0', notes: ['안정성 개선'], urgent: false, percent: 0 } },
      update_install: { err: 'the update was signed with another key' },
    });
    await clickTab(page, '#upd_tab');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('#upd_install').click();
    await expect(page.getByRole('alert')).toHaveText('업데이트를 설치하지 못했어요. 잠시 후 다시 시도해 주세요.');
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-update', 'available');
    await expect(page.locator('#upd_install')).toHaveText('지금 설치하고 다시 시작');
    await expect(page.locator('#upd_install')).toBeEnabled();
    await page.locator('#overlay_root').screenshot({ path: 'test-results/overlay-update-failed.png' });
    await page.clock.runFor(220 * 20);
    await expect(page.locator('#upd_install')).toHaveText('지금 설치하고 다시 시작');
    expect(await callsOf(page, 'update_restart')).toEqual([]);

    // Another try starts without the old failure.
    await answer(page, 'update_install', { ok: null });
    await page.locator('#upd_install').click();
    await expect(page.locator('#upd_error')).toBeHidden();
    expect(await callsOf(page, 'update_install')).toHaveLength(2);
  });

  test("the version badge's demo update, which the program lacks, walks through a pretend download", async ({ page }) => {
    await openOverlay(page, { update_install: { err: 'not available' }, update_restart: { err: 'no restart' } });
    await fire(page, 'update_state', { state: 'available', version: 'v0.9.14', notes: ['인디케이터가 더 가벼워졌어요'] });
    await clickTab(page, '#upd_tab');
    await expect(page.locator('#upd_install')).toHaveText('지금 설치하고 다시 시작');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('#overlay_root').screenshot({ path: 'test-results/overlay-update-available.png' });
    await page.locator('#upd_install').click();
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-update', 'downloading');
    await expect(page.locator('#upd_pct')).toHaveText('0');
    await page.clock.runFor(220 * 14);
    await expect(page.locator('#upd_pct')).toHaveText('98');
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-update', 'downloading');
    await page.clock.runFor(220);
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-update', 'ready');
    await expect(page.locator('#upd_install')).toHaveText('지금 다시 시작');
    await expect(page.locator('#upd_chip')).toHaveText('준비 완료');
    await expect(page.locator('#upd_tab')).toHaveAttribute('data-tone', 'ok');
    await page.clock.runFor(500);
    await page.locator('#overlay_root').screenshot({ path: 'test-results/overlay-update-ready.png' });

    await page.locator('#upd_install').click();
    expect(await callsOf(page, 'update_restart')).toHaveLength(1);
    // A restart that fails drops the update: the tab goes and the window shrinks back.
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-update', 'idle');
    await expect(page.locator('#upd_tabrow')).toBeHidden();
  });

  test('a download refits the window while the card grows and reports its progress', async ({ page }) => {
    await openOverlay(page, {
      get_update_state: { ok: { state: 'available', version: '1.5.0', notes: ['안정성 개선', '더 빨라진 시작'], size_mb: 14 } },
    });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await clickTab(page, '#upd_tab');
    const fitted = async () => ((await windowSizes(page)).at(-1) as number[])[1];
    // The card's lower edge and the room its shadow takes below it.
    const cardBottom = () =>
      page.locator('#upd_card').evaluate((card) => Math.ceil(card.getBoundingClientRect().bottom) + 18);
    expect(await fitted()).toBeGreaterThanOrEqual(await cardBottom());
    const before = await fitted();

    // Progress every 100 ms: the progress block appears with the first, and the card grows.
    for (let percent = 0; percent <= 50; percent += 5) {
      await fire(page, 'update_state', { state: 'downloading', percent });
      await page.clock.runFor(100);
    }
    expect(await cardBottom()).toBeGreaterThan(before);
    expect(await fitted()).toBeGreaterThanOrEqual(await cardBottom());

    const bar = page.getByRole('progressbar', { name: '내려받는 중' });
    await expect(bar).toHaveAttribute('aria-valuenow', '50');
    await expect(bar).toHaveAttribute('aria-valuemin', '0');
    await expect(bar).toHaveAttribute('aria-valuemax', '100');
    await page.locator('#overlay_root').screenshot({ path: 'test-results/overlay-update-progress.png' });
  });

  test('"restarting" shows the spinner and the progress at 0 %', async ({ page }) => {
    await openOverlay(page, { get_update_state: { ok: { state: 'available', version: '1.5.0' } } });
    await clickTab(page, '#upd_tab');
    await fire(page, 'update_state', { state: 'restarting' });
    await expect(page.locator('#upd_tab .ind-spin')).toBeVisible();
    await expect(page.locator('#upd_tab .ind-dot')).toBeHidden();
    await expect(page.locator('#upd_prog')).toBeVisible();
    await expect(page.locator('#upd_pct')).toHaveText('0');
    await expect(page.locator('#upd_title')).toHaveText('새 버전 1.5.0');
  });
});

test.describe('notice card', () => {
  test.use({ viewport: { width: 320, height: 420 } });
  const posts = [
    { id: 7, title: '12월 점검 안내', body: '12월 20일 새벽 2시부터 4시까지\n서버 점검이 있습니다.', published_at: daysAgo(1) },
    { id: 5, title: '새 단축키 설정', body: '설정에서 단축키를 바꿀 수 있습니다.', created_at: daysAgo(3) },
    { id: 2, title: '오래된 공지', published_at: daysAgo(30) },
  ];

  test('ids 7 and 5 with 5 seen: the dot shows, 7 opens with "확인", acknowledging closes it', async ({ page }) => {
    await openOverlay(page, { get_notices: { ok: { posts } } }, { notice_last_seen_id: '5' });
    await expect(page.locator('#ntc_tab')).toHaveAttribute('data-unread', '1');
    await expect(page.locator('#ntc_tab .ntc-dot')).toBeVisible();
    await clickTab(page, '#ntc_tab');
    await expect(page.locator('#ntc_title')).toHaveText('12월 점검 안내');
    await expect(page.locator('#ntc_date')).toHaveText('2026년 12월 14일');
    await expect(page.locator('#ntc_ack')).toHaveText('확인');
    await expect(page.locator('#ntc_site')).toBeHidden();
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-updtone', 'notice');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('#overlay_root').screenshot({ path: 'test-results/overlay-notice-card.png' });

    await page.locator('#ntc_ack').click();
    expect(await page.evaluate(() => localStorage.getItem('notice_last_seen_id'))).toBe('7');
    await expect(page.locator('#overlay_root')).not.toHaveAttribute('data-updopen', /.*/);
    await expect(page.locator('#ntc_tab')).toBeVisible();
    await expect(page.locator('#ntc_tab .ntc-dot')).toBeHidden();
  });

  test('acknowledging an older read notice lowers the stored id', async ({ page }) => {
    const oldestFirst = [posts[1], posts[0]];
    await openOverlay(page, { get_notices: { ok: { posts: oldestFirst } } }, { notice_last_seen_id: '7' });
    await expect(page.locator('#ntc_tab .ntc-dot')).toBeHidden();
    await clickTab(page, '#ntc_tab');
    await expect(page.locator('#ntc_title')).toHaveText('새 단축키 설정');
    await expect(page.locator('#ntc_ack')).toHaveText('닫기');
    await page.locator('#ntc_ack').click();
    expect(await page.evaluate(() => localStorage.getItem('notice_last_seen_id'))).toBe('5');
    await expect(page.locator('#ntc_tab .ntc-dot')).toBeVisible();
  });

  test('acknowledging an unread notice moves on to the next unread one', async ({ page }) => {
    const oldestFirst = [posts[1], posts[0]];
    await openOverlay(page, { get_notices: { ok: { posts: oldestFirst } } });
    await clickTab(page, '#ntc_tab');
    await expect(page.locator('#ntc_title')).toHaveText('새 단축키 설정');
    await page.locator('#ntc_ack').click();
    await expect(page.locator('#ntc_title')).toHaveText('12월 점검 안내');
    await expect(page.locator('#overlay_root')).toHaveAttribute('data-updopen', '1');
  });

  test('a body of 180 units is shown whole; 181 is cut and links to the site', async ({ page }) => {
    const oldestFirst = [
      { id: 8, title: '딱 맞는 공지', body: '나'.repeat(180), published_at: daysAgo(0) },
      { id: 9, title: '긴 공지', body: '가'.repeat(181), published_at: daysAgo(0) },
    ];
    await openOverlay(page, { get_notices: { ok: { posts: oldestFirst } } });
    await clickTab(page, '#ntc_tab');
    await expect(page.locator('#ntc_body')).toHaveText('나'.repeat(180));
    await expect(page.locator('#ntc_site')).toBeHidden();
    await page.locator('#ntc_ack').click();
    await expect(page.locator('#ntc_body')).toHaveText(`${'가'.repeat(180)} …`);
    await expect(page.locator('#ntc_site')).toBeVisible();
    await page.locator('#ntc_site').click();
    expect(await callsOf(page, 'open_external')).toEqual([
      { url: 'https://vekora.zendrocal.com/notice/9?utm_source=app&utm_medium=indicator' },
    ]);
  });

  test('a notice bubble hides the tabs and closes the card; a list without recent posts closes it', async ({ page }) => {
    await openOverlay(page, { get_notices: { ok: { posts } } });
    await clickTab(page, '#ntc_tab');
    await fire(page, 'overlay_notice', { text: '알림', action: '' });
    await expect(page.locator('#upd_tabrow')).toBeHidden();
    await expect(page.locator('#overlay_root')).not.toHaveAttribute('data-updopen', /.*/);
    await page.clock.runFor(4000);
    await expect(page.locator('#ntc_tab')).toBeVisible();

    await clickTab(page, '#ntc_tab');
    await fire(page, 'notices_update', { posts: [posts[2]] });
    await expect(page.locator('#overlay_root')).not.toHaveAttribute('data-updopen', /.*/);
    await expect(page.locator('#upd_tabrow')).toBeHidden();
  });
});
