import { expect, type Page, test } from '@playwright/test';

import { answer, type FakeAnswers, fire, installFakeBridge, recorded } from './fake-bridge';

const STORED = {
  server_url: 'https://speech.example.test',
  auth_token: 'tok-1',
  terms: ['남궁별', 'Tylenol'],
  hotkey: 'Ctrl+Alt+K',
  language_hints: ['EN', 'pt'],
  language_hints_strict: false,
  language: 'en',
  purpose: 'business',
  context_general: [],
  llm: null,
  show_indicator: false,
  indicator_opacity: 60,
};
const ACCOUNT = JSON.stringify({ email: 'byeol@example.test', sub: '1234567890abcdefXYZ' });

async function open(page: Page, answers: FakeAnswers = {}): Promise<void> {
  await installFakeBridge(page, {
    get_config: { ok: STORED },
    check_connection: { ok: ACCOUNT },
    save_config: { ok: null },
    ...answers,
  });
  await page.goto('/index.html');
  await expect(page.locator('#strict_text')).not.toBeEmpty();
}

// The program hides and shows the window; the page sees it as the document's visibility.
async function setVisibility(page: Page, state: 'visible' | 'hidden'): Promise<void> {
  await page.evaluate((state) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

const callsOf = async (page: Page, command: string) =>
  (await recorded(page)).calls.filter((c) => c.command === command).map((c) => c.args as Record<string, unknown>);

test('the stored configuration is shown, on each tab', async ({ page }) => {
  await page.setViewportSize({ width: 760, height: 900 });
  await open(page);
  await expect(page.locator('#app_version')).toHaveText('v0.9.15');
  const chips = page.locator('#language_hints_container label');
  await expect(chips).toHaveCount(8);
  await expect(chips.nth(7)).toHaveText('pt');
  await expect(page.locator('input[name=language_hint]:checked')).toHaveCount(2);
  await expect(page.locator('#strict_text')).toHaveText('발음이 정확해야 돼요.');
  await expect(page.locator('[data-value=business]')).toHaveAttribute('data-selected', 'true');
  await expect(page.locator('#terms')).toHaveValue('남궁별\nTylenol');
  await expect(page.locator('#terms_count_badge')).toHaveText('2개');
  await expect(page.locator('#user_email')).toHaveText('byeol@example.test');
  await expect(page.locator('#user_sub')).toHaveText('UID: 1234567890abcdef');
  await expect(page.locator('#user_avatar')).toHaveText('B');
  await expect(page.locator('#acctmsg')).toHaveText('연결됨');
  expect(await callsOf(page, 'check_connection')).toEqual([
    { serverUrl: 'https://speech.example.test', authToken: 'tok-1' },
  ]);
  await page.screenshot({ path: 'test-results/tab-general.png', fullPage: true });

  await page.getByRole('tab', { name: '인디케이터' }).click();
  await expect(page.locator('#section-account')).toBeHidden();
  await expect(page.locator('#section-indicator')).toBeVisible();
  await expect(page.locator('#indicator_visible')).not.toBeChecked();
  await expect(page.locator('#indicator_opacity_value')).toHaveText('60%');
  await page.screenshot({ path: 'test-results/tab-indicator.png', fullPage: true });

  await page.getByRole('tab', { name: '단축키' }).click();
  await expect(page.locator('#section-indicator')).toBeHidden();
  await expect(page.locator('#hotkey')).toHaveValue('Ctrl+Alt+K');
  await expect(page.locator('#hotkey_visual_keys kbd')).toHaveText(['⌃ Ctrl', 'Alt', 'K']);
  await page.screenshot({ path: 'test-results/tab-hotkey.png', fullPage: true });
  await page.locator('#btn_reset_hotkey').click();
  await expect(page.locator('#hotkey_visual_keys kbd')).toHaveText(['⌃ Ctrl', '⇧ Shift', 'Space']);
  await expect(page.locator('#msg')).toHaveText('기본 단축키로 돌아갔어요.');
});

test('saving sends the form as the record and hides the window', async ({ page }) => {
  await open(page);
  await page.locator('[data-value=medical]').click();
  await page.locator('#terms').fill('a\n a \nb\n');
  await page.getByRole('tab', { name: '인디케이터' }).click();
  await page.locator('#indicator_visible').check({ force: true });
  await page.locator('#indicator_opacity').fill('42');
  await expect(page.locator('#indicator_opacity_value')).toHaveText('42%');
  await page.getByRole('button', { name: '저장' }).click();
  await expect(page.locator('#msg')).toHaveText('저장했어요. 다음 말하기부터 바로 적용돼요.');
  expect((await recorded(page)).window).toEqual([{ op: 'hide', args: [] }]);
  expect(await callsOf(page, 'save_config')).toEqual([
    {
      cfg: {
        ...STORED,
        language: 'en',
        language_hints: ['en', 'pt'],
        language_hints_strict: false,
        purpose: 'medical',
        terms: ['a', 'b'],
        context_general: [
          { key: 'domain', value: 'Healthcare' },
          { key: 'topic', value: 'Medical consultation, hospital services' },
        ],
        show_indicator: true,
        indicator_opacity: 42,
      },
    },
  ]);
  await expect(page.locator('#terms')).toHaveValue('a\n a \nb\n');
  await expect(page.locator('#save')).toBeEnabled();
});

test.describe('a hotkey that is not saved is told in words and the window stays', () => {
  for (const [name, typed, text] of [
    // The field of spaces saves the default hotkey, which another app holds.
    ['held by another app', '   ', '이 단축키는 다른 앱이 쓰고 있어요. 다른 단축키로 바꿔 주세요.'],
    ['not a hotkey at all', 'ctrl + alt++ k', '올바른 단축키가 아니에요. Ctrl+Shift+Space처럼 적어 주세요.'],
  ] as const) {
    test(name, async ({ page }) => {
      await open(page, { save_config: { err: '단축키 등록 실패: failed to register global shortcut' } });
      await page.getByRole('tab', { name: '단축키' }).click();
      await page.locator('#hotkey').fill(typed);
      await page.locator('#save').click();
      await expect(page.locator('#msg')).toHaveText(text);
      await expect(page.locator('#msg')).toHaveAttribute('data-kind', 'error');
      expect((await callsOf(page, 'save_config'))[0].cfg).toMatchObject({ hotkey: typed.trim() || 'CmdOrCtrl+Shift+Space' });
      expect((await recorded(page)).window).toEqual([]);
      await expect(page.locator('#hotkey')).toHaveValue(typed);
      await expect(page.locator('#save_btn_text')).toHaveText('저장');
      await expect(page.locator('#save')).toBeEnabled();
    });
  }
});

test('the form follows what was stored elsewhere and a save keeps it', async ({ page }) => {
  await open(page);
  await expect(page.locator('#indicator_opacity_value')).toHaveText('60%');
  // The window is hidden and shown again after the overlay's wheel stored another opacity.
  await answer(page, 'get_config', { ok: { ...STORED, indicator_opacity: 45 } });
  await page.locator('[data-value=medical]').click();
  await setVisibility(page, 'hidden');
  await setVisibility(page, 'visible');
  await expect(page.locator('#indicator_opacity_value')).toHaveText('45%');
  await expect(page.locator('#indicator_opacity')).toHaveValue('45');
  // The user's unsaved choice stays.
  await expect(page.locator('[data-value=medical]')).toHaveAttribute('data-selected', 'true');

  // Stored again while the window is open: the save writes that value, not the slider's.
  await answer(page, 'get_config', { ok: { ...STORED, indicator_opacity: 35 } });
  await page.locator('#save').click();
  await expect(page.locator('#msg')).toHaveText('저장했어요. 다음 말하기부터 바로 적용돼요.');
  expect((await callsOf(page, 'save_config'))[0].cfg).toMatchObject({ indicator_opacity: 35, purpose: 'medical' });
  await expect(page.locator('#indicator_opacity_value')).toHaveText('35%');

  // What the user moves is saved.
  await page.getByRole('tab', { name: '인디케이터' }).click();
  await page.locator('#indicator_opacity').fill('80');
  await page.locator('#save').click();
  await expect.poll(async () => (await callsOf(page, 'save_config')).length).toBe(2);
  expect((await callsOf(page, 'save_config'))[1].cfg).toMatchObject({ indicator_opacity: 80 });
});

test('the save button is disabled while saving', async ({ page }) => {
  await installFakeBridge(page, { get_config: { ok: { ...STORED, auth_token: '' } } });
  // save_config answers only when the test says so.
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    const api = w.__VEKORA__ as { invoke: (c: string, a: unknown) => Promise<unknown> };
    w.__VEKORA__ = {
      ...api,
      invoke: (c: string, a: unknown) =>
        c === 'save_config' ? new Promise((resolve) => (w.__releaseSave = () => resolve(null))) : api.invoke(c, a),
    };
  });
  await page.goto('/index.html');
  await expect(page.locator('#strict_text')).not.toBeEmpty();
  await page.locator('#save').click();
  await expect(page.locator('#save')).toBeDisabled();
  await expect(page.locator('#save_btn_text')).toHaveText('저장 중...');
  await page.evaluate(() => (window as unknown as { __releaseSave: () => void }).__releaseSave());
  await expect(page.locator('#save')).toBeEnabled();
  await expect(page.locator('#save_btn_text')).toHaveText('저장');
});

test('without languages nothing is saved', async ({ page }) => {
  await open(page);
  for (const code of ['en', 'pt']) await page.locator(`input[name=language_hint][value=${code}]`).uncheck();
  await expect(page.locator('#strict_banner')).toHaveAttribute('data-tone', 'danger');
  await page.locator('#save').click();
  await expect(page.locator('#msg')).toHaveText('언어를 하나 이상 선택해 주세요.');
  expect(await callsOf(page, 'save_config')).toEqual([]);
});

test('a configuration that fails to load is reported', async ({ page }) => {
  await open(page, { get_config: { err: 'config.json: 설정 파일을 읽지 못했어요' } }).catch(() => {});
  await expect(page.locator('#msg')).toHaveText('설정을 불러오지 못했어요. 앱을 다시 열어 주세요.');
  await page.locator('#save').click();
  await expect(page.locator('#msg')).toHaveText('언어를 하나 이상 선택해 주세요.');
  expect(await callsOf(page, 'save_config')).toEqual([]);
});

test('a stored token the server refuses shows the signed-out state', async ({ page }) => {
  await open(page, { check_connection: { err: 'HTTP 401 Unauthorized' } });
  await expect(page.locator('#acctmsg')).toHaveText('로그인이 풀렸어요. 다시 로그인해 주세요.');
  await expect(page.locator('#glogin')).toBeVisible();
  await expect(page.locator('#glogout')).toBeHidden();
});

test('signing in stores the token, checks it and shows the account', async ({ page }) => {
  await open(page, { get_config: { ok: { ...STORED, auth_token: '' } } });
  await expect(page.locator('#acctmsg')).toHaveText('Google 계정으로 로그인하세요');
  await page.screenshot({ path: 'test-results/signed-out.png' });
  await answer(page, 'google_login', { ok: 'tok-new' });
  await answer(page, 'check_connection', { ok: JSON.stringify({ email: '', sub: 'zz-sub-only-0123456789' }) });
  await page.getByRole('button', { name: 'Google로 로그인' }).click();
  await expect(page.locator('#acctmsg')).toHaveText('연결됨');
  await expect(page.locator('#user_email')).toHaveText('zz-sub-only-0123456789');
  await expect(page.locator('#user_sub')).toHaveText('UID: zz-sub-only-0123');
  await expect(page.locator('#user_avatar')).toHaveText('Z');
  await expect(page.locator('#msg')).toHaveText('로그인했어요.');
  expect(await callsOf(page, 'google_login')).toEqual([{ clientId: '', clientSecret: '' }]);
  expect(await callsOf(page, 'check_connection')).toEqual([
    { serverUrl: 'https://speech.example.test', authToken: 'tok-new' },
  ]);
  // The new token is part of the record a later save sends.
  await page.locator('#save').click();
  expect((await callsOf(page, 'save_config'))[0].cfg).toMatchObject({ auth_token: 'tok-new' });
});

test.describe('a failed sign-in is told on the status line and in a toast', () => {
  for (const [name, answers, text] of [
    ['unreachable', { google_login: { err: 'error sending request: connection refused' } }, '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요.'],
    ['no sub', { google_login: { ok: 't' }, check_connection: { ok: '{"email":"a@b"}' } }, '로그인하지 못했어요. 다시 시도해 주세요.'],
  ] as const) {
    test(name, async ({ page }) => {
      await open(page, { get_config: { ok: { ...STORED, auth_token: '' } }, ...answers });
      await page.locator('#glogin').click();
      await expect(page.locator('#acctmsg')).toHaveText(text);
      await expect(page.locator('#msg')).toHaveText(text);
      await expect(page.locator('#msg')).toHaveAttribute('data-kind', 'error');
      await expect(page.locator('#glogin')).toBeVisible();
    });
  }
});

test('signing out clears the token; a failed sign-out keeps the account', async ({ page }) => {
  await open(page, { logout: { err: 'operation timed out' } });
  await page.locator('#glogout').click();
  await expect(page.locator('#msg')).toHaveText('서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요.');
  await expect(page.locator('#acctmsg')).toHaveText('연결됨');

  await answer(page, 'logout', { ok: null });
  await page.locator('#glogout').click();
  await expect(page.locator('#acctmsg')).toHaveText('로그아웃했어요.');
  await expect(page.locator('#msg')).toHaveText('로그아웃했어요.');
  await expect(page.locator('#glogout')).toBeHidden();
  await page.locator('#save').click();
  expect((await callsOf(page, 'save_config'))[0].cfg).toMatchObject({ auth_token: '' });
});

test('an expired sign-in during dictation signs the page out', async ({ page }) => {
  await open(page);
  await expect(page.locator('#acctmsg')).toHaveText('연결됨');
  await fire(page, 'auth_expired', null);
  await expect(page.locator('#acctmsg')).toHaveText('로그인이 만료됐어요. 다시 로그인해 주세요.');
  await expect(page.locator('#msg')).toHaveText('로그인이 만료됐어요. 다시 로그인해 주세요.');
  await expect(page.locator('#account_logged_in')).toBeHidden();
  await page.locator('#save').click();
  expect((await callsOf(page, 'save_config'))[0].cfg).toMatchObject({ auth_token: '' });
});

test('the version badge cycles the update demo and hides the overlay after the fifth step', async ({ page }) => {
  await open(page, { get_overlay_state: { ok: null } });
  const badge = page.locator('#version_badge');
  await expect(badge).toHaveAttribute('title', '더블클릭: 업데이트 안내 데모(임시)');
  for (let i = 0; i < 5; i++) await badge.dblclick();
  await expect
    .poll(async () => (await callsOf(page, 'overlay_set_visible')).length)
    .toBe(1);
  expect(await callsOf(page, 'overlay_set_visible')).toEqual([{ visible: false }]);
  const states = async () => (await recorded(page)).emitted.map((e) => (e.payload as { state: string }).state);
  // Each step at once and again after the overlay had time to load.
  await expect.poll(async () => (await states()).filter((s) => s === 'idle').length).toBe(2);
  // The repeats may interleave with later steps; the first sight of each state keeps the cycle's order.
  const seen = [...new Set((await recorded(page)).emitted.map((e) => JSON.stringify(e.payload)))];
  expect(seen.map((p) => JSON.parse(p) as { state: string; percent?: number }).map((p) => `${p.state}${p.percent ?? ''}`)).toEqual([
    'available',
    'downloading46',
    'downloading78',
    'ready',
    'idle',
  ]);
  expect((await recorded(page)).emitted[0]).toEqual({
    event: 'update_state',
    payload: {
      state: 'available',
      version: 'v0.9.14',
      size_mb: 43.7,
      notes: ['무음 자동 종료가 더 안정적으로 동작해요', '설정 창에서 저장하면 자동으로 닫혀요', '인디케이터가 더 가볍고 선명해졌어요'],
    },
  });
});

test('the site opens through the program', async ({ page }) => {
  await open(page);
  await expect(page.locator('#logo')).toHaveAttribute('title', 'vekora.zendrocal.com 열기');
  await page.locator('#site_link').click();
  await page.getByRole('img', { name: '베코라' }).click();
  expect(await callsOf(page, 'open_external')).toEqual([
    { url: 'https://vekora.zendrocal.com/' },
    { url: 'https://vekora.zendrocal.com/' },
  ]);
});

test('Korean lines break between words, in the purpose cards too', async ({ page }) => {
  await page.setViewportSize({ width: 560, height: 800 });
  await open(page);
  // Each word of a card's line lies on one line: no word is split between two.
  const split = await page.locator('#purpose_grid .text-xs').evaluateAll((lines) =>
    lines.flatMap((line) => {
      const text = line.firstChild as Text;
      const words: string[] = [];
      for (const m of text.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(text, m.index);
        range.setEnd(text, m.index + m[0].length);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        if (tops.size > 1) words.push(m[0]);
      }
      return words;
    }),
  );
  expect(split).toEqual([]);
  await page.locator('#section-purpose').screenshot({ path: 'test-results/purpose-cards.png' });
});
