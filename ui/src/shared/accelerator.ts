// Hotkey texts as the program reads them (src/platform/desktop/accelerator.cpp): '+'-separated,
// case-blind names, any number of modifiers and exactly one key. tests/accelerator.test.ts fails
// when these tables and the program's differ.

export type Modifier = 'ctrl' | 'alt' | 'shift' | 'super';

// Every spelling the program accepts, by the modifier it grabs on this desktop.
export const MODIFIERS: Readonly<Record<string, Modifier>> = {
  cmdorctrl: 'ctrl',
  cmdorcontrol: 'ctrl',
  commandorctrl: 'ctrl',
  commandorcontrol: 'ctrl',
  ctrl: 'ctrl',
  control: 'ctrl',
  alt: 'alt',
  option: 'alt',
  shift: 'shift',
  super: 'super',
  meta: 'super',
  cmd: 'super',
  command: 'super',
};

// The keycap names the key that is held, whatever the text called it: "CmdOrCtrl" is Ctrl here.
export const MODIFIER_LABELS: Readonly<Record<Modifier, string>> = {
  ctrl: '⌃ Ctrl',
  alt: 'Alt',
  shift: '⇧ Shift',
  super: 'Super',
};

export const SPACE_LABEL = 'Space';

// The keys with names of their own; letters, digits, F1–F24 and "KeyQ", "Digit7", "Numpad7"
// follow patterns (isKeyName).
export const KEY_NAMES: ReadonlySet<string> = new Set([
  'space', 'enter', 'return', 'tab', 'escape', 'esc', 'backspace', 'delete', 'insert',
  'up', 'arrowup', 'down', 'arrowdown', 'left', 'arrowleft', 'right', 'arrowright',
  'home', 'end', 'pageup', 'pagedown',
  '-', 'minus', '=', 'equal', ',', 'comma', '.', 'period', '/', 'slash', ';', 'semicolon',
  "'", 'quote', '[', 'bracketleft', ']', 'bracketright', '\\', 'backslash', '`', 'backquote',
  '+', 'plus',
  'numpadadd', 'numpadsubtract', 'numpadmultiply', 'numpaddivide', 'numpaddecimal', 'numpadenter',
  'printscreen', 'pause', 'scrolllock', 'capslock', 'numlock',
]);

// The program lowers ASCII letters only, so "K" (Kelvin) stays no "k".
function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

function trimBlanks(text: string): string {
  return text.replace(/^[ \t]+|[ \t]+$/g, '');
}

function isKeyName(name: string): boolean {
  return /^(key[a-z]|digit[0-9]|numpad[0-9]|[a-z0-9]|f([1-9]|1[0-9]|2[0-4]))$/.test(name) || KEY_NAMES.has(name);
}

// The keycap label of one part, or undefined for a part shown as written.
export function keyLabel(part: string): string | undefined {
  const name = asciiLower(part);
  const modifier = Object.hasOwn(MODIFIERS, name) ? MODIFIERS[name] : undefined;
  if (modifier) return MODIFIER_LABELS[modifier];
  return name === 'space' ? SPACE_LABEL : undefined;
}

// The parts as the program splits them: a text ending in "++" ends with the Plus key.
function splitParts(text: string): string[] {
  if (text === '+') return [text];
  const plusKey = text.length >= 2 && text.endsWith('++');
  const parts = (plusKey ? text.slice(0, -2) : text).split('+').map(trimBlanks);
  return plusKey ? [...parts, '+'] : parts;
}

// Whether the program can read the text as a hotkey at all (a refusal to grab it is another
// matter, which only the program sees).
export function isValidAccelerator(text: string): boolean {
  if (trimBlanks(text) === '') return false;
  let keys = 0;
  for (const part of splitParts(text)) {
    if (part === '') return false;
    const name = asciiLower(part);
    if (Object.hasOwn(MODIFIERS, name)) continue;
    if (!isKeyName(name)) return false;
    keys += 1;
  }
  return keys === 1;
}
