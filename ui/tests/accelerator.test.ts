import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

import { isValidAccelerator, KEY_NAMES, keyLabel, MODIFIER_LABELS, MODIFIERS } from '../src/shared/accelerator';

// The program's tables in src/platform/desktop/accelerator.cpp: `{"name", MOD_X}`, `{MOD_X, "label"}`
// and `{"name", Key::X}` pairs.
const source = readFileSync(resolve(__dirname, '../../src/platform/desktop/accelerator.cpp'), 'utf8');
const pairs = (pattern: RegExp) => [...source.matchAll(pattern)].map((m) => [m[1], m[2]] as const);
const unescape = (text: string) => text.replace(/\\(.)/g, '$1');
const nativeModifiers = pairs(/\{"([^"]+)", MOD_(\w+)\}/g);
const nativeLabels = new Map(pairs(/\{MOD_(\w+), "([^"]+)"\}/g));
const nativeKeys = pairs(/\{"((?:[^"\\]|\\.)+)", Key::(\w+)\}/g).map(([name]) => unescape(name));

describe('the page reads hotkeys as the program does', () => {
  it('knows the same modifier names and names each by the key the program grabs', () => {
    expect(nativeModifiers.length).toBeGreaterThan(0);
    expect(Object.keys(MODIFIERS).sort()).toEqual(nativeModifiers.map(([name]) => name).sort());
    for (const [name, flag] of nativeModifiers) {
      expect(keyLabel(name.toUpperCase()), name).toBe(nativeLabels.get(flag));
      expect(MODIFIER_LABELS[MODIFIERS[name]]).toBe(nativeLabels.get(flag));
    }
    expect(keyLabel('SPACE')).toBe('Space');
  });

  it('knows the same key names', () => {
    expect([...KEY_NAMES].sort()).toEqual([...nativeKeys].sort());
  });

  // The program's own cases (tests/unit/platform/accelerator_test.cpp), read or refused alike.
  it.each([
    'CmdOrCtrl+Shift+Space',
    'commandorcontrol+SHIFT+space',
    'ctrl + shift + space',
    'Super+Meta+Cmd+Command+e',
    'A+Ctrl',
    'Z',
    'f24',
    'Ctrl+\\',
    'Ctrl++',
    '+',
    'shift+alt+KeyQ',
    'Ctrl+Digit7',
    'CommandOrCtrl+NumpadEnter',
    'Shift+CapsLock',
  ])('reads %s', (text) => {
    expect(isValidAccelerator(text)).toBe(true);
  });

  it.each([
    '',
    '   ',
    'Ctrl+',
    '+Ctrl',
    'Ctrl++Space',
    'ctrl + alt++ k',
    'Ctrl+ +A',
    'Ctrl+Foo',
    'Hyper+A',
    'Ctrl+F0',
    'Ctrl+F25',
    'Ctrl+F01',
    'Ctrl+KeyAB',
    'Ctrl+Numpad10',
    'Ctrl+스페이스',
    'Ctrl+\u212a',
    'Ctrl+A+B',
    'Space++',
    'Ctrl+Shift',
    'CmdOrCtrl',
  ])('refuses %j', (text) => {
    expect(isValidAccelerator(text)).toBe(false);
  });
});
