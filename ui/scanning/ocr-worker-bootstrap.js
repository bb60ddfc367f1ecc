// The first script of the OCR worker. It runs the verified engine core and
// the verified client worker script, both handed over as blob URLs, and
// lets the worker fetch nothing but the verified model.

/** The key of the page's one message to a new worker: the core's compiled WebAssembly. */
export const COMPILED_CORE_MESSAGE = 'compiledOcrCore';

/**
 * @param {{ coreUrl: string, workerScriptUrl: string, modelUrl: string, verifiedModelUrl: string }} urls
 *   coreUrl, workerScriptUrl, verifiedModelUrl: blob URLs of verified bytes;
 *   modelUrl: the address the client worker asks for the model by.
 * @returns {string} the script text
 */
export function ocrWorkerBootstrap({ coreUrl, workerScriptUrl, modelUrl, verifiedModelUrl }) {
  const text = JSON.stringify;
  return `'use strict';
// The page may send the core's WebAssembly compiled, ahead of the client's
// messages; the client worker never sees that message.
let compiledCore = null;
self.addEventListener('message', (event) => {
  if (!event.data || !Object.hasOwn(event.data, ${text(COMPILED_CORE_MESSAGE)})) return;
  event.stopImmediatePropagation();
  if (event.data[${text(COMPILED_CORE_MESSAGE)}] instanceof WebAssembly.Module)
    compiledCore = event.data[${text(COMPILED_CORE_MESSAGE)}];
});
// Defines TesseractCore, so the client worker loads no core of its own.
importScripts(${text(coreUrl)});
const loadCore = self.TesseractCore;
self.TesseractCore = (moduleArg = {}) => {
  const module = compiledCore;
  if (module)
    moduleArg.instantiateWasm = (imports, done) => {
      WebAssembly.instantiate(module, imports).then(
        (instance) => done(instance, module),
        // Thrown outside the promise, so the page sees the worker fail.
        (error) => setTimeout(() => { throw error; }),
      );
      return {};
    };
  return loadCore(moduleArg);
};
const networkFetch = self.fetch.bind(self);
self.fetch = (input, init) =>
  String(input) === ${text(modelUrl)}
    ? networkFetch(${text(verifiedModelUrl)}, init)
    : Promise.reject(new TypeError('the OCR worker fetches only the verified model, not ' + String(input)));
importScripts(${text(workerScriptUrl)});
`;
}
