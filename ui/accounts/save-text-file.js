// Saving a text file: the host's save dialog and file writer, or the
// browser's download when the host cannot write the chosen file.
import { HOST_COMMANDS, invokeHost } from './host-bridge.js';

/**
 * @typedef {Object} FileTypeFilter
 * @property {string} name
 * @property {string[]} extensions
 */

function pickSavePath(fileName, filters) {
  return invokeHost(HOST_COMMANDS.pickSavePath, { options: Object.freeze({ defaultPath: fileName, filters }) });
}

function writeTextToFile(path, text) {
  return invokeHost(HOST_COMMANDS.writeTextToFile, new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({ create: true }) },
  });
}

function downloadText(fileName, text, mediaType) {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  URL.revokeObjectURL(url);
}

/**
 * True once the text is written or handed to the download, false when the
 * user cancelled the dialog; raises when the dialog cannot be shown.
 * @param {string} fileName
 * @param {string} text
 * @param {FileTypeFilter[]} filters
 */
export async function saveTextFile(fileName, text, filters, mediaType = 'text/plain;charset=utf-8') {
  const path = await pickSavePath(fileName, filters);
  if (!path) return false;
  try {
    await writeTextToFile(path, text);
  } catch (failure) {
    console.error('Direct file save failed, falling back to browser download', failure);
    downloadText(fileName, text, mediaType);
  }
  return true;
}
