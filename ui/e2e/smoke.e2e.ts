import { expect, test } from '@playwright/test';

import { installFakeBridge } from './fake-bridge';

test('the page loads in both modes', async ({ page }) => {
  await installFakeBridge(page);
  await page.goto('/index.html');
  await expect(page).toHaveTitle('베코라 설정');
  await page.goto('/index.html?overlay=1');
  await expect(page).toHaveTitle('베코라 설정');
});
