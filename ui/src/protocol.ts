// The names the page shares with the program. The program keeps the same lists in
// src/protocol/include/protocol/{events,commands}.hpp; tests/protocol.test.ts fails when the two differ.

export const EVENTS = {
  OVERLAY_STATE: 'overlay_state',
  OVERLAY_NOTICE: 'overlay_notice',
  OVERLAY_SILENCE: 'overlay_silence',
  AUDIO_LEVEL: 'audio_level',
  OVERLAY_APP: 'overlay_app',
  AUTH_EXPIRED: 'auth_expired',
  NOTICES_UPDATE: 'notices_update',
  UPDATE_STATE: 'update_state',
  SETTINGS_CHANGED: 'settings_changed',
} as const;

export const COMMANDS = {
  LOGOUT: 'logout',
  GET_CONFIG: 'get_config',
  SAVE_CONFIG: 'save_config',
  GET_NOTICES: 'get_notices',
  GOOGLE_LOGIN: 'google_login',
  OPEN_EXTERNAL: 'open_external',
  OPEN_SETTINGS: 'open_settings',
  UPDATE_INSTALL: 'update_install',
  UPDATE_RESTART: 'update_restart',
  CHECK_CONNECTION: 'check_connection',
  GET_UPDATE_STATE: 'get_update_state',
  GET_OVERLAY_STATE: 'get_overlay_state',
  OVERLAY_DRAG_START: 'overlay_drag_start',
  GET_OVERLAY_NOTICE: 'get_overlay_notice',
  OVERLAY_SET_VISIBLE: 'overlay_set_visible',
  OVERLAY_GET_POSITION: 'overlay_get_position',
  OVERLAY_SET_POSITION: 'overlay_set_position',
  SET_INDICATOR_OPACITY: 'set_indicator_opacity',
  EXTRACT_TERMS_FROM_PDF: 'extract_terms_from_pdf',
  OVERLAY_ENSURE_VISIBLE: 'overlay_ensure_visible',
} as const;

export const ARGS = {
  CFG: 'cfg',
  CLIENT_ID: 'clientId',
  CLIENT_SECRET: 'clientSecret',
  URL: 'url',
  SERVER_URL: 'serverUrl',
  AUTH_TOKEN: 'authToken',
  VISIBLE: 'visible',
  X: 'x',
  Y: 'y',
  PERCENT: 'percent',
  BASE64_DATA: 'base64Data',
} as const;

export type EventName = (typeof EVENTS)[keyof typeof EVENTS];
export type CommandName = (typeof COMMANDS)[keyof typeof COMMANDS];
