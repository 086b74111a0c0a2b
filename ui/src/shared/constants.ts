// Values both page modes share.

export const DEFAULT_HOTKEY = 'CmdOrCtrl+Shift+Space';
export const OPACITY_MIN = 25;
export const OPACITY_MAX = 100;
export const WHEEL_STEP = 5;
export const OPACITY_SAVE_DELAY_MS = 250;
export const NOTICE_MS = 4000;
export const NOTICE_ACTION_MS = 8000;
export const TOAST_MS = 3500;
export const HIDE_AFTER_SAVE_MS = 0;
export const TERM_LIMIT = 500;

// The maker's site; the build may override it, the default matches VEKORA_SITE_ROOT_URL in
// cmake/Settings.cmake (the program only opens addresses under the same root).
export const SITE_ROOT_URL: string = import.meta.env.VITE_SITE_ROOT_URL ?? 'https://vekora.zendrocal.com/';
