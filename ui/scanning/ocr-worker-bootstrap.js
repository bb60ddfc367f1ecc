// The first script of the OCR worker. It runs the verified engine core and
// the verified client worker script, both handed over as blob URLs, and
// lets the worker fetch nothing but the verified model.

/**
 * @param {{ coreUrl: string, workerScriptUrl: string, modelUrl: string, verifiedModelUrl: string }} urls
 *   coreUrl, workerScriptUrl, verifiedModelUrl: blob URLs of verified bytes;
 *   modelUrl: the address the client worker asks for the model by.
 * @returns {string} the script text
 */
export function ocrWorkerBootstrap({ coreUrl, workerScriptUrl, modelUrl, verifiedModelUrl }) {
  const text = JSON.stringify;
  return `'use strict';
// Defines TesseractCore, so the client worker loads no core of its own.
importScripts(${text(coreUrl)});
const networkFetch = self.fetch.bind(self);
self.fetch = (input, init) =>
  String(input) === ${text(modelUrl)}
    ? networkFetch(${text(verifiedModelUrl)}, init)
    : Promise.reject(new TypeError('the OCR worker fetches only the verified model, not ' + String(input)));
importScripts(${text(workerScriptUrl)});
`;
}
