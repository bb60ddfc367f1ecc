import { defineConfig } from 'vite';

// The desktop host embeds exactly these three names, so they are fixed
// rather than content-hashed.
export const SERVED_FILES = ['index.html', 'assets/index-mCq3Seuf.js', 'assets/index-U9HKmi3O.css'];

export default defineConfig({
  envDir: 'config',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-mCq3Seuf.js',
        assetFileNames: 'assets/index-U9HKmi3O.css',
      },
    },
  },
});
