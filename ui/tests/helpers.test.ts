import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { SITE_ROOT_URL } from '../src/shared/constants';
import { friendlyError } from '../src/shared/errors';
import { hotkeyKeyLabels, renderHotkeyKeys } from '../src/shared/hotkey';
import { clampOpacity } from '../src/shared/opacity';
import { normalizeTerms } from '../src/shared/terms';
import { showToast } from '../src/shared/toast';

describe('friendlyError', () => {
  const FALLBACK = '기본';
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['단축키 등록 실패: 500 busy', '이 단축키는 다른 앱이 쓰고 있어요. 다른 단축키로 바꿔 주세요.'],
    ['HTTP 401 then timeout', '로그인이 필요해요. 다시 로그인해 주세요.'],
    ['UNAUTHORIZED', '로그인이 필요해요. 다시 로그인해 주세요.'],
    ['token revoked', '로그인이 필요해요. 다시 로그인해 주세요.'],
    ['HTTP 503 Service Unavailable', '서버에 잠시 문제가 생겼어요. 잠시 후 다시 시도해 주세요.'],
    ['서버 오류', '서버에 잠시 문제가 생겼어요. 잠시 후 다시 시도해 주세요.'],
    ['connection reset while connecting', '서버와 연결이 끊겼어요. 다시 시도해 주세요.'],
    ['Unexpected EOF', '서버와 연결이 끊겼어요. 다시 시도해 주세요.'],
    ['DNS lookup failed', '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요.'],
    ['서버 연결 실패', '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요.'],
    ['Network is unreachable', '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요.'],
    ['something else', FALLBACK],
  ])('%s', (message, expected) => {
    expect(friendlyError(message, FALLBACK)).toBe(expected);
  });

  it('reads error objects, logs the message and treats a missing error as empty', () => {
    expect(friendlyError(new Error('request timed out'), FALLBACK)).toBe(
      '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요.',
    );
    expect(console.error).toHaveBeenCalledWith('[vekora] error:', 'request timed out');
    expect(friendlyError(undefined, FALLBACK)).toBe(FALLBACK);
    expect(console.error).toHaveBeenLastCalledWith('[vekora] error:', '');
  });
});

describe('renderHotkeyKeys', () => {
  it.each([
    ['CmdOrCtrl+Shift+Space', ['⌃ Ctrl', '⇧ Shift', 'Space']],
    [' cmdorctrl + shift + space ', ['⌃ Ctrl', '⇧ Shift', 'Space']],
    ['Ctrl++Alt', ['⌃ Ctrl', 'Alt']],
    ['control+option+opt+command+cmd', ['⌃ Ctrl', 'Alt', 'OPT', 'Super', 'Super']],
    ['super+meta+alt+k', ['Super', 'Super', 'Alt', 'K']],
    ['F5', ['F5']],
  ])('%s', (accelerator, labels) => {
    expect(hotkeyKeyLabels(accelerator)).toEqual(labels);
  });

  it('draws keycaps with separators, or the empty text', () => {
    document.body.innerHTML = '<div id="hotkey_visual_keys"></div>';
    const target = document.getElementById('hotkey_visual_keys')!;
    renderHotkeyKeys('Shift+<b>x</b>');
    expect([...target.children].map((c) => `${c.tagName}:${c.textContent}`)).toEqual([
      'KBD:⇧ Shift',
      'SPAN:+',
      'KBD:<B>X</B>',
    ]);
    renderHotkeyKeys('   ');
    expect(target.textContent).toBe('지정된 단축키 없음');
    expect(target.querySelector('kbd')).toBeNull();
  });
});

describe('clampOpacity', () => {
  it.each([
    ['abc', 100],
    [undefined, 100],
    [Infinity, 100],
    ['', 25],
    [null, 25],
    [24.5, 25],
    [100.4, 100],
    [57.5, 58],
    ['57.4', 57],
    [-3, 25],
    [255, 100],
  ])('%s gives %s', (value, expected) => {
    expect(clampOpacity(value)).toBe(expected);
  });
});

describe('normalizeTerms', () => {
  it('trims, drops blanks and keeps the first of repeats in place', () => {
    expect(normalizeTerms(['b', '  a ', '', '   ', 'a', 'c', 'b '])).toEqual(['b', 'a', 'c']);
  });

  it('keeps the 500 longest of 501 terms in their order', () => {
    // 499 terms of length 3, then two of length 2: the later short one goes.
    const long = Array.from({ length: 499 }, (_, i) => `${i}`.padStart(3, 'x'));
    const input = ['k1', ...long.slice(0, 200), 'k2', ...long.slice(200)];
    const out = normalizeTerms(input);
    expect(out).toHaveLength(500);
    expect(out).toEqual(['k1', ...long]);
  });

  it('measures length in UTF-16 code units', () => {
    const filler = Array.from({ length: 499 }, (_, i) => `t${String(i).padStart(3, '0')}`);
    // '𝄞𝄞' is two code points but four code units, as long as the fillers; 'abc' is shorter.
    expect(normalizeTerms(['abc', '𝄞𝄞', ...filler])).toEqual(['𝄞𝄞', ...filler]);
  });
});

describe('showToast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows text as text with its kind, replaces the old toast and hides after 3500 ms', () => {
    document.body.innerHTML = '<div id="msg" hidden></div>';
    const area = document.getElementById('msg')!;
    showToast('first', 'success');
    vi.advanceTimersByTime(3000);
    showToast('<img src=x>', 'whatever');
    expect(area.hidden).toBe(false);
    expect(area.dataset.kind).toBe('info');
    expect(area.textContent).toBe('<img src=x>');
    expect(area.querySelector('img')).toBeNull();
    expect(area.querySelectorAll('svg')).toHaveLength(1);
    vi.advanceTimersByTime(3499);
    expect(area.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(area.hidden).toBe(true);
  });

  it('does nothing without its area', () => {
    document.body.innerHTML = '';
    expect(() => showToast('x', 'error')).not.toThrow();
  });
});

it('the site root matches the build setting', () => {
  const cmake = readFileSync(resolve(__dirname, '../../cmake/Settings.cmake'), 'utf8');
  const value = cmake.match(/set\(VEKORA_SITE_ROOT_URL "([^"]*)"/)?.[1];
  expect(SITE_ROOT_URL).toBe(value);
});
