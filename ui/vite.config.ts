import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

// The program embeds dist/ as it is: one document, one module script, one stylesheet.
export default defineConfig({
  plugins: [tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts'],
  },
});
